/*
 * Starts a small shell script in place of the program and reads what it recorded about its own
 * start. The script runs on its own, so the test learns of its progress only through the files it
 * writes.
 */
#include "updater/restart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "fixture.h"

namespace tidemark::updater {
namespace {

using tidemark::testing::read_file;
using tidemark::testing::ScratchDir;
using tidemark::testing::write_file;
namespace fs = std::filesystem;

// The new program gets the arguments as they were, and none of this process's open descriptors
// (an inherited instance-lock descriptor would keep the lock held against it).
TEST(Restart, StartsTheProgramWithItsArgumentsAndNoInheritedDescriptors) {
  ScratchDir dir;
  fs::path stub = dir.path() / "tidemark";
  fs::path out = dir.path() / "args.txt";
  fs::path fds = dir.path() / "fds.txt";
  // The arguments go to a temporary name that is renamed last, so once args.txt exists both files
  // are complete.
  write_file(stub, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" + out.string() +
                       ".tmp'\nls /proc/$$/fd > '" + fds.string() + "'\nmv '" + out.string() +
                       ".tmp' '" + out.string() + "'\n");
  fs::permissions(stub, fs::perms(0755));

  int lock = ::open((dir.path() / "instance.lock").c_str(), O_CREAT | O_RDWR, 0644);  // inheritable
  ASSERT_GE(lock, 0);
  // dup2 never copies the close-on-exec flag, so 57 would be inherited if nothing closed it.
  ASSERT_EQ(::dup2(lock, 57), 57);

  ASSERT_TRUE(spawn_detached(stub, {"--tray", "two words", ""}));
  // Waits at most 200 × 20 ms, or 4 seconds.
  for (int i = 0; i < 200 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::close(57);
  ::close(lock);
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(read_file(out), "[--tray]\n[two words]\n[]\n");
  // The added new line lets the search match 57 on the first line too, without matching 157.
  std::string open_fds = "\n" + read_file(fds);
  EXPECT_EQ(open_fds.find("\n57\n"), std::string::npos) << open_fds;

  auto r = spawn_detached(dir.path() / "missing", {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot start"), std::string::npos);
}

}  // namespace
}  // namespace tidemark::updater
