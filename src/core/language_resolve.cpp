/*
 * Settles the interface language: resolve_language picks a source, language_code reduces its text
 * to one of three codes, and lang_of turns that code into the value stored for the process.
 */
#include <cstdlib>

#include "core/language.h"
#include "core/process.h"
#include "core/text.h"

namespace tidemark::core {
namespace {

Lang lang_of(std::string_view code) {
  if (code == "es") return Lang::Es;
  if (code == "fr") return Lang::Fr;
  return Lang::En;
}

}  // namespace

const char* lang_code(Lang lang) {
  switch (lang) {
    case Lang::Es:
      return "es";
    case Lang::Fr:
      return "fr";
    default:
      return "en";
  }
}

std::string language_code(std::string_view text) {
  std::string t(trim_space(text));
  for (auto& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only the start counts: "FR_CA.UTF-8" is lowered to "fr_ca.utf-8" and gives "fr".
  if (t.starts_with("es")) return "es";
  if (t.starts_with("fr")) return "fr";
  return "en";
}

std::string resolve_language(std::string_view setting) {
  std::string code;
  if (!trim_space(setting).empty() && setting != "auto") {
    code = language_code(setting);
  } else {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
      const char* value = std::getenv(name);
      if (value == nullptr) continue;
      std::string_view v(value);
      if (v.empty() || v == "C" || v == "POSIX") continue;
      // The first usable variable decides, even for another language: "de_DE" gives "en" and the
      // rest are not read.
      code = language_code(v);
      break;
    }
    // language_code never answers an empty text, so empty means no variable was usable.
    if (code.empty()) {
      std::string out;
      if (auto run = run_process("defaults", {"read", "-g", "AppleLocale"})) out = run->out;
      code = language_code(lossy_utf8(out));
    }
  }
  set_ui_language(lang_of(code));
  return code;
}

}  // namespace tidemark::core
