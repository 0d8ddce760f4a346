/*
 * Checks the list of built-in scenes: its order, ids and names in three languages, the JSON text
 * of one item, and how a library already in memory gets new names after a language switch. The
 * interface language is shared state that the tests change, so the fixture puts English back after
 * each one. Expected texts are written out in full, so a change of wording or order has to be made
 * here as well.
 */
#include "wallpaper/builtin_scenes.h"

#include <gtest/gtest.h>

#include "core/language.h"

namespace tidemark::wallpaper {
namespace {

class BuiltinScenes : public ::testing::Test {
 protected:
  // The destructor runs even when an ASSERT ends a test early, so French or Spanish does not leak
  // into the next test.
  ~BuiltinScenes() override { core::set_ui_language(core::Lang::En); }
};

TEST_F(BuiltinScenes, SixScenesInTableOrderNamedInTheLanguage) {
  struct Row {
    core::Lang lang;
    const char* first;
    const char* last;
  };
  for (auto [lang, first, last] :
       {Row{core::Lang::En, "Sakura at sunset", "Star voyage"},
        Row{core::Lang::Es, "Sakura al atardecer", "Viaje estelar"},
        Row{core::Lang::Fr, "Sakura au coucher du soleil", "Voyage stellaire"}}) {
    core::set_ui_language(lang);
    // Fetched again after each switch, because names are put into the items when the list is
    // built.
    auto items = builtin_items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items.front().name, first);
    EXPECT_EQ(items.back().name, last);
  }
  std::vector<std::string> ids;
  for (const auto& item : builtin_items()) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"builtin-sakura", "builtin-ciudad", "builtin-espada",
                                           "builtin-aurora", "builtin-seda", "builtin-estrellas"}));
}

TEST_F(BuiltinScenes, JsonFormOfABuiltInItem) {
  json j = builtin_items()[3];
  // Comparing text makes the key order part of the check, and a missing thumb must appear as null.
  // The accent piece needs the delimiter j because its text contains a parenthesis followed by a
  // quote, which would end a plain raw string.
  EXPECT_EQ(
      j.dump(),
      R"({"id":"builtin-aurora","name":"Northern lights","kind":"scene",)"
      R"("src":"scenes/aurora.html","thumb":null,"builtin":true,"added":0,)"
      R"j("accent":"linear-gradient(160deg,#04111f 0%,#0b3b4a 45%,#2fd3a0 70%,#7b5cff 100%)",)j"
      R"("size":0})");
}

TEST_F(BuiltinScenes, RefreshRenamesOnlyKnownBuiltInItems) {
  auto library = builtin_items();
  core::Item imported;
  imported.id = "w1";
  imported.name = "Sakura at sunset";
  imported.kind = "video";
  library.push_back(imported);
  // The six scenes fill places 0 to 5, so the imported item is 6 and this one 7. The imported item
  // bears a scene's English name, which shows that a matching name is not enough to be renamed.
  library.push_back(builtin_item("builtin-other", "Other", "other.html", "#000"));

  core::set_ui_language(core::Lang::Fr);
  refresh_builtin_items(library);
  EXPECT_EQ(library[0].name, "Sakura au coucher du soleil");
  EXPECT_EQ(library[2].name, "La colline de l'épée");
  EXPECT_EQ(library[6].name, "Sakura at sunset");
  EXPECT_EQ(library[7].name, "Other");
  EXPECT_EQ(library[0].src, "scenes/sakura.html");
}

}  // namespace
}  // namespace tidemark::wallpaper
