// native_thumb of a 1080p H.264 clip (command called as a page calls it, to its answer) beside
// the same ffmpeg frame grab run by hand, alternating in the same run: medians and their ratio.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "core/app.h"
#include "core/language.h"
#include "core/process.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"
#include "wallpaper/builtin_scenes.h"
#include "wallpaper/install.h"

namespace fs = std::filesystem;
using namespace tidemark;
using Clock = std::chrono::steady_clock;

namespace {

// Encodes a ten-second test clip, registers it as a library item in an app built on the fake
// shell, and then times two ways of getting a still from it. The command path goes through the
// dispatcher and is finished by pumping the shell until its callback fulfils a promise; the manual
// path runs ffmpeg directly. Both return a bool, which lets one timing helper serve both. The
// state and engine must be in place before the first command.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "tidemark-thumb-bench-XXXXXX").string();
  fs::path dir = ::mkdtemp(pattern.data());
  fs::path data = dir / "data";
  fs::create_directories(data / "library" / "thumbs");
  fs::path clip = data / "library" / "wbench.mp4";
  auto made = core::run_process(
      "ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30",
                 "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                 clip.string()});
  if (!made || made->exit_code != 0) {
    std::fprintf(stderr, "thumb_bench: cannot make the clip (is ffmpeg installed?)\n");
    return 1;
  }

  // Each object here is built from ones above it. Locals are destroyed in reverse order, so the
  // dependents go first; keep the declarations in this order.
  platform::FakeShell shell;
  shell.set_data_dir(data);
  shell::Events events(shell);
  core::Runtime runtime;
  core::Dispatcher dispatcher(runtime);
  core::App app{shell, events, runtime, dispatcher, {}, nullptr};
  auto state = std::make_shared<core::AppState>();
  state->library = wallpaper::builtin_items();
  state->data_dir = data;
  core::Item item;
  item.id = "wbench";
  item.name = "Bench";
  item.kind = "video";
  item.src = clip.string();
  state->library.push_back(item);
  app.state = state;
  // The power source is fixed to Mains, so the machine's real battery state cannot influence the
  // run.
  auto engine = wallpaper::install_engine(app, [] { return wallpaper::Power::Mains; });

  auto command = [&] {
    // The promise is shared because the callback holds its own reference to it, independent of
    // this lambda's frame.
    auto p = std::make_shared<std::promise<bool>>();
    auto f = p->get_future();
    dispatcher.invoke("native_thumb", json{{"id", "wbench"}}, {"main"},
                      [p](Result<json> r) { p->set_value(r.has_value()); });
    // A zero-length wait only polls the future, so control goes back to the shell between checks
    // and its pending work can run.
    shell.pump_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                     std::chrono::seconds(60));
    return f.get();
  };
  auto by_hand = [&] {
    // -y lets every run overwrite the same hand.jpg. The scale filter fixes the width at 640 and
    // derives an even height, so 1920x1080 becomes 640x360.
    auto r = core::run_process("ffmpeg", {"-y", "-hide_banner", "-loglevel", "error", "-ss", "1.5",
                                          "-i", clip.string(), "-frames:v", "1", "-vf",
                                          "scale=640:-2", "-q:v", "3", (dir / "hand.jpg").string()});
    return r && r->exit_code == 0;
  };
  auto time_of = [](auto fn) {
    auto t0 = Clock::now();
    bool ok = fn();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // A steady clock never yields a negative duration, so -1 can stand for a failed grab.
    return ok ? ms : -1.0;
  };

  command();  // warm: vips starts, the clip is in the page cache
  by_hand();
  std::vector<double> cmd, hand;
  for (int i = 0; i < 9; ++i) {
    // The first initialiser finishes before the second starts, so the two grabs never overlap
    // within a round.
    double a = time_of(command), b = time_of(by_hand);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "thumb_bench: a grab failed\n");
      return 1;
    }
    cmd.push_back(a);
    hand.push_back(b);
  }
  double mc = median(cmd), mh = median(hand);
  std::printf("native_thumb, 1080p H.264 (9 runs, median): %.1f ms\n", mc);
  std::printf("ffmpeg -ss 1.5 by hand     (9 runs, median): %.1f ms\n", mh);
  // For example, 110 ms against 100 ms prints 1.10x. The goal is only printed; missing it does not
  // change the exit code.
  std::printf("ratio: %.2fx (goal <= 1.1x)\n", mc / mh);
  engine->stop_monitor();
  runtime.drain();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
