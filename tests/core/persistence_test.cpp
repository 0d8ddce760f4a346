// Saving: both files whole, pretty, through a temporary file renamed over the old one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files.h"
#include "core_fixture.h"

namespace tidemark::core::testing {
namespace {

// Checks what save_state and write_file_atomic leave on disk: the exact bytes, no leftover
// temporary file, and the old file intact when a write is cut short. Most tests start the app and
// save through its state; the crash test works on one file alone and lets a forked child die in
// the middle of the write.
class Saving : public CoreTest {};

TEST_F(Saving, WritesImportedItemsAndTheConfigurationPretty) {
  start();
  {
    // The change and its save share one hold of the state lock; the closing brace releases it
    // before the files are read.
    auto lock = app_.state->lock();
    app_.state->library.push_back(
        Item{"w1", "Clip", "video", "/x.mp4", std::nullopt, false, 5, std::nullopt, 9});
    save_state(*app_.state);
  }
  EXPECT_EQ(
      read_file(data_dir_ / "library.json"),
      "[\n  {\n    \"id\": \"w1\",\n    \"name\": \"Clip\",\n    \"kind\": \"video\",\n"
      "    \"src\": \"/x.mp4\",\n    \"thumb\": null,\n    \"builtin\": false,\n    \"added\": 5,\n"
      "    \"accent\": null,\n    \"size\": 9\n  }\n]");
  EXPECT_EQ(read_file(data_dir_ / "config.json"), pretty_config(default_config()));
  // Saving again without a change writes the same bytes, and leaves no temporary file.
  std::string lib = read_file(data_dir_ / "library.json");
  {
    auto lock = app_.state->lock();
    save_state(*app_.state);
  }
  EXPECT_EQ(read_file(data_dir_ / "library.json"), lib);
  for (const auto& entry : fs::directory_iterator(data_dir_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

TEST_F(Saving, CrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
  fs::path target = data_dir_ / "config.json";
  write_file(target, "the old contents");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so the hook exists in the child only and the parent's own write further
    // down can finish.
    set_before_rename_hook([](const fs::path&) { ::_exit(7); });  // the crash
    (void)write_file_atomic(target, std::string(1 << 20, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 7 proves the child died inside the hook; 0 would mean the write ran to its end.
  ASSERT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(read_file(target), "the old contents");
  // The next save replaces it whole.
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
}

TEST_F(Saving, MissingDataFolderFailsSilently) {
  start();
  fs::remove_all(data_dir_);
  auto r = call("toggle_pause");
  ASSERT_TRUE(r);
  // The toggle counts in memory even though nothing could be saved, and the save does not create
  // the folder again.
  EXPECT_EQ(*r, true);
  EXPECT_TRUE(stored_config().pausedAll);
  EXPECT_FALSE(fs::exists(data_dir_ / "config.json"));
}

TEST_F(Saving, KeepsFilePermissionsReadable) {
  start();
  ASSERT_TRUE(call("toggle_pause"));
  auto perms = fs::status(data_dir_ / "config.json").permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
}

}  // namespace
}  // namespace tidemark::core::testing
