// The records' JSON forms and their strict readers.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

#include "core/config.h"
#include "core/item.h"
#include "core/json_read.h"
#include "core/state.h"

namespace tidemark::core {
namespace {

// Pins the JSON text of the configuration, the library and the state snapshot, and the strictness
// of the readers. Records go out through serialize_config, pretty_config and library_file_text,
// and come back through read_config and read_library, which give either the record or an error
// text. Reading checks types and ranges of the number types but does not apply the settings'
// limits; clamp_config does that separately, in place. The constant here is the default
// configuration on one line, and its member order is the reference for the round-trip test.
constexpr const char* kDefaultConfigJson =
    R"({"assignments":{},"pauseOnBattery":true,"sound":false,"volume":0.5,"fit":"cover",)"
    R"("pausedAll":false,"sceneFps":30,"favorites":[],"rotateEnabled":false,"rotateMinutes":30,)"
    R"("rotateShuffle":true,"rotateFavorites":false,"isla":true,"islaStyle":"auto","islaSides":true,)"
    R"("islaFsHide":false,"clipHistory":false,"wallQuality":"auto","autostart":false,"taskbar":"off",)"
    R"("taskbarColor":"","dock":false,"dockPinned":[],"dockSeeded":false,"dockSize":52,)"
    R"("dockMagnify":true,"dockAutohide":"smart","dockMacIcons":true,"dockGlassIcons":false,)"
    R"("dockPosition":"bottom","dockMag":1.8,"dockTint":"auto","hideTaskbar":false,)"
    R"("desktopMacIcons":false,"controlCenter":false,"menuBar":false,"glass":false,"glassLevel":0.5,)"
    R"("widgets":[],"weatherCity":"","widgetsSide":"right","widgetLayout":[],"widgetsGrid":true,)"
    R"("lang":""})";

TEST(ConfigJson, DefaultRecordInOrderWithNumberForms) {
  // Compares the text itself, so a moved member or another spelling of a number fails as well.
  EXPECT_EQ(serialize_config(default_config()), kDefaultConfigJson);
}

TEST(ConfigJson, FloatsAreWrittenInTheirShortestForm) {
  // Widened to double, 1.8f would print as 1.7999999523162842; the text must hold just enough
  // digits to name the float. Whole values keep their ".0", so they still read as floating point.
  struct Case {
    float value;
    const char* text;
  } cases[] = {{0.5f, "0.5"}, {1.8f, "1.8"}, {1.0f, "1.0"},
               {2.4f, "2.4"}, {0.1f, "0.1"}, {0.0f, "0.0"},
               {1.1f, "1.1"}, {0.3f, "0.3"}, {FLT_MAX, "3.4028235e+38"}};
  for (const auto& c : cases) {
    EXPECT_EQ(jsonread::float_value(c.value).dump(), c.text) << c.text;
    // What is written reads back as the same float.
    EXPECT_EQ(*jsonread::f32(json::parse(jsonread::float_value(c.value).dump())), c.value)
        << c.text;
  }
}

// A configuration in which every key differs from its default.
Config every_key_changed() {
  // A field left out here keeps its default, and the round trip then proves little about it. The
  // EXPECT_NE in that test would not notice, since one difference is enough for it to pass.
  Config c;
  c.assignments = {{"0", "w1"}, {"1", "builtin-seda"}};
  c.pauseOnBattery = false;
  c.sound = true;
  c.volume = 0.25f;
  c.fit = "contain";
  c.pausedAll = true;
  c.sceneFps = 60;
  c.favorites = {"a", "b"};
  c.rotateEnabled = true;
  c.rotateMinutes = 5;
  c.rotateShuffle = false;
  c.rotateFavorites = true;
  c.isla = false;
  c.islaStyle = "pill";
  c.islaSides = false;
  c.islaFsHide = true;
  c.clipHistory = true;
  c.wallQuality = "1080";
  c.autostart = true;
  c.taskbar = "dark";
  c.taskbarColor = "#112233";
  c.dock = true;
  c.dockPinned = {"finder"};
  c.dockSeeded = true;
  c.dockSize = 64;
  c.dockMagnify = false;
  c.dockAutohide = "always";
  c.dockMacIcons = false;
  c.dockGlassIcons = true;
  c.dockPosition = "left";
  // Unlike 0.25 and 0.75, 2.2 has no exact binary form, so it tests that the short text leads back
  // to the same float.
  c.dockMag = 2.2f;
  c.dockTint = "dark";
  c.hideTaskbar = true;
  c.desktopMacIcons = true;
  c.controlCenter = true;
  c.menuBar = true;
  c.glass = true;
  c.glassLevel = 0.75f;
  c.widgets = {"clock", "weather"};
  c.weatherCity = "Lyon";
  c.widgetsSide = "left";
  // One item has a text and no time zone, the other the reverse, so both optional members pass
  // through as a value and as null.
  c.widgetLayout = {WidgetItem{"w1", "clock", 10.5, 20, "m", "Hola", std::nullopt},
                    WidgetItem{"w2", "clock", 0, 0, "s", std::nullopt, "Europe/Paris"}};
  c.widgetsGrid = false;
  c.lang = "fr";
  return c;
}

TEST(ConfigJson, EveryKeyRoundTripsThroughTextInOrder) {
  Config c = every_key_changed();
  EXPECT_NE(c, default_config());
  std::string pretty = pretty_config(c);
  auto back = read_config(pretty);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
  // Same member order as the default record.
  auto keys = [](const json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
  };
  // Only the names are compared, in the order they were met, because the values differ on purpose.
  EXPECT_EQ(keys(json::parse(pretty)), keys(json::parse(kDefaultConfigJson)));
  // Positions are doubles, so the 20 given above is written as 20.0.
  EXPECT_EQ(json(c)["widgetLayout"][0].dump(),
            R"({"id":"w1","kind":"clock","x":10.5,"y":20.0,"size":"m","text":"Hola","tz":null})");
}

TEST(ConfigJson, PrettyFormUsesTwoSpaces) {
  std::string pretty = pretty_config(default_config());
  EXPECT_TRUE(pretty.starts_with("{\n  \"assignments\": {},\n  \"pauseOnBattery\": true,\n"));
  // The text stops at the closing brace, with no newline after it.
  EXPECT_TRUE(pretty.ends_with("  \"lang\": \"\"\n}"));
}

// One row of the table below. The error is searched for within the reader's message, so a row may
// give just the part that matters; check runs only after a successful read and may be left null.
struct ReadCase {
  const char* name;
  // A std::string because some rows contain NUL bytes. Those are built with an explicit length, as
  // a plain literal would end at the first NUL.
  std::string text;
  std::string error;  // empty: the read succeeds
  std::function<void(const Config&)> check = nullptr;
};

std::string nested(int levels) {
  // The object counts as one level, so nested(3) gives {"x":[[]]}, and 128 levels are the object
  // plus 127 arrays. The count must be at least 1. As "x" is no configuration key, the rows also
  // show that the limit holds inside values that are otherwise ignored.
  return R"({"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(ConfigRead, LenientAboutMissingStrictAboutWhatIsThere) {
  // A missing key keeps its default, but a key that is present needs the right type. 40.0 and 3e1
  // are refused for an integer although both are whole, while 1 is accepted for a float. The u32
  // edge is tested from both sides: 4294967295 is read and 4294967296 is an error, whereas a float
  // that is too large becomes FLT_MAX.
  const ReadCase cases[] = {
      {"empty object", "{}", "", [](const Config& c) { EXPECT_EQ(c, default_config()); }},
      {"white space around", " \n\t{}\r\n ", ""},
      {"one integer key", R"({"dockSize": 40})", "",
       [](const Config& c) {
         // Comparing against a default record with this one change shows that the other fields
         // were left alone.
         Config d;
         d.dockSize = 40;
         EXPECT_EQ(c, d);
       }},
      {"integer with fraction", R"({"dockSize": 40.0})",
       "invalid type: floating point `40.0`, expected u32"},
      {"integer with exponent", R"({"dockSize": 3e1})", "expected u32"},
      {"negative integer", R"({"sceneFps": -1})", "invalid value: integer `-1`, expected u32"},
      {"integer too large", R"({"rotateMinutes": 4294967296})", "expected u32"},
      {"largest integer", R"({"rotateMinutes": 4294967295})", "",
       [](const Config& c) { EXPECT_EQ(c.rotateMinutes, 4294967295u); }},
      {"integer for float", R"({"volume": 1})", "",
       [](const Config& c) { EXPECT_EQ(c.volume, 1.0f); }},
      {"text for float", R"({"volume": "1"})", "invalid type: string \"1\", expected f32"},
      {"huge float saturates", R"({"dockMag": 1e300})", "",
       [](const Config& c) { EXPECT_EQ(c.dockMag, FLT_MAX); }},
      {"null bool", R"({"sound": null})", "invalid type: null, expected a boolean"},
      {"number for bool", R"({"isla": 1})", "expected a boolean"},
      {"unknown key with null", R"({"somethingElse": null})", "",
       [](const Config& c) { EXPECT_EQ(c, default_config()); }},
      {"other case is another key", R"({"DockSize": 5})", "",
       [](const Config& c) { EXPECT_EQ(c.dockSize, 52u); }},
      {"null text", R"({"lang": null})", "expected a string"},
      {"list with a number", R"({"favorites": ["a", 1]})",
       "invalid type: integer `1`, expected a string"},
      {"text for list", R"({"widgets": "clock"})", "expected a sequence"},
      {"assignments of text", R"({"assignments": {"0": "w1", "7": "x"}})", "",
       [](const Config& c) { EXPECT_EQ(c.assignments.at("7"), "x"); }},
      {"assignment of a number", R"({"assignments": {"0": 5}})", "expected a string"},
      {"assignments as a list", R"({"assignments": []})", "expected a map"},
      {"widget with defaults",
       R"({"widgetLayout": [{"kind": "clock", "text": null, "extra": [1]}]})", "",
       [](const Config& c) {
         // An ASSERT leaves only this lambda, which is enough to keep [0] from touching an empty
         // list.
         ASSERT_EQ(c.widgetLayout.size(), 1u);
         // Only kind has a value in the row: absent texts come out empty, absent positions as 0, a
         // null text as none, and the unknown "extra" is skipped.
         EXPECT_EQ(c.widgetLayout[0],
                   (WidgetItem{"", "clock", 0, 0, "", std::nullopt, std::nullopt}));
       }},
      {"widget with a text position", R"({"widgetLayout": [{"x": "1"}]})", "expected f64"},
      {"widget not an object", R"({"widgetLayout": [3]})", "expected struct WidgetItem"},
      {"widget with a key twice", R"({"widgetLayout": [{"id": "a", "id": "b"}]})",
       "duplicate field `id`"},
      {"key twice", R"({"sound": true, "sound": false})", "duplicate field `sound`"},
      {"second object after the first", "{} {}", "parse error"},
      {"trailing text", "{}x", "parse error"},
      {"NUL bytes after the value", std::string(R"({"volume":0.3})") + std::string(3, '\0'),
       "parse error"},
      {"NUL then junk", std::string("{}\0", 3) + R"(,"volume":9})", "parse error"},
      {"NUL inside a text", std::string("{\"lang\":\"e\0s\"}", 14), "parse error"},
      {"not an object", "[]", "invalid type: sequence, expected struct Config"},
      {"empty text", "", "parse error"},
      {"truncated", R"({"sound": tr)", "parse error"},
      {"not JSON", "sound = true", "parse error"},
      {"not UTF-8", "{\"fit\": \"\xff\"}", "parse error"},
      {"128 levels", nested(128), ""},
      {"129 levels", nested(129), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_config(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      if (c.check) c.check(*r);
    } else {
      // A failing ASSERT ends the whole test, not just its row, so the rows after it do not run.
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
}

TEST(ConfigRead, DeepNestingDoesNotOverflowTheStack) {
  // The brackets are never closed, so the read fails in any case. What counts is that it returns
  // at all: without a depth limit, a reader that recurses per level could exhaust the stack on a
  // million of them.
  auto r = read_config(R"({"x":)" + std::string(1'000'000, '['));
  EXPECT_FALSE(r);
}

// Large files keep every check: a key given twice is found among 100,000, a wrong type in the
// last of 80,000 items fails the read, and big arrays and objects read back whole. (The reading
// is linear; its speed is measured in the core benchmark.)
TEST(StrictRead, LargeFilesKeepEveryCheck) {
  std::string library = "[";
  for (int i = 0; i < 80'000; ++i) {
    if (i) library += ",";
    library += R"({"id":"w)" + std::to_string(i) + R"(","name":"n","kind":"image","src":"/s"})";
  }
  library += "]";
  auto items = read_library(library);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 80'000u);
  EXPECT_EQ(items->back().id, "w79999");

  std::string last_wrong = library;
  // rfind picks the last item. Both strings are 10 characters long, the new one padded with two
  // spaces, so the text around them stays as it was.
  last_wrong.replace(last_wrong.rfind(R"("name":"n")"), 10, R"("name":7  )");
  auto wrong = read_library(last_wrong);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("invalid type: integer `7`"), std::string::npos) << wrong.error();

  // Left open with a trailing comma, so the same 100,000 members can be finished once with a new
  // key and once with a repeated one.
  std::string keys = "{";
  for (int i = 0; i < 100'000; ++i)
    keys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  auto unique = jsonread::parse_strict(keys + "\"end\":0}");
  ASSERT_TRUE(unique) << unique.error();
  // The 100,000 numbered keys plus "end".
  EXPECT_EQ(unique->size(), 100'001u);
  EXPECT_EQ(unique->at("k99999"), 99999);
  EXPECT_EQ(unique->begin().key(), "k0") << "members keep their order";
  // k4711 first appears early in the text and again as its very last member, so the check has to
  // remember every name of the object.
  auto twice = jsonread::parse_strict(keys + "\"k4711\":0}");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `k4711`");

  std::string empties = R"({"widgetLayout":[)";
  // An empty object is a valid widget, since none of its fields is required; a library item, by
  // contrast, needs its id and src.
  for (int i = 0; i < 200'000; ++i) empties += i ? ",{}" : "{}";
  auto config = read_config(empties + "]}");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->widgetLayout.size(), 200'000u);
}

TEST(StrictRead, NestedValuesAndTypesComeBackAsWritten) {
  // 18446744073709551615 is the largest 64-bit unsigned value; passing through a signed integer or
  // a double would change it.
  auto v = jsonread::parse_strict(
      R"({"a":[1,-2,3.5,"x",true,null,{"b":{}},[]],"c":{"d":[[{"e":18446744073709551615}]]}})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(
      v->dump(),
      R"({"a":[1,-2,3.5,"x",true,null,{"b":{}},[]],"c":{"d":[[{"e":18446744073709551615}]]}})");
  EXPECT_TRUE(v->at("a")[0].is_number_unsigned());
  EXPECT_TRUE(v->at("a")[1].is_number_integer());
  // The strict parser accepts a bare value with white space around it; that the top level must be
  // an object is read_config's rule.
  auto scalar = jsonread::parse_strict(" 42 ");
  ASSERT_TRUE(scalar);
  EXPECT_EQ(*scalar, 42);
  // Same key in sibling and nested objects is no duplicate.
  EXPECT_TRUE(jsonread::parse_strict(R"([{"k":1},{"k":2,"o":{"k":3}}])"));
  // The second "k" of the outer object comes after a nested object has closed, so the outer
  // object's names must survive the inner one.
  EXPECT_FALSE(jsonread::parse_strict(R"([{"k":1,"o":{"k":3},"k":2}])"));
}

TEST(ConfigLimits, ClampBothEnds) {
  // Each row sets one field and checks that field alone. Numbers move to the nearer limit: a
  // dockSize of 10 becomes 24 and one of 500 becomes 96. A dockPosition that is not known falls
  // back to "bottom", and the match is case-sensitive, so "Left" is replaced while "right" stays.
  struct Case {
    std::function<void(Config&)> set;
    std::function<void(const Config&)> check;
  } cases[] = {
      {[](Config& c) { c.dockSize = 10; }, [](const Config& c) { EXPECT_EQ(c.dockSize, 24u); }},
      {[](Config& c) { c.dockSize = 500; }, [](const Config& c) { EXPECT_EQ(c.dockSize, 96u); }},
      {[](Config& c) { c.dockMag = 1.0f; }, [](const Config& c) { EXPECT_EQ(c.dockMag, 1.1f); }},
      {[](Config& c) { c.dockMag = 3.0f; }, [](const Config& c) { EXPECT_EQ(c.dockMag, 2.4f); }},
      {[](Config& c) { c.dockPosition = "Left"; },
       [](const Config& c) { EXPECT_EQ(c.dockPosition, "bottom"); }},
      {[](Config& c) { c.dockPosition = "right"; },
       [](const Config& c) { EXPECT_EQ(c.dockPosition, "right"); }},
      {[](Config& c) { c.volume = -0.5f; }, [](const Config& c) { EXPECT_EQ(c.volume, 0.0f); }},
      {[](Config& c) { c.volume = FLT_MAX; }, [](const Config& c) { EXPECT_EQ(c.volume, 1.0f); }},
      {[](Config& c) { c.glassLevel = -FLT_MAX; },
       [](const Config& c) { EXPECT_EQ(c.glassLevel, 0.0f); }},
      {[](Config& c) { c.glassLevel = 2.0f; },
       [](const Config& c) { EXPECT_EQ(c.glassLevel, 1.0f); }},
      {[](Config& c) { c.sceneFps = 10; }, [](const Config& c) { EXPECT_EQ(c.sceneFps, 15u); }},
      {[](Config& c) { c.sceneFps = 1000; }, [](const Config& c) { EXPECT_EQ(c.sceneFps, 144u); }},
      {[](Config& c) { c.rotateMinutes = 0; },
       [](const Config& c) { EXPECT_EQ(c.rotateMinutes, 1u); }},
      {[](Config& c) { c.rotateMinutes = 99999; },
       [](const Config& c) { EXPECT_EQ(c.rotateMinutes, 1440u); }},
  };
  for (const auto& c : cases) {
    // A fresh record for each row, so no earlier change can influence the result.
    Config config;
    c.set(config);
    clamp_config(config);
    c.check(config);
  }
  Config in_range;
  // The defaults have to lie within the limits themselves; a new default outside them fails here.
  clamp_config(in_range);
  EXPECT_EQ(in_range, default_config());
}

TEST(ItemJson, ImportedAndBuiltinForms) {
  Item video{"w1a",      "Clip",       "video", "/d/library/w1a.mp4", std::nullopt, false,
             1700000000, std::nullopt, 12345};
  // The parentheses matter: with braces, json{video} could become an array holding the item.
  EXPECT_EQ(json(video).dump(),
            R"({"id":"w1a","name":"Clip","kind":"video","src":"/d/library/w1a.mp4","thumb":null,)"
            R"("builtin":false,"added":1700000000,"accent":null,"size":12345})");
  Item scene{"builtin-seda",
             "Liquid silk",
             "scene",
             "scenes/seda.html",
             std::nullopt,
             true,
             0,
             "linear-gradient(135deg,#1a0b2e 0%,#ff6aa2 100%)",
             0};
  // Goes through text and back, so the builtin flag and the accent are tested in the reader too.
  // The library file leaves out built-in items, so its tests do not cover this.
  auto back = item_from_value(json::parse(json(scene).dump()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, scene);
}

TEST(ItemJson, ReadingLibraryEntries) {
  // Unlike a configuration, an item has fields that must be present: leaving out id or src is an
  // error. The fields builtin, added, size, thumb and accent may be absent, but added and size
  // must be unsigned integers when given.
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"defaults for builtin, added and size",
       R"([{"id":"a","name":"n","kind":"image","src":"/x"}])", ""},
      {"thumb null and extra key",
       R"([{"thumb":null,"id":"a","name":"n","kind":"image","src":"/x","zz":{}}])", ""},
      {"missing id", R"([{"name":"n","kind":"image","src":"/x"}])", "missing field `id`"},
      {"missing src", R"([{"id":"a","name":"n","kind":"image"}])", "missing field `src`"},
      {"negative added", R"([{"id":"a","name":"n","kind":"image","src":"/x","added":-1}])",
       "expected u64"},
      {"fractional size", R"([{"id":"a","name":"n","kind":"image","src":"/x","size":1.5}])",
       "expected u64"},
      {"text builtin", R"([{"id":"a","name":"n","kind":"image","src":"/x","builtin":"no"}])",
       "expected a boolean"},
      {"not an object", R"([1])", "expected struct Item"},
      {"key twice", R"([{"id":"a","id":"b","name":"n","kind":"image","src":"/x"}])",
       "duplicate field `id`"},
      {"not a list", R"({})", "expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_library(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(r->size(), 1u);
      // Both rows that succeed describe the same item, so one expected value serves them. A new
      // row without an error must describe this item too.
      EXPECT_EQ((*r)[0], (Item{"a", "n", "image", "/x", std::nullopt, false, 0, std::nullopt, 0}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
}

TEST(ItemJson, LibraryFileTextIsThePrettyFormOfTheImportedItems) {
  // A built-in item to be left out, then two imported ones. The first of those has a quote, a
  // backslash, a control character, a tab and non-ASCII text in its name, and the largest u64 as
  // its added value.
  std::vector<Item> items = {
      Item{"builtin-seda", "Silk", "scene", "scenes/seda.html", std::nullopt, true, 0, "g", 0},
      Item{"w1", "Quote \" back\\slash \x01 tab\t é 🌊", "image", "/d/a b.png", "/d/a b.png", false,
           18446744073709551615u, std::nullopt, 0},
      Item{"w2", "Two", "video", "/d/2.mp4", std::nullopt, false, 5, "linear-gradient(#000,#fff)",
           7},
  };
  // Items 1 and 2 in their old order; the built-in item 0 is missing on purpose.
  json expected = json::array({items[1], items[2]});
  EXPECT_EQ(library_file_text(items), expected.dump(2));
  // With only a built-in item the file is still a valid empty list, the same text as for no items
  // at all.
  EXPECT_EQ(library_file_text({items[0]}), "[]");
  EXPECT_EQ(library_file_text({}), "[]");
  // Bytes that are not UTF-8 (a file name, say) are replaced, so the file always reads back.
  Item bad{"w3",
           "caf\xe9 \xed\xa0\x80 \xc0\xaf",
           "image",
           "/d/\xff.png",
           std::nullopt,
           false,
           0,
           std::nullopt,
           0};
  auto back = read_library(library_file_text({bad}));
  ASSERT_TRUE(back) << back.error();
  // E9 announces a three-byte character but a space follows, so it gives one replacement. ED A0 80
  // gives three and C0 AF two, one for each byte.
  EXPECT_EQ((*back)[0].name, "caf\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD");
  EXPECT_EQ((*back)[0].src, "/d/\uFFFD.png");
}

TEST(StateJson, SnapshotMembersInOrder) {
  StateSnapshot s;
  s.monitors = {MonitorInfo{0, "Display 1", -1920, 0, 1920, 1080, 1.0, true}};
  s.statuses = {MonitorStatus{}};
  json j = s;
  EXPECT_EQ(
      j["monitors"].dump(),
      R"([{"index":0,"name":"Display 1","x":-1920,"y":0,"w":1920,"h":1080,"scale":1.0,"primary":true}])");
  // A status that nothing has filled in reads as not playing, with the reason "empty" and visible
  // at 100.
  EXPECT_EQ(j["statuses"].dump(), R"([{"playing":false,"reason":"empty","visible":100}])");
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // A vector keeps the order, so a member that moves fails as surely as one that is missing.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"library", "config", "monitors", "statuses", "platform"}));
  EXPECT_EQ(j["platform"], "macos");
}

TEST(JsonHelpers, NumberAndTrimmedText) {
  json o = json::parse(R"({"n": 3, "f": 1.5, "s": " \u00a0 Song\t", "t": 4})");
  EXPECT_EQ(json_get_number(o, "n"), 3.0);
  EXPECT_EQ(json_get_number(o, "f"), 1.5);
  // A text is not converted: it gives nullopt, just as a missing key does.
  EXPECT_EQ(json_get_number(o, "s"), std::nullopt);
  EXPECT_EQ(json_get_number(o, "missing"), std::nullopt);
  EXPECT_EQ(json_get_str(o, "s"), "Song");
  // For a value of the wrong type the text helper returns an empty string, where the number helper
  // returns nullopt.
  EXPECT_EQ(json_get_str(o, "t"), "");
}

}  // namespace
}  // namespace tidemark::core
