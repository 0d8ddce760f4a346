// Now playing: the cover conversion of a 3000 x 3000 JPEG (time per conversion, and that a track
// converts once however many ticks), and the CPU of the now-playing work while a track plays:
// the loop and the adapter's reader in this process plus the adapter's processes (perl and
// playerctl), over 60 s (NP_BENCH_SECONDS), with the player (mpv) measured beside it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "core/process.h"
#include "core/run_capture.h"
#include "nowplaying/adapter.h"
#include "nowplaying/artwork.h"
#include "nowplaying/loop.h"
#include "platform/fake/fake_shell.h"

using namespace tidemark;
using namespace tidemark::nowplaying;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Prints two sets of figures: the time to turn a large cover into a data URL, and the CPU share of
// following a playing track. The second starts a private session bus, makes a test track, starts
// the adapter and the player, and calls the loop's tick by hand once a second. CPU use is read
// before and after that stretch, from /proc for the other processes and from getrusage for this
// one, and the difference is divided by the time that passed. Where a needed program or step is
// missing, that part prints why and is skipped.
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// CPU seconds (user + system) of a process from /proc; 0 when it is gone.
double proc_cpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  // The process name stands in brackets and may itself hold spaces or brackets, so the fields are
  // counted from the last closing one.
  auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string f;
  std::vector<std::string> fields;
  while (rest >> f) fields.push_back(f);
  // The list starts at the state, the third field of stat, so indexes 11 and 12 are fields 14 and
  // 15: user and system time in clock ticks. At 100 ticks a second, 250 ticks are 2.5 s.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// The children of `pid` (from /proc).
