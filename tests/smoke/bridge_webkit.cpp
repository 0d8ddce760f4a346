// The page bridge in real WebKitGTK windows (needs an X display; run by bridge_webkit.sh under
// Xvfb). Test pages call commands, receive events by target, play local videos through the
// asset server, and a hostile frame tries to reach the back end.
//
//   bridge_webkit --data DIR            checks; exit status 0 when all pass
//   bridge_webkit --data DIR --flood    a frame floods the bridge with large messages while
//                                       another page keeps calling; exit status 0 when it passes
//   bridge_webkit --data DIR --bench    round trip and event delivery figures
//
// DIR is a data folder holding clip.mp4 (H.264) and clip.webm (VP9).
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "common/json.h"
#include "context/permissions.h"
#include "platform/gtk/gtk_shell.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/page_scripts.h"

using namespace tidemark;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Report {
  std::string label;
  json args;
};

const char* kEventsPage = R"(<!doctype html><meta charset="utf-8"><body><script>
const tm = window.tidemark;
const report = (what, value) => tm.invoke('report', { what, value });
const got = [];
Promise.all([
  tm.listen('test:ping', (e) => got.push('any:' + e.payload)),
  tm.listenOwn('test:own', (e) => got.push('own:' + e.payload)),
  tm.listen('test:done', () => report('got', got)),
]).then(() => report('ready', tm.label));
tm.invoke('echo', { x: 41 }).then((v) => report('echo', v));
tm.invoke('nope').catch((e) => report('nope', e));
tm.invoke('plugin:window|maximize').catch((e) => report('acl', e));
tm.window.isMaximized().then((v) => report('maximized', v));
report('alert', window.alert('x') === undefined);
</script>)";

const char* kVideoPage = R"(<!doctype html><meta charset="utf-8"><body><script>
for (const name of ['clip.mp4', 'clip.webm']) {
  const v = document.createElement('video');
  v.muted = true;
  v.loop = true;
  v.src = window.tidemark.fileSrc(DATA + '/' + name);
  v.addEventListener('playing', () => window.tidemark.invoke('report', { what: name, value: 'playing' }), { once: true });
  v.addEventListener('error', () => window.tidemark.invoke('report', { what: name, value: 'error ' + (v.error && v.error.code) }));
  document.body.appendChild(v);
  v.play().catch(() => {});
}
</script>)";

const char* kFramePage = R"(<!doctype html><meta charset="utf-8"><body><script>
window.addEventListener('message', (e) => {
  window.tidemark.invoke('report', { what: 'frame', value: e.data });
  setTimeout(() => window.tidemark.invoke('report', { what: 'alive', value: location.href }), 1000);
});
const f = document.createElement('iframe');
f.src = window.tidemark.fileSrc(DATA + '/hostile/index.html');
document.body.appendChild(f);
</script>)";

// Tries to take its own top frame to a loopback address; the shell refuses, and the page must
// still reach the back end afterwards.
const char* kLeavePage = R"(<!doctype html><meta charset="utf-8"><body><script>
setTimeout(() => window.tidemark.invoke('report', { what: 'after-refusal', value: location.href }), 1500);
location.href = window.tidemark.fileSrc(DATA + '/clip.mp4');
</script>)";

// Served by the asset server: another origin inside the page, like an imported scene.
const char* kHostileFrame = R"(<!doctype html><meta charset="utf-8"><script>
const tried = [];
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tidemark;
if (h) {
  for (const secret of [undefined, '', '0', 'x'.repeat(32)]) {
    h.postMessage(JSON.stringify({ secret, kind: 'call', id: 9000 + tried.length, cmd: 'report', args: { what: 'hostile-post' } }));
    tried.push('post');
  }
}
try { parent.tidemark.invoke('report', { what: 'hostile-parent' }); tried.push('parent-reached'); } catch (e) { tried.push('parent-blocked'); }
try { top.__tidemarkInternals.invoke('report', { what: 'hostile-internals' }); tried.push('internals-reached'); } catch (e) { tried.push('internals-blocked'); }
// The channel's events on the top document: neither heard nor sent from here. On its own
// document nobody listens.
const call = JSON.stringify({ kind: 'call', id: 9100, cmd: 'report', args: { what: 'hostile-event' } });
for (const name of EVENT_NAMES) {
  try { top.document.addEventListener(name, () => {}); tried.push('listen-reached'); } catch (e) { tried.push('listen-blocked'); }
  try { top.document.dispatchEvent(new CustomEvent(name, { detail: call })); tried.push('dispatch-reached'); } catch (e) { tried.push('dispatch-blocked'); }
  document.dispatchEvent(new CustomEvent(name, { detail: call, cancelable: true }));
}
parent.postMessage({ tried, tidemark: typeof window.tidemark, receiver: typeof window.__tidemarkReceive, webkit: typeof window.webkit }, '*');
// Last, try to take the top frame away from the program's pages.
try { top.location.href = location.href + '?taken'; } catch (e) {}
</script>)";

