// The Dock watcher's pass over the fake platform: the full pass as the thread runs it (state
// every 10th pass, the window probes of 30 other windows every 10th pass, placement every 40th),
// and the shared decision alone.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/app.h"
#include "core/state.h"
#include "dock/install.h"
#include "dock/watcher.h"
#include "dock/window.h"
#include "panels/watch/watch.h"
#include "platform/fake/fake_shell.h"

namespace {

using namespace tidemark;
using namespace std::chrono_literals;

// Times one watcher pass in two ways. The first benchmark sets up an app with the dock switched
// on, eight pinned apps, an open dock window and 30 other windows on the fake platform, then calls
// the watcher's tick. The second skips the app and calls only begin_pass and step on plain values.
// Both move a made-up clock by 50 ms per pass instead of sleeping, so passes run back to back
// while the time rules see a steady rhythm.
void BM_DockWatcherPass(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "tidemark-dock-bench";
  std::filesystem::create_directories(dir);
  platform::FakeShell shell;
  shell.set_data_dir(dir);
  platform::Monitor m;
  // The work area is 40 pixels shorter than the monitor, as if a bar took up that strip.
  m.w = 1920, m.h = 1080, m.work_area = {0, 0, 1920, 1040};
  shell.set_monitors({m});
  (void)shell.create_window({.label = "main", .url = "index.html"});
  shell::Events events(shell);
  core::Runtime runtime;
  core::Dispatcher dispatcher(runtime);
  core::App app{shell, events, runtime, dispatcher, {}, nullptr};
  app.state = std::make_shared<core::AppState>();
  app.state->data_dir = dir;
  app.state->config.dock = true;
  app.state->config.dockSeeded = true;
  for (int i = 0; i < 8; ++i)
    app.state->config.dockPinned.push_back("/Applications/App" + std::to_string(i) + ".app");
  auto dock = dock::install_dock(app);
  (void)dock::open_dock_window(*dock);
  dock::set_dock_hit_rect(*dock, {660, 300, 600, 80});
  std::vector<platform::OnscreenWindow> others;
  for (int i = 0; i < 30; ++i) {
    platform::OnscreenWindow w;
    // Windows are staggered by 40 across and 20 down, so the last one starts at 1160, 580 and all
    // the rectangles differ.
    w.bounds = {i * 40.0, i * 20.0, 600, 400};
    w.pid = 100 + i;
    others.push_back(w);
  }
  shell.fake_probes().set_windows(others);
  shell.fake_probes().set_pointer(platform::Point{900, 700});
  auto now = panels::Instant{} + 1h;
  // The watcher reads now through a reference, so each change in the loop is seen by the next
  // tick, and now must outlive the watcher.
  dock::DockWatcher watcher(*dock, [&] { return now; });
  for (auto _ : state) {
    now += 50ms;
    watcher.tick();
  }
  shell.pump();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DockWatcherPass)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_PanelDecision(benchmark::State& state) {
  panels::WatchState s;
  panels::Inputs in;
  in.pointer = true;
  in.near = true;
  auto now = panels::Instant{} + 1h;
  for (auto _ : state) {
    now += 50ms;
    auto plan = panels::begin_pass(s, panels::kDockConstants, true, true);
    // Switches with every 20 ticks: true for ticks 0 to 19, false for 20 to 39. The decision thus
    // meets both cases instead of settling into one.
    in.edge = (s.tick / 20) % 2 == 0;
    auto act = panels::step(s, panels::kDockConstants, in, now);
    // Keeps the compiler from dropping work whose results nobody reads.
    benchmark::DoNotOptimize(plan);
    benchmark::DoNotOptimize(act);
  }
}
BENCHMARK(BM_PanelDecision)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
