// The commands as a page calls them: media_control through the adapter or AppleScript,
// open_music, media_now, and the adapter's status in mac_info.
#include "core/dispatcher.h"
#include "core/language.h"
#include "mac/install.h"
#include "mac/stubs.h"
#include "nowplaying/install.h"
#include "np_fixture.h"
#include "platform/fake/fake_shell.h"
#include "support/app_fixture.h"

namespace tidemark::nowplaying::testing {
namespace {

using tidemark::testing::Call;
using tidemark::testing::Stubs;

// Calls the page commands by name through the dispatcher and checks both the answer and the
// programs started on the way. install() comes before the first call() and decides whether an
// adapter can be set up; osascript_answers() and running() then shape what the players seem to do.
// With a usable adapter the evidence is the scenario's sends file, without one it is the recorded
// osascript calls. Tests change the UI language freely, since the destructor puts it back.
class ControlsTest : public AdapterTest {
 protected:
  ~ControlsTest() override {
    // Drained first, so that no command is still at work during the rest. The adapter here lives
    // in rt_ and service_ stays empty, so shut_down() only opens the sleeper, which frees a reader
    // held in a pause.
    program_.runtime_.drain();
    shut_down();
    core::set_ui_language(core::Lang::En);
  }

  // Installs the commands over an adapter environment (perl missing: no adapter).
  void install(bool adapter) {
    if (!adapter) stubs_.missing("/usr/bin/perl");
    mac::install(program_.app_);
    rt_ = install_with(program_.app_, env());
  }

  Result<json> call(const std::string& name, json args = json::object()) {
    // Shared because a promise can only be moved, while the callback that captures it may have to
    // be copied.
    auto p = std::make_shared<std::promise<Result<json>>>();
    auto f = p->get_future();
    EXPECT_TRUE(program_.dispatcher_.invoke(name, std::move(args), {"isla"},
                                            [p](Result<json> r) { p->set_value(std::move(r)); }));
    return f.get();
  }

  void osascript_answers(const std::string& spotify, const std::string& music) {
    write_file(stubs_.dir() / "sp", spotify);
    write_file(stubs_.dir() / "mu", music);
    std::string d = stubs_.dir().string();
    // "$2" is the script text. The branch for commands must stand first: tell application
    // "Spotify" to next track also matches *Spotify* and would be taken for a query. On a Spotify
    // query an empty file gives exit 1, a player that does not answer; Music's file is printed
    // whatever it holds.
    stubs_.add("osascript",
               "case \"$2\" in\n"
               "  *'\" to '*) exit 0;;\n"
               "  *Spotify*) [ -s '" +
                   d + "/sp' ] || exit 1; cat '" + d +
                   "/sp';;\n"
                   "  *) cat '" +
                   d +
                   "/mu';;\n"
                   "esac");
  }
  void running(const std::vector<const char*>& apps) {
    // For {"Music"} this builds: case "$2" in Music) exit 0;; esac, then exit 1. An empty list
    // leaves a case without branches, so every look finds nothing.
    std::string body = "case \"$2\" in";
    for (auto a : apps) body += std::string(" ") + a + ") exit 0;;";
    body += " esac\nexit 1";
    stubs_.add("pgrep", body);
  }
  // The one-line scripts sent to a player.
  std::vector<std::string> sent_scripts() {
    std::vector<std::string> out;
    for (const auto& c : stubs_.calls("osascript")) {
      // The same mark the osascript stub uses for commands; queries for the current track are left
      // out.
      if (c.size() == 3 && c[2].find("\" to ") != std::string::npos) out.push_back(c[2]);
    }
    return out;
  }

