#include "mac/clipboard_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "mac/stubs.h"

namespace tidemark::mac {
namespace {

using tidemark::testing::Stubs;

class ClipboardTest : public ::testing::Test {
 protected:
  ClipboardTest() {
    set_clip_history(false);
    clip_clear();
  }
  ~ClipboardTest() override { set_clip_history(false); }

  // Sets what the stub pbpaste prints.
  void clipboard(const std::string& text) { stubs_.answer("pbpaste", text); }

  Stubs stubs_;
};

TEST_F(ClipboardTest, DedupOrderAndLimit) {
  ClipWatcher w;
  w.record("alpha");
  w.record("alpha");  // the same reading twice: one entry
  w.record("beta");
  w.record("  alpha \n");  // copied again after another: moves to the front
  EXPECT_EQ(clip_list(), (std::vector<std::string>{"alpha", "beta"}));

  for (int i = 1; i <= 13; ++i) w.record("text " + std::to_string(i));
  auto list = clip_list();
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front(), "text 13");
  EXPECT_EQ(list.back(), "text 2");

  // Blanks only, or nothing (an image on the clipboard): nothing is added.
  w.record(" \n\t ");
  w.record("");
  EXPECT_EQ(clip_list().front(), "text 13");
  EXPECT_EQ(clip_list().size(), 12u);

  clip_clear();
  EXPECT_TRUE(clip_list().empty());
}

TEST_F(ClipboardTest, LongTextsAreCutByCharacters) {
  ClipWatcher w;
  std::string text;
  for (int i = 0; i < 2500; ++i) text += "\u00E9";  // two bytes each
  w.record(text + "\xff");
  std::string listed = clip_list().front();
  EXPECT_EQ(listed.size(), 300u * 2);

  // The kept entry holds 2000 characters: copying it back hands pbcopy exactly those.
  std::string out = (stubs_.dir() / "copied").string();
  stubs_.add("pbcopy", "cat > '" + out + "'");
  ASSERT_TRUE(clip_copy(0));
  EXPECT_EQ(tidemark::testing::slurp(out), text.substr(0, 4000));
}

TEST_F(ClipboardTest, CopyBack) {
  ClipWatcher w;
  w.record("first");
  w.record("second");
  std::string out = (stubs_.dir() / "copied").string();
  stubs_.add("pbcopy", "cat > '" + out + "'\nexit 1");  // its status is not looked at
  ASSERT_TRUE(clip_copy(1));
  EXPECT_EQ(tidemark::testing::slurp(out), "first");
  EXPECT_EQ(clip_copy(2).error(), "ya no est\u00E1");
  EXPECT_EQ(clip_copy(UINT64_MAX).error(), "ya no est\u00E1");
  EXPECT_EQ(clip_list(), (std::vector<std::string>{"second", "first"}));
  stubs_.missing("pbcopy");
  EXPECT_NE(clip_copy(0).error().find("No such file"), std::string::npos);
}

TEST_F(ClipboardTest, ChecksReadTheClipboardOnlyWhileOn) {
  ClipWatcher w;
  clipboard("copied");
  w.check();
  EXPECT_TRUE(stubs_.calls("pbpaste").empty());
  EXPECT_TRUE(clip_list().empty());

  set_clip_history(true);
  w.check();
  w.check();
  EXPECT_EQ(clip_list(), (std::vector<std::string>{"copied"}));
  EXPECT_EQ(stubs_.calls("pbpaste").front(), (testing::Call{"pbpaste"}));

  // Off empties the list at once; on again takes the current text again, even when the watcher
  // never saw the history off in between.
  set_clip_history(false);
  EXPECT_TRUE(clip_list().empty());
  set_clip_history(true);
  w.check();
  EXPECT_EQ(clip_list(), (std::vector<std::string>{"copied"}));

  // A missing or failing pbpaste records nothing; the next check goes on.
  clip_clear();
  stubs_.missing("pbpaste");
  w.check();
  stubs_.answer("pbpaste", "", 1);
  w.check();
  EXPECT_TRUE(clip_list().empty());
}

// Switching the history off while pbpaste is still answering: that late reading is dropped, so
// the list stays empty while the history is off.
TEST_F(ClipboardTest, AReadingFinishedAfterSwitchingOffIsDropped) {
  std::filesystem::path fifo = stubs_.dir() / "clipboard";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  stubs_.add("pbpaste", "cat '" + fifo.string() + "'");
  set_clip_history(true);
  ClipWatcher w;
  std::thread check([&] { w.check(); });
  {
    // Opening for writing waits until pbpaste has opened the pipe, so it is running now.
    std::ofstream writer(fifo, std::ios::binary);
    set_clip_history(false);
    writer << "copied while switching off";
  }
  check.join();
  EXPECT_TRUE(clip_list().empty());

  // Switched on again, the same text is taken at the next check.
  stubs_.answer("pbpaste", "copied while switching off");
  set_clip_history(true);
  w.check();
  EXPECT_EQ(clip_list(), (std::vector<std::string>{"copied while switching off"}));
}

TEST_F(ClipboardTest, WatcherThreadRecordsWithinASecondOrTwo) {
  clipboard("from the watcher");
  set_clip_history(true);
  bool seen = false;
  for (int i = 0; i < 400 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = !clip_list().empty();
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(clip_list().front(), "from the watcher");
  EXPECT_TRUE(clip_history_enabled());
}

}  // namespace
}  // namespace tidemark::mac
