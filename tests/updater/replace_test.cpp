/*
 * Checks that an update is swapped into the program's folder either completely or not at all. Real
 * files are moved in a scratch folder, and the failure tests pass in their own rename function,
 * which counts its calls and fails at a chosen one. The results are judged by the folder's
 * contents afterwards, including what is left of the hidden backup folder.
 */
#include "updater/replace.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tidemark::updater {
namespace {

using tidemark::testing::read_file;
using tidemark::testing::ScratchDir;
using tidemark::testing::snapshot;
using tidemark::testing::write_file;
namespace fs = std::filesystem;

// The three names cover the different cases: plugins is new, share is a folder and tidemark a file
// that both exist already. notes.txt is in no list and has to survive. Staging lies inside the
// program's folder, so moves between them stay on one file system.
class Replace : public ::testing::Test {
 protected:
  Replace() {
    write_file(app() / "tidemark", "old program");
    write_file(app() / "share/old.txt", "old share");
    write_file(app() / "notes.txt", "not in the update");
    write_file(staging() / "tidemark", "new program");
    write_file(staging() / "share/new.txt", "new share");
    write_file(staging() / "plugins/p.so", "new plugin");
  }
  fs::path app() const { return dir_.path() / "app"; }
  fs::path staging() const { return app() / ".staging"; }
  ScratchDir dir_;
  const std::vector<std::string> names_{"plugins", "share", "tidemark"};
};

TEST_F(Replace, PutsEveryEntryInPlace) {
  ASSERT_TRUE(replace_entries(app(), staging(), names_));
  EXPECT_EQ(read_file(app() / "tidemark"), "new program");
  EXPECT_EQ(read_file(app() / "share/new.txt"), "new share");
  EXPECT_FALSE(fs::exists(app() / "share/old.txt")) << "a replaced folder is replaced whole";
  EXPECT_EQ(read_file(app() / "plugins/p.so"), "new plugin");
  EXPECT_EQ(read_file(app() / "notes.txt"), "not in the update");
  for (const auto& e : fs::directory_iterator(app()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tidemark-old-")) << "backup removed";
}

// A failure at any step leaves the program's folder exactly as it was.
TEST_F(Replace, UndoesEverythingWhenAStepFails) {
  fs::remove_all(staging());
  fs::path staging_copy = dir_.path() / "staging-copy";
  write_file(staging_copy / "tidemark", "new program");
  write_file(staging_copy / "share/new.txt", "new share");
  write_file(staging_copy / "plugins/p.so", "new plugin");

  // Two old entries are moved aside and three new ones put in place, which makes five renames, so
  // each of them fails once.
  for (int fail_at = 1; fail_at <= 5; ++fail_at) {
    SCOPED_TRACE("failing rename " + std::to_string(fail_at));
    fs::remove_all(staging());
    fs::copy(staging_copy, staging(), fs::copy_options::recursive);
    // The snapshot includes the staging folder, so the undo also has to move new entries back
    // there.
    auto before = snapshot(app());
    int count = 0;
    RenameFn flaky = [&](const fs::path& a, const fs::path& b, std::error_code& ec) {
      // Only the one call fails. The renames made for the undo raise the count further and go
      // through.
      if (++count == fail_at) {
        ec = std::make_error_code(std::errc::io_error);
        return;
      }
      fs::rename(a, b, ec);
    };
    auto r = replace_entries(app(), staging(), names_, flaky);
    ASSERT_FALSE(r);
    EXPECT_EQ(snapshot(app()), before);
  }
}

// When even the undo fails, the old files that could not go back are kept, never deleted.
TEST_F(Replace, KeepsOldFilesThatCannotGoBack) {
  int count = 0;
  // The fifth rename fails and also leaves a non-empty folder named tidemark, over which the old
  // file cannot be renamed. That makes the undo of this entry fail while share can still go back.
  RenameFn flaky = [&](const fs::path& a, const fs::path& b, std::error_code& ec) {
    if (++count == 5) {  // putting the new program in place
      // Something now stands where the old program has to go back.
      write_file(app() / "tidemark" / "in-the-way", "blocker");
      ec = std::make_error_code(std::errc::io_error);
      return;
    }
    fs::rename(a, b, ec);
  };
  auto r = replace_entries(app(), staging(), names_, flaky);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("could not restore"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("the old files are kept in"), std::string::npos) << r.error();
  bool kept = false;
  // The backup folder's full name is not fixed, so it is found by its prefix.
  for (const auto& e : fs::directory_iterator(app())) {
    if (e.path().filename().string().starts_with(".tidemark-old-"))
      kept = kept || read_file(e.path() / "tidemark") == "old program";
  }
  EXPECT_TRUE(kept);
  // The entries that could go back did.
  EXPECT_EQ(read_file(app() / "share/old.txt"), "old share");
}

}  // namespace
}  // namespace tidemark::updater
