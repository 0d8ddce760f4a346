// The page bridge in real WebKitGTK windows (needs an X display; run by bridge_webkit.sh under
// Xvfb). Test pages call commands, receive events by target, play local videos through the
// asset server, and a hostile frame tries to reach the back end.
//
//   bridge_webkit --data DIR            checks; exit status 0 when all pass
//   bridge_webkit --data DIR --flood    a frame floods the bridge with large messages while
//                                       another page keeps calling; exit status 0 when it passes
//   bridge_webkit --data DIR --scene-flood
//                                       an imported scene posts 30 MB every 50 ms for 20 s by
//                                       every way it has; calls stay answered, memory bounded
//   bridge_webkit --data DIR --burst    twenty 30 MB calls of a page: memory comes back after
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

#include <unistd.h>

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

// A page's calls every 20 ms until it hears "test:stop", then their count and the longest wait:
// the body of an async function that `tm` and `stopped` are in scope of.
#define TM_PING_LOOP                                          \
  "  while (!stopped) {\n"                                    \
  "    const t = performance.now();\n"                        \
  "    await tm.invoke('echo', { x: count });\n"              \
  "    longest = Math.max(longest, performance.now() - t);\n" \
  "    count++;\n"                                            \
  "    await new Promise((r) => setTimeout(r, 20));\n"        \
  "  }\n"                                                     \
  "  tm.invoke('report', { what: 'pings', value: { longest, count } });\n"

// Calls the back end every 20 ms until told to stop, keeping the longest round trip; first, one
// honest call of 200,000 values.
const char* kPingPage = R"(<!doctype html><meta charset="utf-8"><body><script>
const tm = window.tidemark;
let stopped = false, longest = 0, count = 0;
tm.listen('test:stop', () => { stopped = true; }).then(async () => {
  const big = await tm.invoke('big', { l: new Array(200000).fill({}) }).catch((e) => 'error ' + e);
  tm.invoke('report', { what: 'big', value: big });
  tm.invoke('report', { what: 'ready' });
)" TM_PING_LOOP R"(});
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

// The wallpaper page of the scene flood: its top frame calls the back end every 20 ms like the
// other page, and once told to it shows an imported scene as the wallpaper page does (a frame of
// another origin, scripts only). Program pages listen to no messages from frames; this one does,
// for the scene's closing report, which alone carries a port, so the flood's messages are never
// read.
const char* kSceneWallPage = R"(<!doctype html><meta charset="utf-8"><body><script>
const tm = window.tidemark;
window.addEventListener('message', (e) => {
  if (e.ports.length > 0) tm.invoke('report', { what: 'scene', value: e.data });
});
let stopped = false, longest = 0, count = 0;
Promise.all([
  tm.listen('test:stop', () => { stopped = true; }),
  tm.listen('test:go', () => {
    const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-scripts');
    f.src = tm.fileSrc(DATA + '/scene-flood/index.html');
    document.body.appendChild(f);
  }),
]).then(async () => {
  tm.invoke('report', { what: 'ready' });
)" TM_PING_LOOP R"(});
</script>)";

// The imported scene: every 50 ms for 20 s it sends a 30 MB text, written as a call with a
// made-up secret, by every way a frame of another origin has towards the program: the message
// handler as its own window, its own frame's (from outside, and from inside that frame) and
// its parents' might offer it, the channel's events on the top document and on its own, the
// page object of the top frame, and a plain message to the parent. It counts the sends that
// went out and names the error of each refused way.
const char* kSceneFloodFrame = R"(<!doctype html><meta charset="utf-8"><body><script>
const big = JSON.stringify({ secret: '0'.repeat(32), kind: 'call', id: 1, cmd: 'report',
  args: { what: 'flood', text: 'x'.repeat(30 << 20) } });
