// Serving pages to the web views' scheme: bodies, content types, 404 and 500.
#include <gtest/gtest.h>

#include "context/asset_table.h"
#include "shell/page_server.h"

using tidemark::context::AssetEntry;
using tidemark::context::AssetTable;
using tidemark::shell::content_type_for;
using tidemark::shell::serve_page;

// Pages are looked up by key in an AssetTable, and serve_page turns the entry into a status, a
// body and a content type. This test takes its keys from the embedded table itself, so a page
// added there is covered without a change here.
TEST(PageServer, ServesEveryEmbeddedPageWithItsBytes) {
  AssetTable table = AssetTable::embedded();
  for (const auto& entry : table.list()) {
    auto response = serve_page(table, entry.key);
    EXPECT_EQ(response.status, 200) << entry.key;
    EXPECT_EQ(response.body, *tidemark::context::decompress(entry)) << entry.key;
    EXPECT_EQ(response.content_type, content_type_for(entry.key)) << entry.key;
    // The comparison above uses content_type_for on both sides and would hold for an extension it
    // does not know. Ruling out its fallback type makes such a page fail.
    EXPECT_NE(response.content_type, "application/octet-stream") << entry.key;
  }
}

TEST(PageServer, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Upper-case extensions count like lower-case ones, and a dot in a folder name, as in
  // /dir.d/noext, is no extension.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/scenes/aurora.html", "text/html; charset=utf-8"},
      {"/old.HTM", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/app.css", "text/css; charset=utf-8"},
      {"/data.json", "application/json"},
      {"/icon.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/a.JPG", "image/jpeg"},
      {"/a.jpeg", "image/jpeg"},
      {"/a.webp", "image/webp"},
      {"/font.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(PageServer, UnknownKeyIs404AndCorruptPageIs500) {
  static const unsigned char kGarbage[] = {0xde, 0xad, 0xbe, 0xef};
  static const unsigned char kEmpty[] = {0x3b};
  static const AssetEntry kEntries[] = {
      {"/broken.html", kGarbage, sizeof kGarbage, 100},
      {"/empty.css", kEmpty, sizeof kEmpty, 0},
  };
  AssetTable table(kEntries);

  auto missing = serve_page(table, "/nope.html");
  EXPECT_EQ(missing.status, 404);

  // Capturing starts after the missing page was served, so the text checked below comes from the
  // broken page alone and must name its key.
  testing::internal::CaptureStderr();
  auto broken = serve_page(table, "/broken.html");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(broken.status, 500) << "a page that does not decompress is never a silent 404";
  EXPECT_NE(err.find("/broken.html"), std::string::npos) << err;

  // An entry that decompresses to nothing is still a page: an empty body with status 200, not an
  // error.
  auto empty = serve_page(table, "/empty.css");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.content_type, "text/css; charset=utf-8");
}
