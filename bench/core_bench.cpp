// The core's command round trips with a library of 1,000 items, the save of both files, and the
// reading of an 80,000-item library.json, and the page bridge's reading of a call of n values.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <future>

#include "core/app.h"
#include "core/install.h"
#include "core/item.h"
#include "core/setup.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"
#include "shell/message_read.h"

namespace tidemark::core {
namespace {

namespace fs = std::filesystem;

// Measures commands sent through the dispatcher, the saving of the state and the reading of large
// texts. One shared Fixture sets up the app over the fake shell in a temporary home folder, fills
// the library with 1,000 items and turns the dispatcher's callback into a blocking call. The
// command and save benchmarks use that one instance, so a config change made by one stays in place
// for those that run later. The library and bridge benchmarks need no app: they build their text
// before the timed loop and only read it inside.
class Fixture {
 public:
  Fixture()
      : home_(make_home()), events_(shell_), dispatcher_(runtime_), app_{shell_,   events_,
                                                                         runtime_, dispatcher_,
                                                                         {},       nullptr} {
    // The data folder and the monitor are set before install and setup_app run, so set-up already
    // works with the temporary home.
    shell_.set_data_dir(home_ / "data");
    shell_.set_monitors({platform::Monitor{"", 0, 0, 1920, 1080, 1.0, {}}}, 0);
    install(app_);
    (void)setup_app(app_);
    auto lock = app_.state->lock();
    for (int i = 0; i < 1000; ++i) {
      // Counting from 100000 keeps the ids equally long, from w100000 to w100999.
      std::string id = "w" + std::to_string(100000 + i);
      app_.state->library.push_back(Item{id, "Imported wallpaper " + std::to_string(i), "video",
                                         (home_ / "data/library" / (id + ".mp4")).string(),
                                         (home_ / "data/library/thumbs" / (id + ".jpg")).string(),
                                         false, 1700000000u + i, std::nullopt, 48'000'000u + i});
    }
  }
  ~Fixture() {
    // Drains the runtime before the folder goes, so that queued work does not meet a missing home.
    runtime_.drain();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Blocks until the command answers. The callback refers to the promise on this stack frame,
  // which is sound because get returns only after the value is set. The command must answer
  // exactly once: with no answer this would wait forever, and a second set_value would throw.
  Result<json> call(const std::string& name, json payload) {
    std::promise<Result<json>> p;
    auto f = p.get_future();
    dispatcher_.invoke(name, std::move(payload), {"main"},
                       [&p](Result<json> r) { p.set_value(std::move(r)); });
    return f.get();
  }
  App& app() { return app_; }

 private:
  // Points HOME and XDG_DATA_HOME into a new temporary folder, so paths derived from them stay out
  // of the user's own data.
  static fs::path make_home() {
    std::string pattern = (fs::temp_directory_path() / "tidemark-bench-XXXXXX").string();
    fs::path home = ::mkdtemp(pattern.data());
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
    return home;
  }

  // Built in this order: home_ first, as make_home sets the environment before the other members
  // exist, and app_ last, as it refers to the four before it.
  fs::path home_;
  platform::FakeShell shell_;
  shell::Events events_;
  Runtime runtime_;
  Dispatcher dispatcher_;
  App app_;
};

Fixture& fixture() {
  // Built on the first call, which the benchmarks make before their timed loops, and destroyed at
  // program exit.
  static Fixture f;
  return f;
}

void BM_GetState(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto r = f.call("get_state", json::object());
    benchmark::DoNotOptimize(r);
  }
}

void BM_SetConfig(benchmark::State& state) {
  auto& f = fixture();
  json config = f.call("get_state", json::object())->at("config");
  bool sound = false;
  for (auto _ : state) {
    // Flips on each pass (true, false, true), so no call sends the same config as the one before
    // it.
    config["sound"] = sound = !sound;
    auto r = f.call("set_config", json{{"config", config}});
    if (!r) state.SkipWithError(r.error().c_str());
  }
}

void BM_SaveState(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // Taken inside the loop, so the figure includes locking as well as the save.
    auto lock = f.app().state->lock();
    save_state(*f.app().state);
  }
}

// library.json with 80,000 imported items: the strict reading (typed items, duplicate keys, depth)
// beside a plain parse of the same text.
const std::string& big_library_text() {
  // Made once, on first use, and shared by both library benchmarks. They fetch it before their
  // loops, so building it is not timed.
  static const std::string text = [] {
    std::vector<Item> items;
    items.reserve(80'000);
    for (int i = 0; i < 80'000; ++i) {
      std::string id = "w" + std::to_string(100000 + i);
      items.push_back(
          Item{id, "Imported wallpaper " + std::to_string(i), "video",
               "/home/u/.local/share/com.brackwell.farrow/library/" + id + ".mp4",
               "/home/u/.local/share/com.brackwell.farrow/library/thumbs/" + id + ".jpg", false,
               1700000000u + i, std::nullopt, 48'000'000u + i});
    }
    return library_file_text(items);
  }();
  return text;
}

void BM_ReadLibrary80k(benchmark::State& state) {
  const auto& text = big_library_text();
  for (auto _ : state) {
    auto r = read_library(text);
    // The size check keeps a partly read library from passing as a fast result.
    if (!r || r->size() != 80'000u) state.SkipWithError("library not read");
    benchmark::DoNotOptimize(r);
  }
}

void BM_PlainParseLibrary80k(benchmark::State& state) {
  const auto& text = big_library_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
}

BENCHMARK(BM_GetState)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
// A page's call whose arguments hold n empty maps: the time per message grows with n, not n².
void BM_BridgeReadCall(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::string text = R"({"secret":"s","kind":"call","id":1,"cmd":"x","args":{"l":[)";
  // Puts a comma before each map but the first: n = 3 gives {},{},{}.
  for (size_t i = 0; i < n; ++i) text += i ? ",{}" : "{}";
  text += "]}}";
  for (auto _ : state) {
    auto read = shell::read_message(text);
    if (!read.problem.empty()) state.SkipWithError(read.problem.c_str());
    benchmark::DoNotOptimize(read);
  }
  // Reports maps per second. If the time grows in step with n, this rate stays about level over
  // the sizes; with n² it would halve at each doubling.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK(BM_SetConfig)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadLibrary80k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Each size doubles the last, so linear reading takes about twice as long per step, and 200,000
// maps about 8 times as long as 25,000.
BENCHMARK(BM_BridgeReadCall)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParseLibrary80k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tidemark::core

BENCHMARK_MAIN();
