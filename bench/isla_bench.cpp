// One pass of the Island's hover watcher (goal: under 20 µs), over an environment that answers at
// once, so that the figure is the pass's own work: the hover box, press and show-and-hide rules,
// the record's lock, and the placement and display-wide checks on their ticks.
#include <benchmark/benchmark.h>

#include "isla/watchers.h"

namespace {

using namespace tidemark::isla;

class QuickEnv final : public HoverEnv {
 public:
  MonoInstant clock{};
  int32_t px = 0;
  MonoInstant now() override { return clock; }
  PassConfig config() override { return {true, true}; }
  bool window_exists() override { return true; }
  std::optional<PrimaryDisplay> display() override { return PrimaryDisplay{0, 0, 2560, 1600, 2.0}; }
  double top_gap() override { return 6.0; }
  std::optional<PixelPos> window_position() override { return PixelPos{860, 12}; }
  void move_window(PixelPos, const PrimaryDisplay&) override {}
  std::optional<std::pair<int32_t, int32_t>> pointer(double) override { return {{px, 20}}; }
  bool button_down() override { return false; }
  bool display_covered(const PrimaryDisplay&) override { return false; }
  void set_click_through(bool) override {}
  void send_hover(bool) override {}
  void send_visible(bool) override {}
};

// The pointer moves back and forth across the Island, so hover and click-through flip now and then.
void BM_HoverPass(benchmark::State& state) {
  QuickEnv env;
  HoverWatch watch;
  int step = 0;
  for (auto _ : state) {
    env.clock += std::chrono::milliseconds(50);
    env.px = 1000 + (step++ % 64) * 10;
    hover_pass(watch, env);
  }
}
BENCHMARK(BM_HoverPass)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
