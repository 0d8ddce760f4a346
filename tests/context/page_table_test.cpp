// The page table built from ui/: every file round-trips byte-exact; lookups are exact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "context/asset_table.h"

namespace fs = std::filesystem;
using tidemark::context::AssetEntry;
using tidemark::context::AssetTable;

namespace {

// Finds the page sources: an environment variable that is set and not empty wins. Otherwise the
// path of this source file is climbed three times, from the file to tests/context, to tests, to
// the project root.
fs::path ui_folder() {
  const char* src = std::getenv("TM_SOURCE_DIR");
  if (src != nullptr && *src != '\0') return fs::path(src) / "ui";
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "ui";
}

// Reads in binary mode, so that no line ending is translated before the byte comparison. A file
// that cannot be opened reads as empty.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Tells which files belong in the table. A dot at the start of any path component excludes the
// file, so hidden folders are left out with all they hold, and so are Markdown notes.
bool embedded_kind(const fs::path& rel) {
  for (const auto& part : rel) {
    if (part.string().starts_with(".")) return false;
  }
  return rel.extension() != ".md";
}

}  // namespace

TEST(PageTable, EveryPageFileRoundTripsByteExact) {
  AssetTable table = AssetTable::embedded();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(ui_folder())) {
    if (!e.is_regular_file()) continue;
    // Relative to the page folder, so that a dotted folder higher up in the checkout does not
    // exclude everything.
    fs::path rel = fs::relative(e.path(), ui_folder());
    if (!embedded_kind(rel)) continue;
    ++files;
    std::string key = "/" + rel.generic_string();
    const AssetEntry* entry = table.find(key);
    // Fatal, because the entry is dereferenced next.
    ASSERT_NE(entry, nullptr) << key << " is missing from the page table (rebuild?)";
    auto bytes = tidemark::context::decompress(*entry);
    ASSERT_TRUE(bytes.has_value()) << key << ": " << bytes.error();
    EXPECT_EQ(*bytes, read(e.path())) << key;
    // The 16 bytes of slack let a tiny file grow a little when compressed.
    EXPECT_LT(entry->size, entry->raw_size + 16) << key << " is stored compressed";
  }
  // The loop finds missing files; comparing the counts finds entries whose file is gone.
  EXPECT_EQ(table.size(), files) << "the table holds exactly the files under ui/";
  EXPECT_FALSE(table.find("/README.md")) << "notes stay out of the table";
}

TEST(PageTable, ListKeepsStoredOrderAndKeysStartWithSlash) {
  AssetTable table = AssetTable::embedded();
  // The empty string sorts before all keys, so the first comparison holds; the strict less-than
  // also rules out duplicates.
  std::string previous;
  for (const auto& e : table.list()) {
    EXPECT_TRUE(e.key.starts_with("/")) << e.key;
    EXPECT_LT(previous, e.key);
    previous = std::string(e.key);
  }
}

// A small hand-made table: lookups compare whole keys, byte for byte, and list in stored order.
TEST(PageTable, LookupIsExact) {
  static const unsigned char kEmpty[] = {0x3b};  // an empty brotli stream ("" compressed)
  // The keys are deliberately unsorted, so a lookup that relied on sorted order would miss some of
  // them.
  static const AssetEntry kEntries[] = {
      {"/b.html", kEmpty, sizeof kEmpty, 0},
      {"/a.js", kEmpty, sizeof kEmpty, 0},
      {"/scenes/x.html", kEmpty, sizeof kEmpty, 0},
  };
  AssetTable table(kEntries);
  EXPECT_EQ(table.list()[0].key, "/b.html");
  for (const char* key : {"/b.html", "/a.js", "/scenes/x.html"}) {
    ASSERT_NE(table.find(key), nullptr) << key;
    EXPECT_EQ(table.find(key)->key, key);
    // An empty page gives an empty string, which differs from the nullopt of an unknown key.
    EXPECT_EQ(table.get(key), std::optional<std::string>("")) << key;
  }
  for (const char* key : {"b.html", "/B.html", "/b.html ", "/b", "/scenes/", "/a.js?x=1", ""}) {
    EXPECT_EQ(table.find(key), nullptr) << key;
    EXPECT_EQ(table.get(key), std::nullopt) << key;
  }
}

TEST(PageTable, CorruptOrMismatchedEntriesFailToDecompress) {
  static const unsigned char kGarbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  static const unsigned char kEmpty[] = {0x3b};
  struct Case {
    const char* what;
    AssetEntry entry;
  };
  // The second stream decodes to zero bytes against a recorded five. The third has no input at
  // all, which fails even though the recorded length is zero.
  const Case cases[] = {
      {"not brotli", {"/x.html", kGarbage, sizeof kGarbage, 10}},
      {"longer than recorded", {"/x.html", kEmpty, sizeof kEmpty, 5}},
      {"truncated stream", {"/x.html", kGarbage, 0, 0}},
  };
  for (const auto& c : cases) {
    auto r = tidemark::context::decompress(c.entry);
    EXPECT_FALSE(r.has_value()) << c.what;
    if (!r) {
      EXPECT_NE(r.error().find("/x.html"), std::string::npos) << r.error();
    }
  }
  // A real page whose recorded length is too short is refused as well.
  AssetTable table = AssetTable::embedded();
  ASSERT_GT(table.size(), 0u);
  // A copy, so the table's own entry keeps its true length.
  AssetEntry shorter = table.list()[0];
  ASSERT_GT(shorter.raw_size, 0u);
  shorter.raw_size -= 1;
  EXPECT_FALSE(tidemark::context::decompress(shorter).has_value());
}
