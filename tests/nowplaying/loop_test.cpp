// The now-playing loop's ticks: what is sent and when, the AppleScript sources, the power alerts
// and the power state, and the re-sending to a new Island page.
#include <gtest/gtest.h>

#include "core/language.h"
#include "mac/stubs.h"
#include "nowplaying/loop.h"
#include "platform/fake/fake_shell.h"
#include "support/files.h"

namespace tidemark::nowplaying {
namespace {

using mac::BatteryReading;
using mac::PowerSource;

constexpr double kNow = 1'700'000'000.0;

class LoopTest : public ::testing::Test {
 protected:
  LoopTest() : events_(shell_) {
    events_.record(true);
    adapter_->shared = std::make_shared<AdapterShared>();
    LoopDeps d;
    d.isla_on = [this] { return isla_on_; };
    d.isla_window = [this] { return window_; };
    d.resend = &resend_;
    d.usable_adapter = [this] { return use_adapter_ ? adapter_ : nullptr; };
    d.wall_now = [this] { return now_; };
    d.battery = [this] { return battery_; };
    d.alert = [this](const core::IslaAlert& a) {
      alerts_.push_back(a.icon + "|" + a.title + "|" + a.text);
    };
    d.events = &events_;
    d.slot = &slot_;
    loop_ = std::make_unique<NowPlayingLoop>(std::move(d));
  }

  void set_payload(json p) {
    std::lock_guard lock(adapter_->shared->mutex);
    adapter_->shared->state.payload = std::move(p);
  }

  // Events of one tick, as "name target payload".
  std::vector<std::string> tick() {
    events_.clear_recorded();
    loop_->tick();
    std::vector<std::string> out;
    for (const auto& e : events_.recorded())
      out.push_back(e.name + " " + e.target + " " + e.payload.dump());
    return out;
  }

