/*
 * Runs unpack_archive on real compressed tar files and checks both its result and what is on disk
 * afterwards. Each test describes its entries, writes them to a.tar.gz in its own scratch folder
 * and unpacks into box/dest. On success the result holds the top-level names; on failure it holds
 * a message, which the tests match in part or in full. Apart from the link chain test, a refusal
 * must also leave the destination empty.
 */
#include "updater/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/json.h"
#include "fixture.h"

namespace tidemark::updater {
namespace {

using tidemark::testing::read_file;
using tidemark::testing::ScratchDir;
using tidemark::testing::snapshot;
using tidemark::testing::TarEntry;
using tidemark::testing::write_file;
using tidemark::testing::write_tar_gz;
using K = TarEntry::Kind;
namespace fs = std::filesystem;

class Unpack : public ::testing::Test {
 protected:
  // The destination sits one level down in "box", so an entry such as "../evil" would land in
  // box/evil, still inside the scratch folder where a test can look for it.
  Unpack() {
    fs::create_directories(dest());
    write_file(dir_.path() / "outside.txt", "keep me");
  }
  fs::path dest() const { return dir_.path() / "box" / "dest"; }
  fs::path archive() const { return dir_.path() / "a.tar.gz"; }
  ScratchDir dir_;
};

TEST_F(Unpack, WritesFilesFoldersAndInsideLinks) {
  write_tar_gz(archive(), {
                              {K::Dir, "./", "", 0755},
                              {K::File, "./tidemark", "#!prog", 04755},
                              {K::Dir, "share", "", 0700},
                              {K::File, "share/data.txt", "data", 0644},
                              {K::Symlink, "share/current", "data.txt"},
                              {K::Symlink, "share/up", "../tidemark"},
                              {K::Hardlink, "share/copy.txt", "share/data.txt"},
                              {K::File, "empty", "", 0600},
                          });
  auto top = unpack_archive(archive(), dest());
  ASSERT_TRUE(top) << top.error();
  // The names come back sorted, not in archive order. "./" adds no name, "./tidemark" loses its
  // prefix, and "share" appears once although five entries lie at or under it.
  EXPECT_EQ(*top, (std::vector<std::string>{"empty", "share", "tidemark"}));
  EXPECT_EQ(read_file(dest() / "tidemark"), "#!prog");
  EXPECT_EQ(read_file(dest() / "share/current"), "data");
  EXPECT_EQ(read_file(dest() / "share/up"), "#!prog");
  EXPECT_EQ(read_file(dest() / "share/copy.txt"), "data");
  // The link text is kept as written, relative to the link's own folder, and not turned into a
  // full path.
  EXPECT_EQ(fs::read_symlink(dest() / "share/current"), "data.txt");
  struct stat st {};
  ASSERT_EQ(::stat((dest() / "tidemark").c_str(), &st), 0);
  // The mask 07777 keeps the set-id and sticky bits in the comparison; with 0777, a surviving
  // 04000 from the entry's 04755 would go unnoticed.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-user-id dropped, execute bits kept";
  EXPECT_TRUE(fs::is_regular_file(dest() / "empty"));
}

// Each archive holds one entry that would land outside the folder or is not a plain file, folder or
// link; the whole archive is refused and, with the check made before writing, nothing is written.
TEST_F(Unpack, RefusesEntriesThatLeaveTheFolder) {
  struct Case {
    const char* what;
    TarEntry bad;
    const char* error_part;
  };
  std::vector<Case> cases = {
      {"dot-dot", {K::File, "../evil", "x"}, "climbs out"},
      {"deep dot-dot", {K::File, "share/../../evil", "x"}, "climbs out"},
      {"absolute", {K::File, "/tmp/evil", "x"}, "absolute path"},
      {"link to absolute", {K::Symlink, "etc", "/etc"}, "absolute path"},
      {"link climbing out", {K::Symlink, "share/out", "../../outside.txt"}, "points outside"},
      {"link to the parent", {K::Symlink, "up", ".."}, "points outside"},
      {"hard link out", {K::Hardlink, "h", "../outside.txt"}, "climbs out"},
      {"hard link to a non-file", {K::Hardlink, "h", "share"}, "does not point at a file"},
      {"fifo", {K::Fifo, "pipe", ""}, "neither a file"},
      {"name that is not text", {K::File, "../\xff\x01", "x"}, "\"../\\xff\\x01\" climbs out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad entry comes after three good ones, so code that checked each entry only as it wrote
    // it would leave tidemark and share behind and fail the emptiness check below. The "share"
    // folder also serves as the non-file target of one hard link case.
    write_tar_gz(archive(), {{K::File, "tidemark", "prog", 0755},
                             {K::Dir, "share", "", 0755},
                             {K::File, "share/a", "a"},
                             c.bad,
                             {K::File, "z-last", "z"}});
    auto r = unpack_archive(archive(), dest());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    // Raw bytes from an entry name must not reach the message: 0xff is not valid UTF-8, so it has
    // to be spelled out as \xff before the text can go into JSON.
    EXPECT_NO_THROW((void)json(r.error()).dump()) << "the message is valid text for a page";
    EXPECT_TRUE(fs::is_empty(dest())) << "nothing written before the refusal";
    EXPECT_EQ(read_file(dir_.path() / "outside.txt"), "keep me");
    // Both "../evil" and "share/../../evil" resolve to this path.
    EXPECT_FALSE(fs::exists(dir_.path() / "box" / "evil"));
  }
}

TEST_F(Unpack, RefusesWritingThroughALink) {
  // Here "lib" points to a folder inside the destination, so lib/x would end up harmlessly in
  // share/x. It is refused all the same, because one of its parent folders is a link.
  write_tar_gz(archive(),
               {{K::Symlink, "lib", "share"}, {K::Dir, "share"}, {K::File, "lib/x", "x"}});
  auto r = unpack_archive(archive(), dest());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("behind a link"), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_empty(dest()));
}

// Two links that each look harmless by name: "self" is the folder itself, and "self/.." reads as
// the folder too, but on disk it is the folder's parent. Caught once the links exist.
TEST_F(Unpack, RefusesLinkChainsThatResolveOutside) {
  write_tar_gz(archive(), {{K::File, "tidemark", "p", 0755},
                           {K::Symlink, "self", "."},
                           {K::Symlink, "escape", "self/.."}});
  auto r = unpack_archive(archive(), dest());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("\"escape\" points outside"), std::string::npos) << r.error();
}

TEST_F(Unpack, RefusesDamagedArchives) {
  write_tar_gz(archive(), {{K::File, "tidemark", std::string(100000, 'p'), 0755}});
  // The intact bytes are read before the loop, which overwrites the same archive file with each
  // damaged copy.
  std::string bytes = read_file(archive());
  struct Case {
    const char* what;
    std::string data;
  };
  std::string flipped = bytes;
  // XOR with a non-zero value is certain to change the byte, whatever it was.
  flipped[bytes.size() / 2] ^= 0x55;
  std::vector<Case> cases = {
      {"empty file", ""},
      {"not gzip", "hello, this is not an archive at all"},
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"flipped byte", flipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(archive(), c.data);
    EXPECT_FALSE(unpack_archive(archive(), dest()));
    EXPECT_TRUE(fs::is_empty(dest()));
  }
  // A well-formed archive with no entries gets a message of its own, unlike the zero-byte file
  // above, which only has to fail.
  write_tar_gz(archive(), {});
  auto r = unpack_archive(archive(), dest());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the archive is empty");
}

}  // namespace
}  // namespace tidemark::updater
