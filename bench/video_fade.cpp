// The cost of a cross-fade between two native video players in a wallpaper window: the process
// tree's CPU (this program and its web process) while one video plays, during the fade (the
// second player's start, its 600 ms fade and the first one's end 650 ms after it shows), and
// after it. Run by bench/wallpaper_cpu.sh under its X server: video_fade <clip> [width height].
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/gtk/gtk_shell.h"

using namespace tidemark;
using Clock = std::chrono::steady_clock;

namespace {

// CPU ticks of process `root` and all its descendants.
long long tree_ticks(int root) {
  // One pass over /proc records each process's parent and ticks; the sum follows afterwards,
  // because a child may be listed before its parent.
  std::map<int, int> parent;
  std::map<int, long long> ticks;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      // atoi gives 0 for names that are not numbers, such as "self", so only process folders get
      // past the check.
      int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      // A process can exit between the listing and this read; it is then left out.
      if (!std::getline(in, line)) continue;
      // The command name sits in parentheses and may itself contain spaces or ")", so parsing
      // starts after the last ")". Skipping ") " makes the next field number 3, the state.
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      std::string field;
      long long utime = 0, stime = 0;
      int ppid = 0;
      for (int i = 3; rest >> field; ++i) {
        if (i == 4) ppid = std::atoi(field.c_str());
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) {
          stime = std::atoll(field.c_str());
          break;
        }
      }
      parent[pid] = ppid;
      ticks[pid] = utime + stime;
    }
    closedir(d);
  }
  long long sum = 0;
  for (auto& [pid, t] : ticks) {
    // Climbs from each process towards the top and adds its ticks if root is met. With root 100,
    // child 200 and grandchild 300, the climb 300, 200, 100 counts the grandchild. An unknown
    // parent gives 0 and ends the climb.
    for (int p = pid; p > 0; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        sum += t;
        break;
      }
    }
  }
  return sum;
}

struct Sample {
  long long ticks;
  Clock::time_point at;
};
Sample sample() {
  return {tree_ticks(getpid()), Clock::now()};
}
// Ticks become seconds through the system's tick rate: at 100 ticks per second, 50 ticks over 2 s
// is 25%. Several busy cores can push the result above 100, and an empty interval gives 0.
double percent(const Sample& a, const Sample& b) {
  double secs = std::chrono::duration<double>(b.at - a.at).count();
  return secs > 0 ? 100.0 * (b.ticks - a.ticks) / sysconf(_SC_CLK_TCK) / secs : 0;
}

// Runs fn once from the GLib main loop. The heap copy keeps the callable alive until the timer
// fires; returning G_SOURCE_REMOVE ends the source, and GLib then calls the destroy function that
// deletes the copy.
void after(int ms, std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: video_fade <clip> [width height]\n");
    return 2;
  }
  std::string clip = argv[1];
  // Width and height count only as a pair; with just one of them given, both defaults apply.
  double w = argc > 3 ? std::atof(argv[2]) : 1920, h = argc > 3 ? std::atof(argv[3]) : 1080;
  auto made = platform::make_gtk_shell();
  if (!made) {
    std::fprintf(stderr, "video_fade: %s\n", made.error().c_str());
    return 1;
  }
  auto& shell = **made;
  platform::PageSupport support;
  // Every request gets the same empty transparent page, so the page brings no content of its own
  // into the CPU figures.
  support.serve = [](const std::string&) -> platform::PageResponse {
    return {200, "text/html", "<!doctype html><body style='background:transparent'></body>"};
  };
  shell.set_page_support(std::move(support));
  platform::Video* video = shell.video();
  std::map<uint64_t, std::function<void()>> on_ready;
  bool failed = false;
  if (video) {
    // Handlers are looked up by player id, so the steps below are driven by events from players 1
    // and 2; an id without a handler is ignored.
    video->set_listener([&](const platform::VideoEvent& e) {
      if (e.kind == platform::VideoEventKind::Failed) {
        failed = true;
        shell.exit(1);
      } else if (auto it = on_ready.find(e.id); it != on_ready.end()) {
        it->second();
      }
    });
  }
  // A player starts muted, playing and fully transparent, and the second change then fades it in
  // over 600 ms.
  platform::VideoChange start;
  start.muted = true;
  start.playing = true;
  start.opacity = 0;
  platform::VideoChange show;
  show.opacity = 1;
  show.fade_ms = 600;

  Sample s0{}, s1{}, f0{}, f1{}, a0{}, a1{};
  int code = shell.run([&] {
    platform::WindowSpec spec;
    spec.label = "wall-0";
    spec.url = "wall.html";
    spec.width = w;
    spec.height = h;
    spec.x = 0;
    spec.y = 0;
    spec.decorations = false;
    spec.focus = false;
    spec.level = platform::WindowLevel::Desktop;
    // The order matters: `video` may be null, and the short circuit tests it before either call
    // through it.
    if (!shell.create_window(spec) || !video || !video->available("wall-0") ||
        !video->open("wall-0", 1, clip, start)) {
      std::fprintf(stderr, "video_fade: no native video layer\n");
      shell.exit(1);
      return;
    }
    // These nested callbacks run after the startup callback has returned. They refer only to
    // main's locals, which live until run() ends; capturing something like `spec` by reference
    // would dangle.
    on_ready[1] = [&] {
      video->update("wall-0", 1, show);
      // Three seconds is well past the first player's own 600 ms fade-in, so s0 to s1 measures
      // plain playback.
      after(3000, [&] {
        s0 = sample();
        after(4000, [&] {
          s1 = sample();
          // The page's cross-fade: a second player, shown over 600 ms once it has its first
          // frame; the first one goes 650 ms later.
          f0 = sample();
          (void)video->open("wall-0", 2, clip, start);
        });
      });
    };
    on_ready[2] = [&] {
      video->update("wall-0", 2, show);
      after(650, [&] {
        video->close("wall-0", 1);
        // Sampled after the close call, so the interval from f0 covers opening the second player,
        // waiting for its event, and the 650 ms overlap.
        f1 = sample();
        // A second's pause keeps the work of the switch out of the last sample pair.
        after(1000, [&] {
          a0 = sample();
          after(4000, [&] {
            a1 = sample();
            shell.exit(0);
          });
        });
      });
    };
  });
  if (code != 0 || failed) return 1;
  double fade_ms = std::chrono::duration<double, std::milli>(f1.at - f0.at).count();
  std::printf(
      "cross-fade (%gx%g): one player %.1f%% of one core; during the fade %.1f%% over %.0f ms "
      "(second player's start and 650 ms with both); after it %.1f%%\n",
      w, h, percent(s0, s1), percent(f0, f1), fade_ms, percent(a0, a1));
  return 0;
}
