// The interface language: one process-wide value read without a lock. Every back-end text is
// picked from its three literal variants at the moment it is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tidemark::core {

enum class Lang : uint8_t { En = 0, Es = 1, Fr = 2 };

Lang ui_language();
void set_ui_language(Lang lang);

// The variant for the current language: Spanish for 1, French for 2, English otherwise.
inline const char* L(const char* en, const char* es, const char* fr) {
  switch (ui_language()) {
    case Lang::Es: return es;
    case Lang::Fr: return fr;
    default: return en;
  }
}

// "Windows only" in the current language; the error of commands that do nothing on macOS.
std::string windows_only_text();

}  // namespace tidemark::core
