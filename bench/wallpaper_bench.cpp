// The display monitor's decision with a busy desktop: 200 windows over 4 displays, the window
// list filtered and every display sampled, as one pass of the monitor does it.
#include <benchmark/benchmark.h>

#include <random>

#include "wallpaper/policy.h"
#include "wallpaper/window_probes.h"

namespace {

using namespace tidemark;

// Generates a fixed set of windows and times the policy code on it in two ways: the full decision,
// which filters the list and then decides for all displays, and sampling one display alone. Inputs
// are built before the timed loops, and results go to DoNotOptimize so the calls cannot be dropped
// as unused. The constant seed gives the same desktop on every run with the same standard library.
std::vector<platform::OnscreenWindow> busy_desktop(int count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(-200, 7680), y(-100, 2160), w(40, 1800), h(30, 1000);
  std::vector<platform::OnscreenWindow> out;
  for (int i = 0; i < count; ++i) {
    platform::OnscreenWindow win;
    win.bounds = {x(rng), y(rng), w(rng), h(rng)};
    win.pid = 1000 + i;
    // Every 17th window gets the non-zero layer: 12 of 200 windows, or 2 of 20.
    win.layer = i % 17 == 0 ? 25 : 0;
    out.push_back(win);
  }
  return out;
}

// The x offsets count the second display's width divided by its last value: 1920 + 3840 / 2.0 =
// 3840, where the third begins.
const std::vector<wallpaper::DisplayGeometry> kDisplays = {{0, 0, 1920, 1080, 1.0},
                                                           {1920, 0, 3840, 2160, 2.0},
                                                           {3840, 0, 2560, 1440, 1.0},
                                                           {0, 1080, 1920, 1080, 1.0}};

void BM_MonitorDecision(benchmark::State& state) {
  auto raw = busy_desktop(static_cast<int>(state.range(0)));
  wallpaper::PolicySettings settings{{true, true, true, true}, false, true};
  for (auto _ : state) {
    // Filtering is repeated inside the loop because it is part of each monitor pass.
    auto windows = wallpaper::filter_screen_windows(raw, 1);
    auto statuses = wallpaper::decide_statuses(settings, kDisplays, windows,
                                               [] { return wallpaper::Power::Mains; });
    benchmark::DoNotOptimize(statuses);
  }
}
BENCHMARK(BM_MonitorDecision)
    ->Arg(200)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The worst case for sampling: every window overlaps every display.
void BM_SampleDisplayAllOverlapping(benchmark::State& state) {
  std::vector<wallpaper::WindowRect> windows;
  for (int i = 0; i < 200; ++i) {
    double d = i * 3;
    // Read as x, y, width and height, the right edge stays at 1920 while the left moves in: -10 +
    // 1930 at first, 587 + 1333 at the last. The bottom never rises above 1080, so every window
    // covers the lower right corner of the sampled display.
    windows.push_back({-10 + d, -10 + d * 0.5, 1930 - d, 1090 - d * 0.3});
  }
  for (auto _ : state) {
    auto c = wallpaper::sample_display(kDisplays[0], windows);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_SampleDisplayAllOverlapping)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