  platform::FakeShell shell_;
  shell::Events events_;
  NowPlayingSlot slot_;
  std::shared_ptr<MediaAdapter> adapter_ = std::make_shared<MediaAdapter>();
  std::atomic<bool> resend_{false};
  bool isla_on_ = true;
  bool window_ = true;
  bool use_adapter_ = true;
  double now_ = kNow;
  BatteryReading battery_{PowerSource::Unknown, 0};
  std::vector<std::string> alerts_;
  std::unique_ptr<NowPlayingLoop> loop_;
};

const json kPaused = {{"title", "Song"},
                      {"artist", "Band"},
                      {"playing", false},
                      {"elapsedTimeMicros", 5'000'000},
                      {"bundleIdentifier", "io.mpv"}};
const std::string kPausedJson =
    R"({"title":"Song","artist":"Band","app":"mpv","playing":false,"position":5.0,"duration":0.0,"art":null})";

TEST_F(LoopTest, SendsOnlyWhenTheRecordChanges) {
  // Nothing plays: nothing at all is sent.
  EXPECT_TRUE(tick().empty());
  set_payload(kPaused);
  EXPECT_EQ(tick(), (std::vector<std::string>{"isla:media isla " + kPausedJson,
                                              "farrow:media * " + kPausedJson}));
  EXPECT_EQ(serialize_now_playing(slot_.get()).dump(), kPausedJson);
  EXPECT_TRUE(tick().empty());
  // Playing: the position moves every second, so every tick sends.
  json playing = kPaused;
  playing["playing"] = true;
  playing["timestampEpochMicros"] = kNow * 1e6;
  set_payload(playing);
  EXPECT_EQ(tick().size(), 2u);
  now_ += 1;
  EXPECT_EQ(tick().size(), 2u);
  EXPECT_EQ(slot_.get()->position, 6);
  EXPECT_TRUE(tick().empty());
  // Playback ends: one null, then quiet.
  set_payload(json::object());
  EXPECT_EQ(tick(), (std::vector<std::string>{"isla:media isla null", "farrow:media * null"}));
  EXPECT_TRUE(tick().empty());
  EXPECT_FALSE(slot_.get());
}

TEST_F(LoopTest, NothingWhileTheIslandIsOffOrHasNoWindow) {
  set_payload(kPaused);
  battery_ = {PowerSource::Battery, 10};
  for (auto [on, window] : {std::pair{false, true}, std::pair{true, false}}) {
    isla_on_ = on;
    window_ = window;
    EXPECT_TRUE(tick().empty());
    EXPECT_TRUE(tick().empty());
  }
  EXPECT_TRUE(alerts_.empty());
  EXPECT_FALSE(slot_.get());
}

// An Island page can outlive the setting being off (it was handed files then): the record it
// holds is the one sent before, so the first tick back on sends what plays now even when that is
// the same record, and then only changes again.
TEST_F(LoopTest, FirstTickAfterTheSettingWasOffSendsTheRecordAgain) {
  set_payload(kPaused);
  ASSERT_EQ(tick().size(), 2u);
  isla_on_ = false;
  EXPECT_TRUE(tick().empty());
  EXPECT_TRUE(tick().empty());
  isla_on_ = true;
  window_ = false;  // back on, no window yet: nothing, and the next window still gets it
  EXPECT_TRUE(tick().empty());
  window_ = true;
  EXPECT_EQ(tick(), (std::vector<std::string>{"isla:media isla " + kPausedJson,
                                              "farrow:media * " + kPausedJson}));
  EXPECT_TRUE(tick().empty());
  // Something else stopped meanwhile: the first tick back on sends the null it now is.
  isla_on_ = false;
  set_payload(json::object());
  EXPECT_TRUE(tick().empty());
  EXPECT_EQ(serialize_now_playing(slot_.get()).dump(), kPausedJson);  // kept while off
  isla_on_ = true;
  EXPECT_EQ(tick(), (std::vector<std::string>{"isla:media isla null", "farrow:media * null"}));
  EXPECT_FALSE(slot_.get());
}

TEST_F(LoopTest, ResendToANewIslandPage) {
  battery_ = {PowerSource::Battery, 80};
  EXPECT_EQ(tick(), (std::vector<std::string>{R"(isla:power isla {"ac":false,"pct":80})"}));
  EXPECT_TRUE(tick().empty());
  // The Island window was made again with nothing playing: media once more (null), and the flag
  // is cleared by then, so the power state is not sent again.
  resend_ = true;
  EXPECT_EQ(tick(), (std::vector<std::string>{"isla:media isla null", "farrow:media * null"}));
  EXPECT_FALSE(resend_);
  EXPECT_TRUE(tick().empty());

  // While something plays the record changes every tick: the flag stays set and the power state
  // goes out each tick until an unchanged record clears it.
  json playing = kPaused;
  playing["playing"] = true;
  playing["timestampEpochMicros"] = kNow * 1e6;
  set_payload(playing);
  tick();
  resend_ = true;
  now_ += 1;
  auto events = tick();
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back(), R"(isla:power isla {"ac":false,"pct":80})");
  EXPECT_TRUE(resend_);
  EXPECT_EQ(tick().size(), 2u);  // unchanged record: sent (flag), flag cleared, power not re-sent
  EXPECT_FALSE(resend_);
}

TEST_F(LoopTest, PowerAlerts) {
  struct Step {
    PowerSource state;
    uint8_t pct;
    std::vector<std::string> alerts;
    bool power_sent;
  };
  const std::string unplugged18 = "battery|Unplugged|18 % · wallpapers pause to save power";
  std::vector<Step> steps = {
      {PowerSource::Unknown, 0, {}, false},
      {PowerSource::Battery, 15, {}, true},  // first known state: no alert
      {PowerSource::Battery, 15, {"battery-low|Low battery|15 % left"}, false},
      {PowerSource::Battery, 14, {}, true},  // once per stretch on battery
      {PowerSource::Mains, 14, {"plug|Charging|14 % battery"}, true},
      {PowerSource::Mains, 50, {}, true},
      {PowerSource::Battery, 50, {"battery|Unplugged|50 % · wallpapers pause to save power"}, true},
      {PowerSource::Mains, 18, {"plug|Charging|18 % battery"}, true},
      {PowerSource::Battery, 18, {unplugged18, "battery-low|Low battery|18 % left"}, true},
      {PowerSource::Unknown, 18, {}, false},
      {PowerSource::Battery, 18, {}, true},  // after an unknown reading: no alert
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    alerts_.clear();
    battery_ = {s.state, s.pct};
    auto events = tick();
    EXPECT_EQ(alerts_, s.alerts);
    EXPECT_EQ(events.size(), s.power_sent ? 1u : 0u);
  }
}

TEST_F(LoopTest, AlertTextsFollowTheLanguage) {
  core::set_ui_language(core::Lang::Fr);
  battery_ = {PowerSource::Mains, 30};
  tick();
  battery_ = {PowerSource::Battery, 20};
  tick();
  core::set_ui_language(core::Lang::Es);
  battery_ = {PowerSource::Mains, 20};
  tick();
  core::set_ui_language(core::Lang::En);
  EXPECT_EQ(alerts_,
            (std::vector<std::string>{
                "battery|Débranché|20 % · les fonds se mettent en pause pour économiser",
                "battery-low|Batterie faible|Il reste 20 %", "plug|Cargando|20 % de batería"}));
}

// Fields joined by character 31, as the AppleScript sources answer.
std::string fields(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (!first) out += '\x1f';
    out += p;
    first = false;
  }
  return out;
}