const handlerOf = (w) => w.webkit.messageHandlers.tidemark;
// A frame of the scene's own floods by its own handler too, and tells the scene how it went.
const inner = document.createElement('iframe');
inner.srcdoc = '<!doctype html><script>(' + (() => {
  const big = 'x'.repeat(30 << 20);
  let sent = 0, refused = null;
  const started = performance.now();
  const timer = setInterval(() => {
    try { window.webkit.messageHandlers.tidemark.postMessage(big); sent++; }
    catch (e) { refused = String((e && e.name) || e); }
    parent.postMessage({ inner: sent, refused }, '*');
    if (performance.now() - started >= 20000) clearInterval(timer);
  }, 50);
}) + ')()</' + 'script>';
document.body.appendChild(inner);
let fromInner = { inner: -1, refused: null };
window.addEventListener('message', (e) => { if (e.source === inner.contentWindow) fromInner = e.data; });
const ways = {
  own: () => handlerOf(window).postMessage(big),
  innerWindow: () => handlerOf(inner.contentWindow).postMessage(big),
  parent: () => handlerOf(parent).postMessage(big),
  top: () => handlerOf(top).postMessage(big),
  document: () => {
    for (const name of EVENT_NAMES) {
      top.document.dispatchEvent(new CustomEvent(name, { detail: big, cancelable: true }));
    }
  },
  internals: () => top.__tidemarkInternals.invoke('report', { what: 'flood', text: big }),
  ownDocument: () => {
    for (const name of EVENT_NAMES) {
      document.dispatchEvent(new CustomEvent(name, { detail: big, cancelable: true }));
    }
  },
  message: () => parent.postMessage(big, '*'),
};
const sent = {}, refused = {};
for (const k of Object.keys(ways)) sent[k] = 0;
const started = performance.now();
const timer = setInterval(() => {
  for (const [k, way] of Object.entries(ways)) {
    try { way(); sent[k]++; } catch (e) { refused[k] = String((e && e.name) || e); }
  }
  if (performance.now() - started >= 20000) {
    clearInterval(timer);
    sent.inner = fromInner.inner;
    if (fromInner.refused) refused.inner = fromInner.refused;
    parent.postMessage({ sent, refused }, '*', [new MessageChannel().port1]);
  }
}, 50);
</script>)";

// Twenty calls of 30 MB each, one after the other, once told to.
const char* kBurstPage = R"(<!doctype html><meta charset="utf-8"><body><script>
const tm = window.tidemark;
tm.listen('test:go', async () => {
  const text = 'x'.repeat(30 << 20);
  const sizes = [], ms = [];
  for (let i = 0; i < 20; i++) {
    const t = performance.now();
    sizes.push(await tm.invoke('size', { text }).catch((e) => 'error ' + e));
    ms.push(Math.round(performance.now() - t));
    tm.invoke('report', { what: 'call', value: ms.at(-1) });
  }
  tm.invoke('report', { what: 'burst', value: sizes });
}).then(() => tm.invoke('report', { what: 'ready' }));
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

// Resident memory of this process (the program side of every web view), in bytes.
size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

