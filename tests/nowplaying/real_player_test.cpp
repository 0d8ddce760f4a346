// The shipped adapter against a real player: mpv (with its MPRIS plug-in) on a private D-Bus
// session plays two tagged files with a cover; the loop's record follows it and the media
// commands reach it through playerctl. Skipped when mpv, playerctl or dbus-daemon is missing.
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "core/process.h"
#include "core/run_capture.h"
#include "nowplaying/artwork.h"
#include "nowplaying/controls.h"
#include "nowplaying/loop.h"
#include "np_fixture.h"
#include "platform/fake/fake_shell.h"

namespace tidemark::nowplaying::testing {
namespace {

using namespace std::chrono_literals;

// Asks the shell, because command -v is built into it. The name goes into the command text
// unquoted, so callers pass plain words. A shell that cannot be started counts as "not installed".
bool have(const char* program) {
  auto r = core::run_process("sh", {"-c", std::string("command -v ") + program});
  return r && r->exit_code == 0;
}

class RealPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"mpv", "playerctl", "dbus-daemon", "ffmpeg"}) {
      // GTEST_SKIP returns from SetUp at once, but TearDown still runs, so it has to cope with
      // null pointers and a bus_pid_ of -1. ffmpeg is on the list because it makes the tracks and
      // the cover.
      if (!have(p)) GTEST_SKIP() << p << " is not installed";
    }
    // A private session bus.
    auto bus = core::run_process("dbus-daemon",
                                 {"--session", "--fork", "--print-address=1", "--print-pid=1"});
    ASSERT_TRUE(bus && bus->exit_code == 0);
    // Both print options write to descriptor 1: the address comes on the first line, the process
    // id on the second.
    std::istringstream lines(bus->out);
    std::string address;
    std::getline(lines, address);
    lines >> bus_pid_;
    // A failed read leaves 0 or -1 here, and kill() would take either as a whole group of
    // processes.
    ASSERT_GT(bus_pid_, 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // Two tagged tracks and a cover next to them.
    music_ = dir_.path() / "music";
    fs::create_directories(music_);
    // The tags and the 60 s length given here are the values the test later expects in the record.
    for (auto [file, title] :
         {std::pair{"a.ogg", "Tide Song"}, std::pair{"b.ogg", "Second Wave"}}) {
      auto r = core::run_process(
          "ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=60", "-metadata", std::string("title=") + title,
                     "-metadata", "artist=The Marks", (music_ / file).string()});
      ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
    }
    auto r = core::run_process(
        "ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=teal:s=300x300",
                   "-frames:v", "1", (music_ / "cover.jpg").string()});
    ASSERT_TRUE(r && r->exit_code == 0);

    auto env = AdapterEnv::system();
    std::string home = dir_.path().string();
    // The adapter sees the temporary directory as its home. The lambda holds its own copy of the
    // path.
    env.home = [home]() -> std::optional<std::string> { return home; };
    service_ = std::make_unique<MediaAdapterService>(std::move(env));

    // Recording is on before the first tick, since the test compares the last recorded event with
    // the slot.
    events_.record(true);
    LoopDeps d;
    d.isla_on = [] { return true; };
    d.isla_window = [] { return true; };
    d.resend = &resend_;
    d.usable_adapter = [this] { return service_->usable(); };
    d.wall_now = [] {
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    d.battery = [] { return mac::BatteryReading{}; };
    d.alert = [](const core::IslaAlert&) {};
    d.events = &events_;
    d.slot = &slot_;
    d.convert = [](std::string_view b64) { return artwork_data_url(b64); };
    loop_ = std::make_unique<NowPlayingLoop>(std::move(d));
  }

  void TearDown() override {
    // The player ends first, then the adapter, and the bus last, so neither is still running when
    // its bus goes away.
    player_.reset();
    service_.reset();
    if (bus_pid_ > 1) ::kill(bus_pid_, SIGTERM);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  void start_player() {
    auto p = core::ChildProcess::start("mpv",
                                       {"--ao=null", "--no-video", "--no-config", "--idle=no",
                                        "--script=/etc/mpv/scripts/mpris.so",
                                        (music_ / "a.ogg").string(), (music_ / "b.ogg").string()},
                                       core::Streams::Null);
    // A failed assertion leaves just this helper: player_ stays null and the test then fails while
    // waiting for a record.
    ASSERT_TRUE(p) << p.error();
    player_ = std::make_unique<core::ChildProcess>(std::move(*p));
  }

  // Ticks about once a second until `cond` holds for the last record sent.
  template <typename F>
  bool until_record(F cond, int seconds = 30) {
    // Two tries a second, so the default of 30 makes 60 ticks, plus the time the ticks themselves
    // take. An empty slot is one more failed try, so this cannot be used to wait for the record to
    // disappear.
    for (int i = 0; i < seconds * 2; ++i) {
      loop_->tick();
      auto r = slot_.get();
      if (r && cond(*r)) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  std::string player_status() {
    auto r = core::run_process("playerctl", {"status"});
    return r ? core::trim_text(r->out) : "";
  }

  // Members are destroyed in reverse order: the loop goes before the slot, the events and the flag
  // it points to, and the directory goes last.
  TempDir dir_{"tidemark-np-real"};
  fs::path music_;
  pid_t bus_pid_ = -1;
  platform::FakeShell shell_;
  shell::Events events_{shell_};
  NowPlayingSlot slot_;
  std::atomic<bool> resend_{false};
  std::unique_ptr<MediaAdapterService> service_;
  std::unique_ptr<NowPlayingLoop> loop_;
  std::unique_ptr<core::ChildProcess> player_;
};

TEST_F(RealPlayerTest, FollowsMpvAndControlsIt) {
  ASSERT_TRUE(service_->handle());
  start_player();
  ASSERT_TRUE(until_record([](const NowPlaying& r) { return r.title == "Tide Song"; }))
      << "no record; adapter error: " << [&] {
           // Runs just when the assertion fails, as gtest evaluates the streamed text in that
           // branch. The state is shared with the adapter, hence the lock.
           auto h = service_->handle();
           std::lock_guard lock(h->shared->mutex);
           return h->shared->state.last_error;
         }();
  auto r = *slot_.get();
  EXPECT_EQ(r.artist, "The Marks");
  EXPECT_EQ(r.app, "mpv");
  EXPECT_TRUE(r.playing);
  EXPECT_EQ(r.duration, 60);
  ASSERT_TRUE(r.art);
  EXPECT_TRUE(r.art->starts_with("data:image/jpeg;base64,"));
  double first = r.position;
  // Playback has to carry the position on by two seconds; a record that stood still would run out
  // of tries.
  EXPECT_TRUE(until_record([&](const NowPlaying& x) { return x.position >= first + 2; }));
  // The same record as the events carry.
  auto recorded = events_.recorded();
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.back().name, "farrow:media");
  // No tick happens between the last until_record() and this line, so the slot still holds what
  // the last event carried.
  EXPECT_EQ(recorded.back().payload, serialize_now_playing(slot_.get()));

  EXPECT_EQ(media_control(*service_, "toggle"), json(nullptr));
  // playerctl asks the player directly, so the command's effect is checked apart from the record,
  // which follows in the next line.
  EXPECT_TRUE(eventually([&] { return player_status() == "Paused"; }, 10s));
  EXPECT_TRUE(until_record([](const NowPlaying& x) { return !x.playing; }));

  EXPECT_EQ(media_control(*service_, "next"), json(nullptr));
  EXPECT_TRUE(until_record([](const NowPlaying& x) { return x.title == "Second Wave"; }));

  // The player goes away mid-track: the record becomes absent.
  player_.reset();
  // At most 20 ticks, about 10 s, ending as soon as the slot is empty.
  for (int i = 0; i < 20 && slot_.get(); ++i) {
    loop_->tick();
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_FALSE(slot_.get());
}

TEST_F(RealPlayerTest, NoSessionBusMakesQuickRunsAndTheFallback) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  auto env = AdapterEnv::system();
  std::string home = dir_.path().string();
  env.home = [home]() -> std::optional<std::string> { return home; };
  std::vector<std::chrono::seconds> pauses;
  std::mutex m;
  std::condition_variable cv;
  bool closing = false;
  // Stands in for the adapter's pauses. The first two return at once, so the retries cost no real
  // time; the third blocks until closing is set, which holds the adapter still while the test
  // looks at its state.
  env.sleep = [&](std::chrono::seconds s) {
    std::unique_lock lock(m);
    pauses.push_back(s);
    cv.notify_all();
    cv.wait(lock, [&] { return closing || pauses.size() < 3; });
  };
  service_ = std::make_unique<MediaAdapterService>(std::move(env));
  ASSERT_TRUE(service_->handle());
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return pauses.size() >= 3; }));
  }
  // The third pause is the long one, and by then the adapter no longer counts as usable.
  EXPECT_EQ(pauses.back(), 120s);
  EXPECT_FALSE(service_->usable());
  {
    auto h = service_->handle();
    std::lock_guard lock(h->shared->mutex);
    EXPECT_TRUE(h->shared->state.failed);
    EXPECT_FALSE(h->shared->state.last_error.empty());
  }
  {
    auto h = service_->handle();
    std::lock_guard lock(h->shared->mutex);
    // Stop is set before the sleeper is released. The other way round it could wake, find no stop
    // and begin another run.
    h->shared->state.stop = true;
  }
  {
    std::lock_guard lock(m);
    // Changed under the mutex, so the sleeper cannot miss the notification between testing its
    // condition and waiting.
    closing = true;
  }
  cv.notify_all();
  // Reset while m, cv and pauses still exist, because env.sleep refers to them.
  service_.reset();
}

}  // namespace
}  // namespace tidemark::nowplaying::testing