class FallbackTest : public LoopTest {
 protected:
  FallbackTest() {
    use_adapter_ = false;
    write("spotify", fields({""}));
    write("music", fields({""}));
    stubs_.add("osascript",
               "case \"$2\" in *Spotify*) f=spotify;; *) f=music;; esac\n"
               "[ -f '" +
                   dir() + "/'$f'-fail' ] && exit 1\ncat '" + dir() + "/'$f");
    stubs_.add("pgrep", "[ -f '" + dir() + "/running-'$2 ] && exit 0\nexit 1");
  }
  std::string dir() { return stubs_.dir().string(); }
  void write(const std::string& name, const std::string& text) {
    test_support::write_file(stubs_.dir() / name, text);
  }
  void running(const std::string& app) { write("running-" + app, ""); }
  std::optional<NowPlaying> sent() {
    tick();
    return slot_.get();
  }
  tidemark::testing::Stubs stubs_;
};

TEST_F(FallbackTest, MusicPlayingWinsOverSpotifyPaused) {
  running("Spotify");
  running("Music");
  write("spotify", fields({"paused", "Sp", "A", "1", "1000", "https://x/y.jpg"}));
  write("music", fields({"playing", "Mu", "B", "2,5", "9"}));
  EXPECT_EQ(sent()->title, "Mu");
  // Both paused: Spotify's record.
  write("music", fields({"paused", "Mu", "B", "2", "9"}));
  tick();  // odd tick: no query
  EXPECT_EQ(sent()->title, "Sp");
  EXPECT_EQ(slot_.get()->art, "https://x/y.jpg");
}

TEST_F(FallbackTest, OddTicksMoveThePositionWithoutAsking) {
  running("Spotify");
  write("spotify", fields({"playing", "Sp", "A", "9,9", "10000", ""}));
  EXPECT_EQ(sent()->position, 9);
  size_t asked = stubs_.calls("osascript").size();
  EXPECT_EQ(sent()->position, 10);
  EXPECT_EQ(stubs_.calls("osascript").size(), asked);
  EXPECT_EQ(sent()->position, 9);  // asked again
  EXPECT_EQ(sent()->position, 10);
  write("spotify", fields({"playing", "Sp", "A", "10", "10000", ""}));
  EXPECT_EQ(sent()->position, 10);
  EXPECT_EQ(sent()->position, 11);  // past the duration until the next answer
}

TEST_F(FallbackTest, NothingRunsOrNothingAnswers) {
  EXPECT_TRUE(tick().empty());
  EXPECT_TRUE(stubs_.calls("osascript").empty());
  running("Music");
  write("music-fail", "");
  EXPECT_TRUE(tick().empty());
  EXPECT_TRUE(tick().empty());
  EXPECT_FALSE(slot_.get());
}

// Without osascript nothing can answer, so the players are not looked for at all (each look
// starts a program every other second).
TEST_F(FallbackTest, WithoutOsascriptNothingIsLookedFor) {
  running("Spotify");
  write("spotify", fields({"playing", "Sp", "A", "1", "1000", ""}));
  EXPECT_EQ(sent()->title, "Sp");
  stubs_.missing("osascript");
  tick();
  EXPECT_FALSE(sent());
  EXPECT_FALSE(sent());
  size_t looks = stubs_.calls("pgrep").size();
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(stubs_.calls("pgrep").size(), looks);
  EXPECT_FALSE(slot_.get());
}

TEST_F(FallbackTest, AdapterWinsOnceUsable) {
  running("Spotify");
  write("spotify", fields({"playing", "Sp", "A", "1", "1000", ""}));
  EXPECT_EQ(sent()->app, "Spotify");
  use_adapter_ = true;
  set_payload(kPaused);
  EXPECT_EQ(sent()->app, "mpv");
}

}  // namespace
}  // namespace tidemark::nowplaying