// Calls the back end every 20 ms until told to stop, keeping the longest round trip; first, one
// honest call of 200,000 values.
const char* kPingPage = R"(<!doctype html><meta charset="utf-8"><body><script>
const tm = window.tidemark;
let stopped = false, longest = 0, count = 0;
tm.listen('test:stop', () => { stopped = true; }).then(async () => {
  const big = await tm.invoke('big', { l: new Array(200000).fill({}) }).catch((e) => 'error ' + e);
  tm.invoke('report', { what: 'big', value: big });
  tm.invoke('report', { what: 'ready' });
  while (!stopped) {
    const t = performance.now();
    await tm.invoke('echo', { x: count });
    longest = Math.max(longest, performance.now() - t);
    count++;
    await new Promise((r) => setTimeout(r, 20));
  }
  tm.invoke('report', { what: 'pings', value: { longest, count } });
});
</script>)";

// A wallpaper page whose scene frame tries to post ten messages of 200,000 values each to the
// bridge.
const char* kFloodPage = R"(<!doctype html><meta charset="utf-8"><body><script>
window.addEventListener('message', (e) => window.tidemark.invoke('report', { what: 'flood-posted', value: e.data }));
const f = document.createElement('iframe');
f.src = window.tidemark.fileSrc(DATA + '/flood/index.html');
document.body.appendChild(f);
</script>)";

const char* kFloodFrame = R"(<!doctype html><meta charset="utf-8"><script>
const text = JSON.stringify({ kind: 'call', id: 1, cmd: 'report', args: { what: 'flood', l: new Array(200000).fill({}) } });
let posted = 0;
for (let i = 0; i < 10; i++) {
  try { window.webkit.messageHandlers.tidemark.postMessage(text); posted++; } catch (e) {}
}
parent.postMessage(posted, '*');
</script>)";

// WebKit rounds performance.now() to whole milliseconds, so the page only measures the total;
// single round trips are timed by the back end as the gaps between consecutive calls (the page
// sends each call as soon as the previous answer arrives).
const char* kBenchPage = R"(<!doctype html><meta charset="utf-8"><body><script>
(async () => {
  const tm = window.tidemark;
  for (let i = 0; i < 50; i++) await tm.invoke('echo', { x: i, warm: true });
  const t = performance.now();
  for (let i = 0; i <= 1000; i++) await tm.invoke('echo', { x: i });
  const total = performance.now() - t;
  let count = 0;
  await tm.listen('bench:tick', (e) => {
    count++;
    if (e.payload.last) tm.invoke('report', { what: 'events', value: count });
  });
  tm.invoke('report', { what: 'roundtrip', value: total });
})();
</script>)";

std::string with_data(const char* page, const fs::path& data) {
  return "<script>const DATA = " + json(data.string()).dump() + ";</script>" + page;
}

// The events between a page's channel and the shell's relay on the page's document, for hostile
// frames to try.
std::string with_event_names(const char* page) {
  json names = {shell::kChannelPostEvent, shell::kChannelDeliverEvent, shell::kChannelReadyEvent,
                "message"};
  return "<script>const EVENT_NAMES = " + names.dump() + ";</script>" + page;
}

