// The hot paths of the machine probes as the watchers use them, and the cost of one system
// program run (what a synchronous Mac tool blocks the main thread for at least).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/process.h"
#include "core/run_capture.h"
#include "mac/clipboard_history.h"
#include "mac/probes.h"
#include "platform/fake/fake_shell.h"

namespace {

using namespace tidemark;
namespace fs = std::filesystem;

// A stand-in pmset that counts its runs in a file next to it.
struct StubPmset {
  fs::path dir;
  StubPmset() {
    std::string pattern = (fs::temp_directory_path() / "tidemark-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    fs::path script = dir / "pmset";
    std::ofstream(script) << "#!/bin/sh\necho x >> '" << (dir / "runs").string()
                          << "'\nprintf \"Now drawing from 'Battery Power'\\n -InternalBattery-0"
                             "\\t85%%; discharging\\n\"\n";
    ::chmod(script.c_str(), 0755);
    core::set_program_override("pmset", script.string());
  }
  ~StubPmset() {
    core::clear_program_overrides();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  int64_t runs() const {
    std::ifstream in(dir / "runs");
    int64_t n = 0;
    std::string line;
    while (std::getline(in, line)) ++n;
    return n;
  }
};

// Every watcher asks for the battery several times a second; the reading is cached for 15 s.
void BM_BatteryStatus(benchmark::State& state) {
  static StubPmset* stub = nullptr;
  if (state.thread_index() == 0) {
    stub = new StubPmset();
    mac::reset_battery_cache();
  }
  for (auto _ : state) benchmark::DoNotOptimize(mac::battery_status());
  if (state.thread_index() == 0) {
    state.counters["pmset_runs"] = static_cast<double>(stub->runs());
    delete stub;
    stub = nullptr;
  }
}
BENCHMARK(BM_BatteryStatus)->Threads(1)->Threads(5)->UseRealTime();

void BM_PointerPosition(benchmark::State& state) {
  platform::FakeProbes probes;
  probes.set_pointer(platform::Point{812.4, 33.9});
  for (auto _ : state) benchmark::DoNotOptimize(mac::pointer_position(probes, 2.0));
}
BENCHMARK(BM_PointerPosition);

// One run of a program that does nothing: the floor of every Mac tool's answer time.
void BM_RunCaptureTrue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core::run_capture("/bin/true", {"x"}));
}
BENCHMARK(BM_RunCaptureTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One clipboard reading recorded into a full history of long texts.
void BM_ClipRecord(benchmark::State& state) {
  mac::ClipWatcher watcher;
  std::string base(2500, 'x');
  for (int i = 0; i < 12; ++i) watcher.record(base + std::to_string(i));
  int i = 0;
  for (auto _ : state) watcher.record(base + std::to_string(i++ % 20));
  mac::clip_clear();
}
BENCHMARK(BM_ClipRecord);

}  // namespace

BENCHMARK_MAIN();
