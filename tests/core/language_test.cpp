// Language resolution: the setting, then the environment, then the system locale.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "core_fixture.h"

namespace tidemark::core::testing {
namespace {

TEST(LanguageCode, FromAnyText) {
  const std::pair<const char*, const char*> cases[] = {
      {"fr-CA", "fr"},
      {"Español", "es"},
      {"de", "en"},
      {"", "en"},
      {"  ES_es ", "es"},
      {"\xC2\xA0"
       "fr\xE3\x80\x80",
       "fr"},
      {"FR", "fr"},
      {"e", "en"},
      {"spanish", "en"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(language_code(text), code) << text;
}

class Language : public CoreTest {
 protected:
  // A stand-in for `defaults` that prints `answer` (or fails to start when null).
  void system_locale(const char* answer) {
    if (answer == nullptr) {
      set_program_override("defaults", (home_.path() / "missing-defaults").string());
      return;
    }
    fs::path stub = home_.path() / "defaults";
    write_file(stub, std::string("#!/bin/sh\nprintf '%s' '") + answer + "'\nexit 1\n");
    ::chmod(stub.c_str(), 0755);
    set_program_override("defaults", stub.string());
  }
};

TEST_F(Language, ResolutionOrder) {
  const struct {
    const char* setting;
    std::map<std::string, std::string> env;
    const char* system;
    const char* code;
  } cases[] = {
      {"fr-CA", {{"LANG", "es_ES.UTF-8"}}, "es_ES", "fr"},
      {"AUTO", {{"LANG", "es_ES.UTF-8"}}, "fr_FR", "en"},  // not "auto": read as a language
      {"auto", {{"LANG", "es_ES.UTF-8"}}, "fr_FR", "es"},
      {" ", {{"LC_MESSAGES", "fr_FR"}}, nullptr, "fr"},
      {"", {{"LC_MESSAGES", "C"}, {"LANG", "es_ES.UTF-8"}}, "fr_FR", "es"},
      {"", {{"LC_ALL", "fr_FR"}, {"LANG", "es_ES.UTF-8"}}, nullptr, "fr"},
      {"",
       {{"LC_ALL", ""}, {"LC_MESSAGES", "POSIX"}, {"LANG", "C"}, {"LANGUAGE", "es"}},
       nullptr,
       "es"},
      {"", {{"LANG", "de_DE.UTF-8"}}, "fr_FR", "en"},  // the first usable variable decides
      {"", {}, "fr_FR\n", "fr"},
      {"",
       {},
       "\xff"
       "es",
       "en"},  // invalid UTF-8 replaced, then not Spanish
      {"", {}, nullptr, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " / " + (c.system ? c.system : "(no program)"));
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) ::unsetenv(v);
    for (const auto& [k, v] : c.env) ::setenv(k.c_str(), v.c_str(), 1);
    system_locale(c.system);
    EXPECT_EQ(resolve_language(c.setting), c.code);
    EXPECT_EQ(lang_code(ui_language()), std::string(c.code));
  }
}

TEST_F(Language, GetLangBeforeSetupIsEnglish) {
  install(app_);
  EXPECT_EQ(call("get_lang").value(), "en");
  // Commands that need the state answer an error, not a crash, before it exists.
  EXPECT_FALSE(call("set_lang", json{{"lang", "es"}}));
  EXPECT_FALSE(call("get_state"));
  EXPECT_EQ(ui_language(), Lang::En);
}

}  // namespace
}  // namespace tidemark::core::testing