std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> out;
  for (auto& e : fs::directory_iterator("/proc")) {
    // Entries that are not processes, such as "meminfo", give 0 and are skipped.
    pid_t p = std::atoi(e.path().filename().c_str());
    if (p <= 0) continue;
    std::ifstream in(e.path() / "stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    auto close = s.rfind(')');
    // A process may end between the listing and this read, which leaves the text empty.
    if (close == std::string::npos) continue;
    std::istringstream rest(s.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    // The parent's id follows the state directly. Only direct children match; grandchildren are
    // not followed.
    rest >> state >> ppid;
    if (ppid == pid) out.push_back(p);
  }
  return out;
}

// Covers all threads of this process, so the adapter's reader thread is counted along with the
// loop.
double self_cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

bool have(const char* program) {
  // command -v is built into the shell, so it has to run through sh; its exit code is 0 when the
  // program is found.
  auto r = core::run_process("sh", {"-c", std::string("command -v ") + program});
  return r && r->exit_code == 0;
}

void artwork_bench(const fs::path& dir) {
  // Coordinates run up to 2999, and 2999 / 12 is about 249.9, so the values fit in a byte.
  auto img = (vips::VImage::xyz(3000, 3000) / 12).cast(VIPS_FORMAT_UCHAR);
  img = img.bandjoin({img.rot90(), img.flip(VIPS_DIRECTION_HORIZONTAL)});
  void* buf = nullptr;
  size_t len = 0;
  img.write_to_buffer(".jpg", &buf, &len, vips::VImage::option()->set("Q", 90));
  // The text is made from a copy of the JPEG, so the buffer that vips allocated can be freed right
  // after.
  std::string b64 = encode_base64(std::string(static_cast<char*>(buf), len));
  g_free(buf);
  (void)dir;

  std::vector<double> times;
  for (int i = 0; i < 9; ++i) {
    auto t = Clock::now();
    auto url = artwork_data_url(b64);
    times.push_back(ms_since(t));
    if (!url) {
      std::printf("artwork: conversion failed\n");
      return;
    }
  }
  // Sorting puts the smallest time first, the largest last and the median of the nine at index 4.
  std::sort(times.begin(), times.end());
  std::printf(
      "artwork 3000x3000 JPEG (%zu KiB) -> 200x200: median %.1f ms, min %.1f ms, max %.1f ms\n",
      len / 1024, times[times.size() / 2], times.front(), times.back());

  // One track, 600 ticks: the cover is converted once.
  int conversions = 0;
  MediaAdapterState state;
  state.payload = {{"title", "T"}, {"artist", "A"}, {"playing", true}, {"artworkData", b64}};
  // Wraps the real conversion to count how often it is asked for.
  ArtConverter convert = [&](std::string_view data) {
    ++conversions;
    return artwork_data_url(data);
  };
  auto t = Clock::now();
  // The clock moves on by one second per tick while the track and its cover stay the same, so the
  // count shows whether the cover's result is reused.
  for (int i = 0; i < 600; ++i) (void)record_from_adapter(state, 1.7e9 + i, convert);
  std::printf("artwork: 600 ticks of one track -> %d conversion(s), %.2f ms in all\n", conversions,
              ms_since(t));
}

void cpu_bench(const fs::path& dir, int seconds) {
  // Checked before anything is started, so leaving here needs no clean-up.
  for (const char* p : {"mpv", "playerctl", "dbus-daemon", "ffmpeg"}) {
    if (!have(p)) {
      std::printf("cpu: skipped (%s is not installed)\n", p);
      return;
    }
  }
  // With --fork the command returns once the bus is up, having printed the address on the first
  // line and the process id on the second. The id is kept because the bus lives on and has to be
  // ended by signal.
  auto bus = core::run_process("dbus-daemon",
                               {"--session", "--fork", "--print-address=1", "--print-pid=1"});
  if (!bus || bus->exit_code != 0) {
    std::printf("cpu: skipped (no session bus)\n");
    return;
  }
  std::istringstream lines(bus->out);
  std::string address;
  pid_t bus_pid = 0;
  std::getline(lines, address);
  lines >> bus_pid;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // The tone lasts 30 s longer than the measured time (90 s for 60), to allow for the wait before
  // measuring starts.
  fs::path track = dir / "track.ogg";
  (void)core::run_process(
      "ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "sine=frequency=440:duration=" + std::to_string(seconds + 30), "-metadata",
                 "title=Bench Tune", "-metadata", "artist=Tidemark", track.string()});
  (void)core::run_process(
      "ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=teal:s=600x600",
                 "-frames:v", "1", (dir / "cover.jpg").string()});

  auto env = AdapterEnv::system();
  std::string home = dir.string();
  // Gives the adapter the scratch folder as its home instead of the user's.
  env.home = [home]() -> std::optional<std::string> { return home; };
  MediaAdapterService service(std::move(env));
  platform::FakeShell shell;
  shell::Events events(shell);
  events.record(true);
  NowPlayingSlot slot;
  std::atomic<bool> resend{false};
  // The loop keeps pointers to resend, events and slot and a reference to service, so all four are
  // declared before it and outlive it.
  LoopDeps d;
  d.isla_on = [] { return true; };
  d.isla_window = [] { return true; };
  d.resend = &resend;
  d.usable_adapter = [&] { return service.usable(); };
  d.wall_now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // An empty battery reading and an alert that does nothing keep other work out of the CPU figure.
  d.battery = [] { return mac::BatteryReading{}; };
  d.alert = [](const core::IslaAlert&) {};
  d.events = &events;
  d.slot = &slot;
  d.convert = [](std::string_view b64) { return artwork_data_url(b64); };
  NowPlayingLoop loop(std::move(d));

  auto adapter = service.handle();
  // The null audio output needs no sound device. The mpris script puts the player on the session
  // bus, where playerctl can find it.
  auto player = core::ChildProcess::start("mpv",
                                          {"--ao=null", "--no-video", "--no-config",
                                           "--script=/etc/mpv/scripts/mpris.so", track.string()},
                                          core::Streams::Null);
  if (!adapter || !player) {
    std::printf("cpu: skipped (adapter or player did not start)\n");
    ::kill(bus_pid, SIGTERM);
    return;
  }
  // Wait until the record shows the track, then measure.
  for (int i = 0; i < 30 && !(slot.get() && slot.get()->playing); ++i) {
    loop.tick();
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (!slot.get()) {
    std::printf("cpu: skipped (the track never showed)\n");
    ::kill(bus_pid, SIGTERM);
    return;
  }
  auto adapter_pids = [&] {
    std::vector<pid_t> out;
    std::optional<uint32_t> pid;
    {
      // The reader thread shares this state, so the id is copied under the lock. The slower walk
      // through /proc happens after the lock is released.
      std::lock_guard lock(adapter->shared->mutex);
      pid = adapter->shared->state.pid;
    }
    if (pid) {
      out.push_back(static_cast<pid_t>(*pid));
      for (pid_t c : children(static_cast<pid_t>(*pid))) out.push_back(c);
    }
    return out;
  };
  // Taken once, so the sums before and after cover the same processes.
  auto pids = adapter_pids();
  auto sum = [&](const std::vector<pid_t>& ps) {
    double s = 0;
    for (pid_t p : ps) s += proc_cpu(p);
    return s;
  };
  double a0 = sum(pids), s0 = self_cpu(), m0 = proc_cpu(player->pid());
  // Drops what was sent during the wait, so the count belongs to the measured stretch.
  events.clear_recorded();
  auto t0 = Clock::now();
  int ticks = 0;
  while (ms_since(t0) < seconds * 1000.0) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    loop.tick();
    ++ticks;
  }
  // The last sleep can run past the planned end, so the shares are worked out from the time that
  // really passed.
  double wall = ms_since(t0) / 1000;
  double a1 = sum(pids), s1 = self_cpu(), m1 = proc_cpu(player->pid());
  size_t sends = 0;
  for (const auto& e : events.recorded()) sends += e.name == "isla:media";
  // Shares are of one core: 0.3 s of CPU time over 60 s is 0.5 %.
  std::printf(
      "cpu over %.0f s while a track plays: now playing in-process %.3f %%, adapter (perl + "
      "playerctl) %.3f %%, together %.3f %% of one core; player (mpv) %.3f %%\n",
      wall, 100 * (s1 - s0) / wall, 100 * (a1 - a0) / wall, 100 * ((s1 - s0) + (a1 - a0)) / wall,
      100 * (m1 - m0) / wall);
  std::printf("cpu: %d ticks, %zu records sent (the position moves each second)\n", ticks, sends);
  // Paused: nothing more is sent.
  (void)adapter->send(2);
  // Three ticks give the pause time to arrive. Their events are then cleared, so a last update
  // about the change itself is not counted.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    loop.tick();
  }
  events.clear_recorded();
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    loop.tick();
  }
  std::printf("cpu: paused, 5 ticks -> %zu records sent\n", events.recorded().size());
  service.stop();
  for (pid_t p : pids) ::kill(p, SIGTERM);  // the stop's kill program; make sure in any case
  ::kill(bus_pid, SIGTERM);
}

}  // namespace

int main() {
  // vips has to be initialised before the first image operation in artwork_bench.
  if (VIPS_INIT("nowplaying_bench") != 0) return 1;
  std::string pattern = (fs::temp_directory_path() / "tidemark-np-bench-XXXXXX").string();
  fs::path dir = ::mkdtemp(pattern.data());
  artwork_bench(dir);
  int seconds = 60;
  // At least 5 seconds: "20" gives 20, while "2" and text that is not a number (atoi gives 0) both
  // give 5.
  if (const char* s = std::getenv("NP_BENCH_SECONDS")) seconds = std::max(5, std::atoi(s));
  cpu_bench(dir, seconds);
  std::error_code ec;
  fs::remove_all(dir, ec);
  // _Exit does not flush stdio, so without this, figures still buffered for a pipe or file would
  // be lost.
  std::fflush(stdout);
  std::_Exit(0);  // the adapter's reader thread runs on; nothing to wait for
}
