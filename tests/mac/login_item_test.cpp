#include "mac/login_item.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "mac/stubs.h"

namespace tidemark::mac {
namespace {

namespace fs = std::filesystem;
using tidemark::testing::slurp;

class LoginItemTest : public ::testing::Test {
 protected:
  LoginItemTest() : home_(stubs_.dir() / "home") {
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
  }
  fs::path plist() const { return home_ / "Library/LaunchAgents/com.brackwell.farrow.plist"; }

  tidemark::testing::Stubs stubs_;  // only for its temporary folder
  fs::path home_;
};

TEST_F(LoginItemTest, WritesTheAgentWithTheEscapedExecutable) {
  const fs::path exe = "/Applications/R&D <test>.app/Contents/MacOS/tidemark";
  ASSERT_TRUE(set_launch_agent_for(true, exe));  // the LaunchAgents folder is created
  const std::string want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict>\n"
      "  <key>Label</key><string>com.brackwell.farrow</string>\n"
      "  <key>ProgramArguments</key><array><string>/Applications/R&amp;D &lt;test>.app/Contents/"
      "MacOS/tidemark</string><string>--tray</string></array>\n"
      "  <key>RunAtLoad</key><true/>\n"
      "</dict></plist>\n";
  EXPECT_EQ(slurp(plist()), want);

  ASSERT_TRUE(set_launch_agent_for(true, exe));  // on twice: the same content
  EXPECT_EQ(slurp(plist()), want);
  EXPECT_EQ(std::distance(fs::directory_iterator(plist().parent_path()), fs::directory_iterator()),
            1);  // no temporary file left beside it

  ASSERT_TRUE(set_launch_agent_for(false, exe));
  EXPECT_FALSE(fs::exists(plist()));
  ASSERT_TRUE(set_launch_agent_for(false, exe));  // off with no file: success
}

TEST_F(LoginItemTest, FailuresAreReportedAndLeaveTheFileAsItWas) {
  // LaunchAgents cannot be made: a file stands where the folder should be.
  fs::create_directories(home_ / "Library");
  std::ofstream(home_ / "Library/LaunchAgents") << "x";
  auto r = set_launch_agent_for(true, "/usr/bin/tidemark");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  fs::remove(home_ / "Library/LaunchAgents");

  // Something that cannot be removed stands at the agent's path: off reports it.
  fs::create_directories(plist() / "inner");
  r = set_launch_agent_for(false, "/usr/bin/tidemark");
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::exists(plist()));
  // ... and on cannot replace it either.
  EXPECT_FALSE(set_launch_agent_for(true, "/usr/bin/tidemark"));
  EXPECT_TRUE(fs::is_directory(plist()));

  ::unsetenv("HOME");
  EXPECT_EQ(set_launch_agent_for(true, "/usr/bin/tidemark").error(),
            "environment variable not found");
  EXPECT_EQ(set_launch_agent_for(false, "/usr/bin/tidemark").error(),
            "environment variable not found");
}

TEST_F(LoginItemTest, RunningExecutableIsUsed) {
  ASSERT_TRUE(set_launch_agent(true));
  std::string text = slurp(plist());
  EXPECT_NE(text.find("<string>" + fs::read_symlink("/proc/self/exe").string() + "</string>"),
            std::string::npos);
}

}  // namespace
}  // namespace tidemark::mac