  Stubs stubs_;
  test_support::FakeApp<> program_;
  std::shared_ptr<NowPlayingRuntime> rt_;
};

TEST_F(ControlsTest, ThroughTheUsableAdapter) {
  run_file("default", "out {\"type\":\"data\",\"payload\":{\"title\":\"x\"}}\nsleep 30\n");
  install(true);
  // A command sent before the adapter is usable could go to AppleScript and spoil the check that
  // osascript was not called.
  ASSERT_TRUE(eventually([&] { return rt_->adapter.usable() != nullptr; }));
  std::string fw = (folder() / "MediaRemoteAdapter.framework").string();
  EXPECT_EQ(call("media_control", {{"action", "toggle"}}), json(nullptr));
  EXPECT_EQ(call("media_control", {{"action", "next"}}), json(nullptr));
  EXPECT_EQ(call("media_control", {{"action", "prev"}}), json(nullptr));
  EXPECT_EQ(call("media_control", {{"action", "stop"}}), fail("acción desconocida"));
  // Toggle is 2, next 4 and prev 5. The refused "stop" leaves no line, so it was turned down
  // before anything was sent.
  EXPECT_EQ(read_file(scenario_ / "sends"), fw + " 2\n" + fw + " 4\n" + fw + " 5\n");
  write_file(scenario_ / "send-status", "1");
  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(call("media_control", {{"action", "toggle"}}),
            fail("Impossible de contrôler la musique"));
  EXPECT_TRUE(stubs_.calls("osascript").empty());  // never falls back
  EXPECT_EQ(call("mac_info")->at("music"), "ok");
}

TEST_F(ControlsTest, WithoutAdapterTheScriptGoesToTheRightPlayer) {
  install(false);
  struct Case {
    const char* name;
    std::vector<const char*> running;  // owns its list: the cases outlive their initializer
    std::string spotify;               // empty: not answering
    const char* action;
    Result<json> answer;
    std::vector<std::string> scripts;
  };
  // The literal is split after \x1f because a hex escape takes in every hex digit that follows:
  // "\x1fa" would be read as one escape.
  const std::string sp_paused =
      "paused\x1fS\x1f"
      "a\x1f"
      "1\x1f"
      "1000\x1f";
  const std::string sp_playing =
      "playing\x1fS\x1f"
      "a\x1f"
      "1\x1f"
      "1000\x1f";
  // Music gets the command when it runs and Spotify is not playing; otherwise a running Spotify
  // gets it, even paused or silent. The player is looked for before the action is checked, so
  // "stop" answers "Nothing is playing" when nothing runs and the unknown action only when Music
  // does.
  std::vector<Case> cases = {
      {"spotify paused, music runs",
       {"Spotify", "Music"},
       sp_paused,
       "toggle",
       json(nullptr),
       {"tell application \"Music\" to playpause"}},
      {"spotify playing",
       {"Spotify", "Music"},
       sp_playing,
       "next",
       json(nullptr),
       {"tell application \"Spotify\" to next track"}},
      {"spotify not answering, no music",
       {"Spotify"},
       "",
       "toggle",
       json(nullptr),
       {"tell application \"Spotify\" to playpause"}},
      {"spotify paused alone",
       {"Spotify"},
       sp_paused,
       "prev",
       json(nullptr),
       {"tell application \"Spotify\" to previous track"}},
      {"music alone, prev",
       {"Music"},
       "",
       "prev",
       json(nullptr),
       {"tell application \"Music\" to previous track"}},
      {"nothing runs", {}, "", "toggle", fail("Nothing is playing"), {}},
      {"nothing runs, unknown action", {}, "", "stop", fail("Nothing is playing"), {}},
      {"music runs, unknown action", {"Music"}, "", "stop", fail("acción desconocida"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    running(c.running);
    osascript_answers(c.spotify, "");
    EXPECT_EQ(call("media_control", {{"action", c.action}}), c.answer);
    EXPECT_EQ(sent_scripts(), c.scripts);
    // Empties the call log, or sent_scripts() would also return the scripts of earlier cases.
    std::filesystem::remove(stubs_.dir() / "calls");
  }
  // A failing script answers the failure text, in the language.
  running({"Music"});
  stubs_.error("osascript", "boom");
  core::set_ui_language(core::Lang::Es);
  EXPECT_EQ(call("media_control", {{"action", "toggle"}}), fail("No se pudo controlar la música"));
  running({});
  EXPECT_EQ(call("media_control", {{"action", "toggle"}}), fail("No hay nada sonando"));
  EXPECT_EQ(call("mac_info")->at("music"), "off");
}

TEST_F(ControlsTest, OpenMusic) {
  install(false);
  stubs_.add("open");
  EXPECT_EQ(call("open_music", {{"app", "spotify"}}), json(nullptr));
  EXPECT_EQ(stubs_.calls("open"), (std::vector<Call>{{"open", "-a", "Spotify"}}));
  std::filesystem::remove(stubs_.dir() / "calls");

  // Not installed: the web player, not waited for.
  stubs_.add("open", "[ \"$1\" = -a ] && exit 1\nexit 0");
  EXPECT_EQ(call("open_music", {{"app", "apple"}}), json(nullptr));
  // The answer does not wait for the web player, so the second call may be logged only after
  // call() returns.
  ASSERT_TRUE(stubs_.wait_calls(2));
  EXPECT_EQ(stubs_.calls("open"),
            (std::vector<Call>{{"open", "-a", "Music"}, {"open", "https://music.apple.com"}}));

  core::set_ui_language(core::Lang::Fr);
  EXPECT_EQ(call("open_music", {{"app", "tidal"}}), fail("app desconocida"));
  // An open that runs and fails leads to the web player above; one that cannot start is answered
  // with its own error.
  stubs_.missing("open");
  EXPECT_EQ(call("open_music", {{"app", "spotify"}}),
            fail("No such file or directory (os error 2)"));
}

TEST_F(ControlsTest, MediaNowAnswersTheLastRecordSent) {
  install(false);
  EXPECT_EQ(call("media_now"), json(nullptr));
  rt_->slot.set(NowPlaying{"T", "A", "mpv", true, 1, 2, std::nullopt});
  // Compares the text, not the parsed value, which also fixes the field order, 1 written as 1.0,
  // and a missing art as null.
  EXPECT_EQ(call("media_now")->dump(),
            R"({"title":"T","artist":"A","app":"mpv","playing":true,"position":1.0,)"
            R"("duration":2.0,"art":null})");
}

TEST_F(ControlsTest, MacInfoReportsAFailingAdapter) {
  run_file("default", "err no session bus\nexit 1\n");
  install(true);
  EXPECT_EQ(call("mac_info")->at("music"), "starting");  // the first reading sets it up
  // Pause one is held until here, so "starting" above cannot yet have become "fallback". Two
  // pauses let go bring the third quick end, which marks the adapter as failed.
  sleeper_->allow(2);
  ASSERT_TRUE(sleeper_->wait_pauses(3));
  auto info = call("mac_info");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->at("music"), "fallback");
  EXPECT_EQ(info->at("musicDetail"), "no session bus");
}

}  // namespace
}  // namespace tidemark::nowplaying::testing