class Harness {
 public:
  Harness(platform::Shell& shell, const fs::path& data)
      : shell_(shell),
        events_(shell),
        bridge_(shell, events_, make_access(), nullptr, shell::global_page_scripts(),
                options(data)) {
    pages_["/events.html"] = kEventsPage;
    pages_["/video.html"] = with_data(kVideoPage, data);
    pages_["/frame.html"] = with_data(kFramePage, data);
    pages_["/bench.html"] = kBenchPage;
    pages_["/leave.html"] = with_data(kLeavePage, data);
    pages_["/ping.html"] = kPingPage;
    pages_["/flood.html"] = with_data(kFloodPage, data);

    auto support = bridge_.page_support();
    support.serve = [this](const std::string& path) {
      auto it = pages_.find(path);
      if (it == pages_.end()) return platform::PageResponse{404, "text/plain", "not found"};
      return platform::PageResponse{200, "text/html; charset=utf-8", it->second};
    };
    shell.set_page_support(std::move(support));
    platform::ShellCallbacks callbacks;
    callbacks.on_window_event = [this](const platform::WindowEvent& e) {
      bridge_.on_window_event(e);
      return false;
    };
    shell.set_callbacks(std::move(callbacks));

    bridge_.set_program_handler([this](const std::string& label, const std::string& name, json args,
                                       std::function<void(Result<json>)> respond) {
      if (name == "echo") {
        if (!args.contains("warm")) echo_times_.push_back(Clock::now());
        respond(json(args.value("x", 0) + 1));
        return true;
      }
      if (name == "big") {
        respond(json(args.value("l", json::array()).size()));
        return true;
      }
      if (name == "report") {
        reports_.push_back({label, args});
        respond(json(nullptr));
        return true;
      }
      return false;
    });
  }

  shell::Events& events() { return events_; }
  const std::vector<Report>& reports() const { return reports_; }
  const std::vector<Clock::time_point>& echo_times() const { return echo_times_; }

  std::optional<json> find(const std::string& label, const std::string& what) const {
    for (const auto& r : reports_) {
      if (r.label == label && r.args.value("what", "") == what)
        return r.args.value("value", json());
    }
    return std::nullopt;
  }