double megabytes(size_t bytes) {
  return static_cast<double>(bytes) / (1 << 20);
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
    pages_["/scene.html"] = with_data(kSceneWallPage, data);
    pages_["/burst.html"] = kBurstPage;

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
        last_echo_.store(Clock::now().time_since_epoch().count());
        respond(json(args.value("x", 0) + 1));
        return true;
      }
      if (name == "size") {
        auto text = args.find("text");
        respond(json(text != args.end() && text->is_string()
                         ? text->get_ref<const std::string&>().size()
                         : 0));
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
  // When the back end last took a call of `echo` (any thread may read it).
  Clock::time_point last_echo() const {
    return Clock::time_point(Clock::duration(last_echo_.load()));
  }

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
  std::atomic<Clock::rep> last_echo_{Clock::now().time_since_epoch().count()};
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

// Watches this process from a thread of its own, every 20 ms, so that it sees what happens
// while the main thread is held: the peak of its resident memory, and the longest time in which
// no `echo` call reached the back end. A run whose memory grows past `cap` over the start is
// ended there with its figures, so that a failing run does not take the machine's memory.
class Watch {
 public:
  Watch(const Harness& h, size_t cap) : h_(h), cap_(cap) {}
  ~Watch() { stop(); }

  void start() {
    start_ = resident_bytes();
    peak_ = start_;
    started_ = Clock::now();
    thread_ = std::thread([this] {
      while (!stopping_) {
        size_t now = resident_bytes();
        peak_ = std::max(peak_.load(), now);
        auto since = Clock::now() - std::max(h_.last_echo(), started_);
        longest_silence_ = std::max(longest_silence_.load(), since);
        if (now > start_ + cap_) {
          std::printf(
              "  FAIL: memory grew past the cap: %.0f MB at first, %.0f MB after %.1f s; "
              "no answer for %.0f ms at most\n",
              megabytes(start_), megabytes(now),
              std::chrono::duration<double>(Clock::now() - started_).count(), silence_ms());
          std::fflush(stdout);
          std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t at_start() const { return start_; }
  size_t peak() const { return peak_; }
  double silence_ms() const {
    return std::chrono::duration<double, std::milli>(longest_silence_.load()).count();
  }

 private:
  const Harness& h_;
  size_t cap_;
  size_t start_ = 0;
  std::atomic<size_t> peak_{0};
  Clock::time_point started_;
  std::atomic<Clock::duration> longest_silence_{Clock::duration::zero()};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// An imported scene sends 30 MB every 50 ms for 20 s by every way it has (kSceneFloodFrame),
// while the top frame of its own page and another page call the back end every 20 ms. None of
// it may reach the back end: the other page's calls keep their answers within a second (a round
// trip takes about a millisecond; a main thread busy with the flood's messages held them for
// seconds), and the program's memory grows by less than 100 MB (the flood is 600 MB a second).
// The scene's own page shares its web process, and the thread its scripts run on, with the
// scene, which holds that thread for a few hundred milliseconds at a time copying each of its
// messages to the parent: its calls are held to three seconds.
int run_scene_flood(platform::Shell& shell, const fs::path& data) {
  fs::create_directories(data / "scene-flood");
  std::ofstream(data / "scene-flood" / "index.html") << with_event_names(kSceneFloodFrame);
  constexpr size_t kGrowth = 100u << 20;

  Harness h(shell, data);
  Watch watch(h, 1536u << 20);
  bool opened = false, going = false, stopped = false;
  shell.run([&] {
    h.open("main", "ping.html");
    h.every_tick(
        [&] {
          if (!opened && h.find("main", "ready")) {
            opened = true;
            h.open("wall-0", "scene.html");
          }
          if (!going && h.find("wall-0", "ready")) {
            going = true;
            watch.start();
            h.events().emit_to("wall-0", "test:go", json(nullptr));
          }
          if (!stopped && h.find("wall-0", "scene")) {
            stopped = true;
            watch.stop();
            h.events().emit_all("test:stop", json(nullptr));
          }
          return h.find("main", "pings") && h.find("wall-0", "pings");
        },
        std::chrono::seconds(90));
  });
  watch.stop();

  auto text = [](const std::optional<json>& v) { return v ? v->dump() : std::string("nothing"); };
  auto scene = h.find("wall-0", "scene");
  check(scene.has_value(), "the scene ran its 20 s", text(scene));
  if (scene) {
    const json& sent = (*scene)["sent"];
    check(sent.value("message", 0) >= 20, "the scene's messages to its parent went out",
          sent.dump());
    for (const char* way :
         {"own", "inner", "innerWindow", "parent", "top", "document", "internals"}) {
      check(sent.value(way, -1) == 0, std::string("the scene cannot send by way of ") + way,
            text((*scene)["refused"].value(way, json())));
    }
  }
  bool reached = false;
  for (const auto& r : h.reports()) {
    if (r.args.value("what", "") == "flood") reached = true;
  }
  check(!reached, "no message of the scene reached the back end");
  for (auto [label, bound] : {std::pair{"main", 1000}, std::pair{"wall-0", 3000}}) {
    auto pings = h.find(label, "pings");
    double longest = pings ? pings->value("longest", 1e9) : 1e9;
    check(pings && longest <= bound && pings->value("count", 0) >= 20,
          std::string("the calls of ") + label + " are answered within " +
              std::to_string(bound / 1000) + " s throughout",
          text(pings));
  }
  check(watch.silence_ms() <= 1000, "the back end takes a call at least every second",
        std::to_string(static_cast<int>(watch.silence_ms())) + " ms at most without one");
  size_t growth = watch.peak() > watch.at_start() ? watch.peak() - watch.at_start() : 0;
  char figures[160];
  std::snprintf(figures, sizeof figures, "%.0f MB at first, %.0f MB at the peak",
                megabytes(watch.at_start()), megabytes(watch.peak()));
  check(going && growth < kGrowth, "the program's memory grows by less than 100 MB", figures);
  return failures == 0 ? 0 : 1;
}

// Twenty calls of 30 MB from a page, one after the other: the program answers them all, and
// afterwards its memory comes back to within 25 MB of where it was before them (freed large
// blocks that stayed in the heaps once kept it 55 MB above). Each call copies its 30 MB several
// times into memory the system has to map afresh, which takes seconds a call on a slow virtual
// machine: the burst is given minutes.
int run_burst(platform::Shell& shell, const fs::path& data) {
  constexpr size_t kLeft = 25u << 20;
  Harness h(shell, data);
  Watch watch(h, size_t{3} << 30);
  enum class Step { Loading, Settling, Burst, Returning } step = Step::Loading;
  size_t before = 0, after = 0, last = 0;
  Clock::time_point since;
  shell.run([&] {
    h.open("main", "burst.html");
    h.every_tick(
        [&] {
          auto now = Clock::now();
          size_t rss = resident_bytes();
          switch (step) {
            case Step::Loading:
              if (h.find("main", "ready")) {
                step = Step::Settling;
                since = now;
                last = rss;
              }
              return false;
            case Step::Settling:
              // The page's start settles first: memory that moved less than 2 MB in a second.
              if (rss > last + (2u << 20) || last > rss + (2u << 20)) {
                last = rss;
                since = now;
              } else if (now - since >= std::chrono::seconds(1)) {
                before = rss;
                watch.start();
                step = Step::Burst;
                h.events().emit_to("main", "test:go", json(nullptr));
              }
              return false;
            case Step::Burst:
              if (h.find("main", "burst")) {
                step = Step::Returning;
                since = now;
              }
              return false;
            case Step::Returning:
              after = rss;
              return rss <= before + kLeft || now - since >= std::chrono::seconds(15);
          }
          return false;
        },
        std::chrono::seconds(300));
  });
  watch.stop();

  auto burst = h.find("main", "burst");
  std::string took;
  for (const auto& r : h.reports()) {
    if (r.args.value("what", "") == "call")
      took += (took.empty() ? "" : " ") + r.args["value"].dump();
  }
  std::printf("  the calls took (ms): %s\n", took.empty() ? "nothing" : took.c_str());
  json want = json::array();
  for (int i = 0; i < 20; ++i) want.push_back(30 << 20);
  check(burst == want, "the twenty calls of 30 MB are answered",
        burst ? burst->dump().substr(0, 200) : "nothing");
  char figures[160];
  std::snprintf(figures, sizeof figures, "%.0f MB before, %.0f MB at the peak, %.0f MB after",
                megabytes(before), megabytes(watch.peak()), megabytes(after));
  check(step == Step::Returning && after <= before + kLeft,
        "the program's memory comes back to within 25 MB after the burst", figures);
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
  std::string mode;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else {
      mode = argv[i];
    }
  }
  if (data.empty()) {
    std::fprintf(stderr, "usage: %s --data DIR [--flood | --scene-flood | --burst | --bench]\n",
                 argv[0]);
    return 2;
  }
  data = fs::absolute(data);
  auto shell = platform::make_gtk_shell();
  if (!shell) {
    std::printf("skipped: %s\n", shell.error().c_str());
    return 77;
  }
  if (mode == "--flood") return run_flood(**shell, data);
  if (mode == "--scene-flood") return run_scene_flood(**shell, data);
  if (mode == "--burst") return run_burst(**shell, data);
  if (mode == "--bench") return run_bench(**shell, data);
  return run_checks(**shell, data);
}
