// The interface language: one process-wide value read without a lock. Every back-end text is
// picked from its three literal variants at the moment it is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tidemark::core {

enum class Lang : uint8_t { En = 0, Es = 1, Fr = 2 };

Lang ui_language();
void set_ui_language(Lang lang);

// The variant for the current language: Spanish for 1, French for 2, English otherwise.
inline const char* L(const char* en, const char* es, const char* fr) {
  switch (ui_language()) {
    case Lang::Es:
      return es;
    case Lang::Fr:
      return fr;
    default:
      return en;
  }
}

// "Windows only" in the current language; the error of commands that do nothing on macOS.
std::string windows_only_text();
// The same text as a command's error.
inline std::unexpected<std::string> windows_only_error() {
  return std::unexpected<std::string>(windows_only_text());
}

// "The Dock is only on Windows" in the current language; the error of the Dock, search launcher and
// Start commands that open something.
std::string dock_windows_only_text();
inline std::unexpected<std::string> dock_windows_only_error() {
  return std::unexpected<std::string>(dock_windows_only_text());
}

// "en", "es" or "fr" for a language value.
const char* lang_code(Lang lang);

// A language code from any text: trimmed, lower-cased; "es..." gives "es", "fr..." gives "fr",
// anything else "en".
std::string language_code(std::string_view text);

// Resolves the `lang` setting to a code and sets the language value: the setting itself unless it
// is empty or exactly "auto"; then LC_ALL, LC_MESSAGES, LANG, LANGUAGE (the first set, not empty,
// not "C" or "POSIX"); then `defaults read -g AppleLocale`; English when nothing answers.
std::string resolve_language(std::string_view setting);

}  // namespace tidemark::core
