/*
 * Holds the language as one atomic byte, English at start, and picks the Windows-only texts anew
 * at each call.
 */
#include "core/language.h"

namespace tidemark::core {
namespace {
std::atomic<uint8_t> g_language{0};
}

Lang ui_language() {
  // Relaxed order is enough, as the byte announces no other data.
  return static_cast<Lang>(g_language.load(std::memory_order_relaxed));
}

void set_ui_language(Lang lang) {
  g_language.store(static_cast<uint8_t>(lang), std::memory_order_relaxed);
}

std::string windows_only_text() {
  return L("Windows only", "Solo en Windows", "Windows uniquement");
}

std::string dock_windows_only_text() {
  return L("The Dock is only on Windows", "El Dock solo está en Windows",
           "Le Dock n'existe que sur Windows");
}

}  // namespace tidemark::core