  void open(const std::string& label, const std::string& page) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = page;
    spec.width = 400;
    spec.height = 300;
    if (auto made = shell_.create_window(spec); !made) {
      std::fprintf(stderr, "window %s: %s\n", label.c_str(), made.error().c_str());
    }
  }

  // Calls `step` every 20 ms on the main thread until it answers true or `limit` passes.
  void every_tick(std::function<bool()> step, std::chrono::seconds limit) {
    deadline_ = Clock::now() + limit;
    step_ = std::move(step);
    g_timeout_add(20, &Harness::tick, this);
  }

 private:
  static gboolean tick(gpointer self) {
    auto* h = static_cast<Harness*>(self);
    if (h->step_() || Clock::now() > h->deadline_) {
      h->shell_.exit(0);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  static std::shared_ptr<const context::AccessAuthority> make_access() {
    auto built = context::build_access_authority();
    return std::make_shared<const context::AccessAuthority>(std::move(*built));
  }

  static shell::BridgeOptions options(const fs::path& data) {
    shell::BridgeOptions o;
    o.asset_root = data;
    return o;
  }

  platform::Shell& shell_;
  shell::Events events_;
  shell::Bridge bridge_;
  std::map<std::string, std::string> pages_;
  std::vector<Report> reports_;
  std::vector<Clock::time_point> echo_times_;
  std::function<bool()> step_;
  Clock::time_point deadline_;
};

int failures = 0;
void check(bool good, const std::string& what, const std::string& detail = "") {
  std::printf("  %s: %s%s\n", good ? "ok" : "FAIL", what.c_str(),
              detail.empty() ? "" : (" (" + detail + ")").c_str());
  if (!good) ++failures;
}

int run_checks(platform::Shell& shell, const fs::path& data) {
  fs::create_directories(data / "hostile");
  std::ofstream(data / "hostile" / "index.html") << with_event_names(kHostileFrame);

  Harness h(shell, data);
  bool emitted = false;
  std::optional<Clock::time_point> frame_seen;
  auto done = [&] {
    bool pages = h.find("main", "got") && h.find("isla", "got") && h.find("main", "echo") &&
                 h.find("main", "nope") && h.find("main", "acl") && h.find("main", "maximized");
    bool videos = h.find("wall-0", "clip.mp4") && h.find("wall-0", "clip.webm");
    // Give the frame's attempts time to arrive, were they to arrive at all.
    bool frame = frame_seen && Clock::now() - *frame_seen > std::chrono::milliseconds(1500) &&
                 h.find("spot", "alive");
    return pages && videos && frame && h.find("start", "after-refusal");
  };
  int code = shell.run([&] {
    h.open("main", "events.html");
    h.open("isla", "events.html");
    h.open("wall-0", "video.html");
    h.open("spot", "frame.html");
    h.open("start", "leave.html");
    h.every_tick(
        [&] {
          if (!emitted && h.find("main", "ready") && h.find("isla", "ready")) {
            emitted = true;
            h.events().emit_all("test:ping", json("all"));
            h.events().emit_to("main", "test:ping", json("main"));
            h.events().emit_to("isla", "test:own", json("isla-own"));
            h.events().emit_to("main", "test:own", json("main-own"));
            h.events().emit_all("test:done", json(nullptr));
          }
          if (!frame_seen && h.find("spot", "frame")) frame_seen = Clock::now();
          return done();
        },
        std::chrono::seconds(40));
  });
  (void)code;

  auto text = [](const std::optional<json>& v) { return v ? v->dump() : std::string("nothing"); };
  check(h.find("main", "echo") == json(42), "a page calls a command and gets its answer",
        text(h.find("main", "echo")));
  check(h.find("main", "nope") == json("Command nope not found"), "an unknown command fails",
        text(h.find("main", "nope")));
  check(h.find("main", "acl") == json("Command plugin:window|maximize not allowed by ACL"),
        "an ungranted shell command is refused", text(h.find("main", "acl")));
  check(h.find("main", "maximized") == json(false), "the title bar reads the maximized state",
        text(h.find("main", "maximized")));
  check(h.find("main", "alert") == json(true), "alert returns at once");
  check(h.find("main", "got") == json{"any:all", "any:main", "own:main-own"},
        "main receives events for every window, for its label and its own window",
        text(h.find("main", "got")));
  check(h.find("isla", "got") == json{"any:all", "own:isla-own"},
        "isla does not receive the events sent to main", text(h.find("isla", "got")));
  check(h.find("wall-0", "clip.mp4") == json("playing"), "an H.264 mp4 plays from a local address",
        text(h.find("wall-0", "clip.mp4")));
  check(h.find("wall-0", "clip.webm") == json("playing"), "a VP9 webm plays from a local address",
        text(h.find("wall-0", "clip.webm")));
  auto frame = h.find("spot", "frame");
  check(frame.has_value(), "the hostile frame ran", text(frame));
  if (frame) {
    check(frame->value("tidemark", "") == "undefined", "the frame has no page object");
    check(frame->value("receiver", "") == "undefined", "the frame has no receiver");
    check(frame->value("webkit", "") == "undefined", "the frame has no message handler");
    json tried = frame->value("tried", json::array());
    auto count = [&](const char* what) { return std::count(tried.begin(), tried.end(), what); };
    check(count("listen-blocked") == 4 && count("dispatch-blocked") == 4,
          "the frame can neither hear nor send the channel's events on the top document",
          tried.dump());
    check(count("post") == 0 && count("parent-blocked") == 1 && count("internals-blocked") == 1,
          "the frame reaches neither the handler nor the top frame's objects", tried.dump());
  }
  check(h.find("spot", "alive") == json("tidemark://localhost/frame.html"),
        "the frame cannot take the top frame away from the program's page",
        text(h.find("spot", "alive")));
  check(h.find("start", "after-refusal") == json("tidemark://localhost/leave.html"),
        "a page whose own navigation away was refused still reaches the back end",
        text(h.find("start", "after-refusal")));
  bool reached = false;
  for (const auto& r : h.reports()) {
    if (r.args.value("what", "").starts_with("hostile")) reached = true;
  }
  check(!reached, "no call of the hostile frame reached the back end");
  return failures == 0 ? 0 : 1;
}

// A scene frame tries to post ten messages of 200,000 values each (600 KB): they must cost the
// main thread nothing, so another page's calls keep their answers coming and the main loop keeps
// running. The bound of one second is far above a normal round trip (about a millisecond) and far
// below what reading those messages on the main thread costs (seconds each).
int run_flood(platform::Shell& shell, const fs::path& data) {
  fs::create_directories(data / "flood");
  std::ofstream(data / "flood" / "index.html") << kFloodFrame;

  Harness h(shell, data);
  bool flood_opened = false, stopped = false;
  std::optional<Clock::time_point> last_tick;
  Clock::duration longest_gap{};
  shell.run([&] {
    h.open("main", "ping.html");
    h.every_tick(
        [&] {
          auto now = Clock::now();
          if (last_tick && flood_opened) longest_gap = std::max(longest_gap, now - *last_tick);
          last_tick = now;
          if (!flood_opened && h.find("main", "ready")) {
            flood_opened = true;
            h.open("wall-0", "flood.html");
          }
          if (!stopped && h.find("wall-0", "flood-posted")) {
            stopped = true;
            h.events().emit_all("test:stop", json(nullptr));
          }
          return h.find("main", "pings").has_value();
        },
        std::chrono::seconds(60));
  });

  auto text = [](const std::optional<json>& v) { return v ? v->dump() : std::string("nothing"); };
  check(h.find("main", "big") == json(200000), "an honest call of 200,000 values is answered",
        text(h.find("main", "big")));
  check(h.find("wall-0", "flood-posted") == json(0), "the scene frame finds no handler to post to",
        text(h.find("wall-0", "flood-posted")));
  auto pings = h.find("main", "pings");
  double longest = pings ? pings->value("longest", 1e9) : 1e9;
  check(pings && longest <= 1000 && pings->value("count", 0) >= 3,
        "the other page's calls are answered within a second throughout", text(pings));
  double gap_ms = std::chrono::duration<double, std::milli>(longest_gap).count();
  check(flood_opened && gap_ms <= 1000, "the main loop is never held a second",
        std::to_string(static_cast<int>(gap_ms)) + " ms at most between ticks");
  bool reached = false;
  for (const auto& r : h.reports()) {
    if (r.args.value("what", "") == "flood") reached = true;
  }
  check(!reached, "no message of the scene frame reached the back end");
  return failures == 0 ? 0 : 1;
}

int run_bench(platform::Shell& shell, const fs::path& data) {
  Harness h(shell, data);
  constexpr int kEvents = 20000;
  std::optional<Clock::time_point> started;
  std::thread emitter;
  shell.run([&] {
    h.open("main", "bench.html");
    h.every_tick(
        [&] {
          if (!started && h.find("main", "roundtrip")) {
            started = Clock::now();
            emitter = std::thread([&] {
              for (int i = 0; i < kEvents; ++i) {
                h.events().emit_to("main", "bench:tick",
                                   json{{"i", i}, {"last", i == kEvents - 1}});
              }
            });
          }
          return h.find("main", "events").has_value();
        },
        std::chrono::seconds(120));
  });
  auto elapsed = started ? Clock::now() - *started : Clock::duration{};
  if (emitter.joinable()) emitter.join();

  auto total = h.find("main", "roundtrip");
  const auto& at_back_end = h.echo_times();
  if (!total || at_back_end.size() < 2) {
    std::printf("bridge: the page did not finish the round trips\n");
    return 1;
  }
  std::vector<double> ms;
  for (size_t i = 1; i < at_back_end.size(); ++i) {
    ms.push_back(
        std::chrono::duration<double, std::milli>(at_back_end[i] - at_back_end[i - 1]).count());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
  };
  std::printf(
      "bridge round trip page -> back end -> page, %zu calls: median %.3f ms, p99 %.3f ms, "
      "max %.3f ms (page clock: %.0f ms in all)\n",
      ms.size(), at(0.5), at(0.99), ms.back(), total->get<double>());
  auto count = h.find("main", "events");
  double secs = std::chrono::duration<double>(elapsed).count();
  if (count && secs > 0) {
    std::printf("bridge event delivery to one page: %d events in %.1f ms = %.0f events/s\n",
                count->get<int>(), secs * 1000, count->get<int>() / secs);
  } else {
    std::printf("bridge event delivery: the page did not receive every event\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data;
  bool bench = false, flood = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) data = argv[++i];
    if (std::strcmp(argv[i], "--bench") == 0) bench = true;
    if (std::strcmp(argv[i], "--flood") == 0) flood = true;
  }
  if (data.empty()) {
    std::fprintf(stderr, "usage: %s --data DIR [--flood | --bench]\n", argv[0]);
    return 2;
  }
  data = fs::absolute(data);
  auto shell = platform::make_gtk_shell();
  if (!shell) {
    std::printf("skipped: %s\n", shell.error().c_str());
    return 77;
  }
  if (flood) return run_flood(**shell, data);
  return bench ? run_bench(**shell, data) : run_checks(**shell, data);
}
