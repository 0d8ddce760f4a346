/*
 * Drives the Mac commands by name with JSON arguments, as the interface does, and checks both the
 * answer and the system programs that were started. Stubs stand in for those programs: they record
 * each command line and give the output, exit status or failure a test asks for. Some state
 * outlives a single call, namely the hidden-icons flag, the running caffeinate child, the notch
 * geometry and the battery reading. Tests that touch the last two reset them, because otherwise an
 * earlier result would leak into the next check.
 */
#include "mac/mac_tools.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include "mac/mac_fixture.h"
#include "mac/probes.h"

namespace tidemark::mac {
namespace {

using testing::Call;
using testing::MacTest;
using Calls = std::vector<Call>;

constexpr const char* kDarkOn =
    "tell application \"System Events\" to tell appearance preferences to set dark mode to true";
constexpr const char* kDarkOff =
    "tell application \"System Events\" to tell appearance preferences to set dark mode to false";

TEST_F(MacTest, EachActionRunsItsProgram) {
  for (const char* p : {"pmset", "osascript", "open", "defaults", "killall"}) stubs_.add(p);
  struct Case {
    json payload;
    Calls want;
  } cases[] = {
      {{{"action", "lock"}}, {{"pmset", "displaysleepnow"}}},
      {{{"action", "mute"}}, {{"osascript", "-e", "set volume with output muted"}}},
      {{{"action", "unmute"}}, {{"osascript", "-e", "set volume without output muted"}}},
      {{{"action", "volume"}, {"arg", 150}}, {{"osascript", "-e", "set volume output volume 100"}}},
      {{{"action", "volume"}, {"arg", -5}}, {{"osascript", "-e", "set volume output volume 0"}}},
      {{{"action", "volume"}, {"arg", 49.9}}, {{"osascript", "-e", "set volume output volume 49"}}},
      {{{"action", "volume"}}, {{"osascript", "-e", "set volume output volume 50"}}},
      {{{"action", "volume"}, {"arg", nullptr}},
       {{"osascript", "-e", "set volume output volume 50"}}},
      {{{"action", "dark_on"}}, {{"osascript", "-e", kDarkOn}}},
      {{{"action", "dark_off"}}, {{"osascript", "-e", kDarkOff}}},
      {{{"action", "icons_show"}},
       {{"defaults", "write", "com.apple.finder", "CreateDesktop", "-bool", "true"},
        {"killall", "Finder"}}},
      {{{"action", "hidden_show"}, {"arg", 3}},
       {{"defaults", "write", "com.apple.finder", "AppleShowAllFiles", "-bool", "true"},
        {"killall", "Finder"}}},
      {{{"action", "hidden_hide"}},
       {{"defaults", "write", "com.apple.finder", "AppleShowAllFiles", "-bool", "false"},
        {"killall", "Finder"}}},
      {{{"action", "screensaver"}}, {{"open", "-a", "ScreenSaverEngine"}}},
  };
  // The stubs keep one growing record, so each row compares only the calls added since the
  // previous row. This also catches a program that was started once too often.
  size_t seen = 0;
  for (const auto& c : cases) {
    auto r = call("mac_do", c.payload);
    ASSERT_TRUE(r) << c.payload.dump() << ": " << r.error();
    // An action has nothing to return, so success is a JSON null.
    EXPECT_EQ(*r, nullptr);
    auto all = stubs_.calls();
    EXPECT_EQ(Calls(all.begin() + static_cast<long>(seen), all.end()), c.want) << c.payload.dump();
    seen = all.size();
  }
  // The two scripts differ only in "true" and "false", hence the one byte between them.
  EXPECT_EQ(std::string(kDarkOn).size(), 88u);
  EXPECT_EQ(std::string(kDarkOff).size(), 89u);
}

TEST_F(MacTest, BadActionsAndArgumentsRunNothing) {
  // Every program an action could start is in place, caffeinate included, so a wrong start would
  // show up in the record instead of failing quietly.
  for (const char* p : {"pmset", "osascript", "open", "defaults", "killall", "caffeinate"}) {
    stubs_.add(p);
  }
  for (const char* lang : {"en", "es", "fr"}) {
    core::set_ui_language(lang == std::string("es")   ? core::Lang::Es
                          : lang == std::string("fr") ? core::Lang::Fr
                                                      : core::Lang::En);
    // Names are matched with their case, so "Lock" is not "lock". The text is the same in all
    // three languages.
    EXPECT_EQ(call("mac_do", json{{"action", "Lock"}}).error(), "acci\u00F3n desconocida");
  }
  EXPECT_EQ(call("mac_do", json{{"action", ""}}).error(), "acci\u00F3n desconocida");
  // A missing key is refused while the arguments are read, before the action is looked at, so its
  // message differs from the one for an unknown action.
  EXPECT_EQ(call("mac_do", json::object()).error(),
            "invalid args `action` for command `mac_do`: command mac_do missing required key "
            "action");
  // Text is not converted to a number, even when it reads like one. Only the start of the message
  // is compared, as the rest depends on the JSON reader.
  auto text_arg = call("mac_do", json{{"action", "volume"}, {"arg", "50"}});
  ASSERT_FALSE(text_arg);
  EXPECT_TRUE(text_arg.error().starts_with("invalid args `arg` for command `mac_do`: "));
  EXPECT_TRUE(stubs_.calls().empty());
}

TEST_F(MacTest, FailingProgramsAnswerTheirErrorText) {
  stubs_.error("pmset", "pmset: not permitted\n");
  // The program's error output becomes the answer, without its trailing line break.
  EXPECT_EQ(call("mac_do", json{{"action", "lock"}}).error(), "pmset: not permitted");
  stubs_.error("osascript", "execution error: Not authorized to send Apple events (-1743)");
  // An error with code -1743 means that macOS refused the automation permission, so the answer
  // tells the user where to grant it instead of repeating the raw text.
  EXPECT_EQ(call("mac_do", json{{"action", "dark_on"}}).error(),
            "Allow Tidemark in System Settings \u203A Privacy & Security \u203A Automation");
  // A program that prints garbage and fails quietly: an empty error text, still a failure.
  stubs_.answer("open", "\xff\xfe\x00garbage", 2);
  auto r = call("mac_do", json{{"action", "screensaver"}});
  // The exit status decides, not the text: status 2 with nothing on the error output is still a
  // failure, and what was printed on the normal output is not taken as the error.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "");
  // A program that takes a moment: the call waits for it and answers.
  stubs_.add("pmset", "sleep 0.3");
  // value() throws if the call failed, so this line checks success as well as the null answer.
  EXPECT_EQ(call("mac_do", json{{"action", "lock"}}).value(), nullptr);
  // Missing programs (as on this machine): the system's error text.
  stubs_.missing("pmset");
  EXPECT_NE(call("mac_do", json{{"action", "lock"}}).error().find("No such file"),
            std::string::npos);
}

// The setting is written first and the Finder restarted only if that worked. Restarting it after a
// failed write would disturb the user for nothing. A failing restart is reported too.
TEST_F(MacTest, FinderWriteFailureLeavesTheFinderAlone) {
  stubs_.error("defaults", "Could not write domain");
  stubs_.add("killall");
  EXPECT_EQ(call("mac_do", json{{"action", "hidden_show"}}).error(), "Could not write domain");
  EXPECT_TRUE(stubs_.calls("killall").empty());
  stubs_.add("defaults");
  stubs_.error("killall", "No matching processes");
  EXPECT_EQ(set_finder_bool("AppleShowAllFiles", true).error(), "No matching processes");
}

TEST_F(MacTest, IconsHideSetsTheFlagEvenOnFailureAndExitRestoresOnce) {
  stubs_.error("defaults", "boom");
  stubs_.add("killall");
  // The write failed, yet the flag is set. The program cannot be sure what state the desktop is
  // in, and a set flag makes the clean-up at exit show the icons again.
  EXPECT_FALSE(call("mac_do", json{{"action", "icons_hide"}}));
  EXPECT_TRUE(desktop_icons_hidden());

  stubs_.add("defaults");
  size_t before = stubs_.calls().size();
  mac_exit_cleanup();
  mac_exit_cleanup();  // the second clean-up finds the flag cleared
  auto all = stubs_.calls();
  EXPECT_EQ(Calls(all.begin() + static_cast<long>(before), all.end()),
            (Calls{{"defaults", "write", "com.apple.finder", "CreateDesktop", "-bool", "true"},
                   {"killall", "Finder"}}));
  EXPECT_FALSE(desktop_icons_hidden());

  // Icons the user hid with other tools stay hidden.
  before = stubs_.calls().size();
  // The flag is clear, so this clean-up must not start anything; otherwise it would show icons
  // that this program never hid.
  mac_exit_cleanup();
  EXPECT_EQ(stubs_.calls().size(), before);
}

// The fallback counts only when the read itself fails. A successful read with unknown text such as
// "garbage" is false even when the fallback is true. The line break and the case of "YES" do not
// matter.
TEST_F(MacTest, FinderBoolReading) {
  struct Case {
    std::string out;
    int status;
    bool fallback, want;
  } cases[] = {
      {"YES\n", 0, false, true}, {"true", 0, false, true}, {"1", 0, false, true},
      {"0", 0, true, false},     {"no", 0, true, false},   {"garbage", 0, true, false},
      {"", 1, true, true},       {"", 1, false, false},
  };
  for (const auto& c : cases) {
    stubs_.answer("defaults", c.out, c.status);
    EXPECT_EQ(get_finder_bool("CreateDesktop", c.fallback), c.want) << c.out;
  }
  EXPECT_EQ(stubs_.calls().back(), (Call{"defaults", "read", "com.apple.finder", "CreateDesktop"}));
}

// The pid of the caffeinate stub's current run (written by the stub itself).
pid_t stub_pid(const testing::Stubs& stubs) {
  // Up to 500 times 10 ms, five seconds, for the stub to start and write its file.
  for (int i = 0; i < 500; ++i) {
    std::string text = tidemark::testing::slurp(stubs.dir() / "caffeinate.pid");
    // The final line break shows that the number is complete; without this test a half-written pid
    // could be read as a shorter, wrong one.
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Callers assert that the pid is above zero, so running out of time fails the test there.
  return -1;
}

TEST_F(MacTest, KeepAwakeArgumentsAndASingleChild) {
  std::string pidfile = (stubs_.dir() / "caffeinate.pid").string();
  // The shell writes its own pid and then exec turns it into sleep under the same pid. The number
  // in the file is thus the long-running child itself, not a shell in front of it.
  stubs_.add("caffeinate", "echo $$ > '" + pidfile + "'\nexec sleep 30");
  // With -w, caffeinate ends when the named process does, so the Mac is not kept awake after this
  // program is gone.
  std::string self = std::to_string(::getpid());
  // The argument is in minutes and -t takes seconds: 30 gives 1800, and 2.9 is cut to 2 and gives
  // 120. Zero, a negative number or no argument leaves -t out, which means no time limit. The last
  // row stops at the largest unsigned 32-bit value.
  struct Case {
    json arg;
    std::vector<std::string> tail;
  } cases[] = {
      {30, {"-t", "1800"}},         {0, {}}, {-1, {}}, {nullptr, {}}, {2.9, {"-t", "120"}},
      {1e12, {"-t", "4294967295"}},  // clamped, never wrapped around
  };
  pid_t previous = -1;
  for (const auto& c : cases) {
    // The old file must go first, or stub_pid would return the previous child's number before the
    // new one has written its own.
    std::filesystem::remove(pidfile);
    json payload = {{"action", "awake_on"}};
    if (!c.arg.is_null()) payload["arg"] = c.arg;
    ASSERT_TRUE(call("mac_do", payload));
    Call want = {"caffeinate", "-d", "-i", "-w", self};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    pid_t pid = stub_pid(stubs_);  // the stub has recorded its call by then
    ASSERT_GT(pid, 0);
    EXPECT_EQ(stubs_.calls().back(), want) << c.arg.dump();
    // Signal 0 sends nothing and only tells whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    // Starting again must end the earlier child and also reap it: a child that is dead but not
    // waited for would still answer signal 0.
    if (previous > 0) {
      EXPECT_NE(::kill(previous, 0), 0) << "the earlier child is gone";
    }
    previous = pid;
  }
  EXPECT_EQ(call("mac_state").value()["awake"], true);
  ASSERT_TRUE(call("mac_do", json{{"action", "awake_off"}}));
  // Switching off has ended and reaped the child by the time the call returns, so no waiting is
  // needed here.
  EXPECT_NE(::kill(previous, 0), 0);
  EXPECT_EQ(call("mac_state").value()["awake"], false);
}

TEST_F(MacTest, KeepAwakeThatEndsOrCannotStart) {
  stubs_.add("caffeinate");  // ends at once, as after its time limit
  ASSERT_TRUE(call("mac_do", json{{"action", "awake_on"}, {"arg", 1}}));
  // The stub has to start and end first: a generous deadline, as on a busy machine that takes a
  // while.
  bool awake = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (awake && std::chrono::steady_clock::now() < deadline) {
    // Nobody calls awake_off here. The state has to notice by itself that the child has ended, as
    // it does when the time limit runs out.
    awake = call("mac_state").value()["awake"].get<bool>();
    if (awake) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(awake);

  stubs_.missing("caffeinate");
  auto r = call("mac_do", json{{"action", "awake_on"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file"), std::string::npos);
  // A start that failed must not leave the state saying that the Mac is kept awake.
  EXPECT_EQ(call("mac_state").value()["awake"], false);
}

// The script prints volume and mute state with a comma between them. Blanks around a field and a
// plus sign are accepted, and a third field is ignored. "missing value" gives 0 without spoiling
// the mute state after it, and numbers are held to 0 to 100. Only lower-case "true" means muted,
// so "TRUE" and an absent field do not.
TEST_F(MacTest, StateReadsVolumeMuteAppearanceAndFinder) {
  struct Case {
    std::string volume_out;
    int status;
    uint64_t volume;
    bool muted;
  } cases[] = {
      {"42,true", 0, 42, true},
      {"missing value,false", 0, 0, false},
      {"missing value,true", 0, 0, true},
      {"150,false", 0, 100, false},
      {" +7 , true ,x", 0, 7, true},
      {"64", 0, 64, false},
      {"", 1, 0, false},
      {"-3,TRUE", 0, 0, false},
  };
  std::string dark_file = (stubs_.dir() / "dark").string();
  // One stub answers three reads: -g is the global appearance setting, given with blanks around it
  // to test trimming, while the Finder keys get 0 for CreateDesktop and 1 for the other. Different
  // answers show up any mix-up of the keys.
  stubs_.add("defaults",
             "case \"$2\" in -g) echo ' Dark ';; *) case \"$3\" in CreateDesktop) echo 0;; "
             "*) echo 1;; esac;; esac");
  for (const auto& c : cases) {
    stubs_.answer("osascript", c.volume_out, c.status);
    auto state = call("mac_state").value();
    // Comparing the text rather than the values also fixes the order of the keys and the form of
    // the numbers.
    EXPECT_EQ(state.dump(), json({{"awake", false},
                                  {"dark", true},
                                  {"desktopIcons", false},
                                  {"hiddenFiles", true},
                                  {"volume", c.volume},
                                  {"muted", c.muted}})
                                .dump())
        << c.volume_out;
  }
  EXPECT_EQ(stubs_.calls("osascript").back(),
            (Call{"osascript", "-e",
                  "set v to get volume settings\nreturn ((output volume of v) as string) & \",\" & "
                  "((output muted of v) as string)"}));
  // Nothing can be read: the fallbacks.
  stubs_.missing("defaults");
  stubs_.missing("osascript");
  // The fallbacks describe an untouched Mac: icons shown, hidden files not shown, light
  // appearance. One unreadable value does not make the whole command fail.
  EXPECT_EQ(
      call("mac_state").value().dump(),
      R"({"awake":false,"dark":false,"desktopIcons":true,"hiddenFiles":false,"volume":0,"muted":false})");
}

// The pane is a short name looked up in a fixed list; the caller's text itself never reaches open.
// That is why "-a" is an unknown pane and not an option, and why "Login" with a capital fails.
TEST_F(MacTest, OpenPrefPanes) {
  stubs_.add("open");
  struct Case {
    const char* pane;
    const char* address;
  } cases[] = {
      {"login", "x-apple.systempreferences:com.apple.LoginItems-Settings.extension"},
      {"automation", "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"},
      {"accessibility",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
      {"notifications", "x-apple.systempreferences:com.apple.Notifications-Settings.extension"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(call("mac_open_pref", json{{"pane", c.pane}}));
    EXPECT_EQ(stubs_.calls().back(), (Call{"open", c.address}));
  }
  size_t before = stubs_.calls().size();
  EXPECT_EQ(call("mac_open_pref", json{{"pane", "Login"}}).error(), "panel desconocido");
  EXPECT_EQ(call("mac_open_pref", json{{"pane", "-a"}}).error(), "panel desconocido");
  EXPECT_EQ(stubs_.calls().size(), before);
  stubs_.error("open", "LSOpenURLsWithRole() failed");
  EXPECT_EQ(call("mac_open_pref", json{{"pane", "login"}}).error(), "LSOpenURLsWithRole() failed");
}

TEST_F(MacTest, InfoWithAndWithoutNotch) {
  stubs_.answer("sw_vers", "14.2.1\n");
  // The geometry is kept for the whole process, so one left by another test would change the
  // answer below.
  reset_notch_for_tests();
  auto info = call("mac_info").value();
  // The test program lies in no bundle, so the bundle is null and both location answers are false.
  // Without a notch the sizes are 0.0, not null.
  EXPECT_EQ(info.dump(), json({{"mac", true},
                               {"hasNotch", false},
                               {"notchW", 0.0},
                               {"notchH", 0.0},
                               {"music", "off"},
                               {"musicDetail", ""},
                               {"inApplications", false},
                               {"fromDiskImage", false},
                               {"bundle", nullptr},
                               {"macos", "14.2.1"},
                               {"arch", "x86_64"}})
                             .dump());
  init_notch(platform::NotchGeometry{185, 32});
  stubs_.missing("sw_vers");
  // The command asks the application for the adapter through this hook, so the test can set a
  // state without running an adapter.
  app_.hooks.media_adapter_status = [](core::App&) {
    return std::optional<core::MediaAdapterStatus>({false, false, "loading"});
  };
  info = call("mac_info").value();
  EXPECT_EQ(info["music"], "starting");
  EXPECT_EQ(info["musicDetail"], "loading");
  EXPECT_EQ(info["hasNotch"], true);
  EXPECT_EQ(info["notchW"], 185.0);
  EXPECT_EQ(info["notchH"], 32.0);
  // A version that cannot be read is null, while the rest of the answer is still given.
  EXPECT_EQ(info["macos"], nullptr);
  // Leaves no notch behind for tests that run later in the same process.
  reset_notch_for_tests();
}

TEST(MacInfo, MediaAdapterStates) {
  testing::Stubs stubs;
  stubs.missing("sw_vers");
  struct Case {
    std::optional<MediaAdapterInfo> adapter;
    const char* music;
    const char* detail;
  } cases[] = {
      {std::nullopt, "off", ""},
      {MediaAdapterInfo{true, true, "perl: died"}, "fallback", "perl: died"},
      {MediaAdapterInfo{false, true, "old line"}, "ok", ""},
      {MediaAdapterInfo{false, false, "waiting"}, "starting", "waiting"},
  };
  for (const auto& c : cases) {
    auto info = mac_info(c.adapter);
    EXPECT_EQ(info["music"], c.music);
    EXPECT_EQ(info["musicDetail"], c.detail);
  }
}

// Comparing text alone would take /ApplicationsX for /Applications, so each folder name must match
// as a whole. Folders further down still count, as with /Applications/Tools.
TEST(MacInfo, InApplicationsComparesWholeComponents) {
  ::setenv("HOME", "/Users/ana", 1);
  EXPECT_TRUE(in_applications("/Applications/Tidemark.app"));
  EXPECT_TRUE(in_applications("/Applications/Tools/Tidemark.app"));
  EXPECT_TRUE(in_applications("/Users/ana/Applications/Tidemark.app"));
  EXPECT_FALSE(in_applications("/ApplicationsX/Tidemark.app"));
  EXPECT_FALSE(in_applications("/Users/anabel/Applications/Tidemark.app"));
  EXPECT_FALSE(in_applications("/Volumes/Tidemark/Tidemark.app"));
  ::unsetenv("HOME");
  // Without HOME there is no personal applications folder to compare with, so only the system-wide
  // one counts.
  EXPECT_FALSE(in_applications("/Users/ana/Applications/Tidemark.app"));
  EXPECT_TRUE(in_applications("/Applications/Tidemark.app"));
}

TEST_F(MacTest, RevealFileTakesOnlyAbsolutePaths) {
  stubs_.add("open");
  // The path is one argument and starts with a slash, so blanks and "-rf" inside the file name
  // cannot be read as options.
  ASSERT_TRUE(call("reveal_file", json{{"path", "/Users/ana/Movies/-rf clip.mp4"}}));
  // open is started without waiting, so its record may come after the answer.
  ASSERT_TRUE(stubs_.wait_calls(1));
  EXPECT_EQ(stubs_.calls(), (Calls{{"open", "-R", "/Users/ana/Movies/-rf clip.mp4"}}));
  // An absolute path cannot begin with a dash, which keeps options away from open. "~/x" is
  // refused too, since no shell is there to expand it.
  for (const char* bad : {"", "-a", "--args", "relative/file.mp4", "./x", "~/x"}) {
    EXPECT_EQ(call("reveal_file", json{{"path", bad}}).error(), "The path must be absolute") << bad;
  }
  // The length 8 keeps the zero byte in the string. Passed on as a C string, the path would end
  // there and name /tmp/a instead.
  EXPECT_FALSE(call("reveal_file", json{{"path", std::string("/tmp/a\0b", 8)}}));
  EXPECT_FALSE(call("reveal_file", json{{"path", 5}}));
  // Gives a wrongly started open time to record itself before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(stubs_.calls().size(), 1u);
  stubs_.missing("open");
  // Not waiting for open does not hide a failure to start it; that error still reaches the caller.
  EXPECT_NE(call("reveal_file", json{{"path", "/tmp"}}).error().find("No such file"),
            std::string::npos);
}

TEST_F(MacTest, BatteryStateCommand) {
  // The reading is cached, so each new stub answer needs a reset before it, or the command would
  // give the earlier result.
  reset_battery_cache();
  stubs_.missing("pmset");
  // Without a reading the answer is null, not an empty battery.
  EXPECT_EQ(call("battery_state").value(), nullptr);
  reset_battery_cache();
  stubs_.answer("pmset",
                "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t100%; charged; present: "
                "true\n");
  // The pair is whether the Mac runs on mains power and the charge in percent. Here "AC Power" and
  // "100%" give true and 100; "Battery Power" and "7%" below give false and 7.
  EXPECT_EQ(call("battery_state").value(), json::array({true, 100}));
  reset_battery_cache();
  stubs_.answer("pmset", "Now drawing from 'Battery Power'\n -InternalBattery-0\t7%; discharging");
  EXPECT_EQ(call("battery_state").value(), json::array({false, 7}));
  reset_battery_cache();
}

}  // namespace
}  // namespace tidemark::mac
