// The GTK shell with a real WebKitGTK web view (needs an X display: the smoke suite runs this
// under Xvfb; without DISPLAY it is skipped). One page drives every check and reports back
// through the bridge's message handler, which only a start script of the program's own world
// reaches: the test's relay (kRelay) carries the page's reports to it and messages to the page.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "common/json.h"
#include "platform/gtk/gtk_shell.h"

using namespace tidemark;
using platform::PageResponse;

namespace {

std::string binary_body() {
  std::string b;
  for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
  return b + std::string("\0tail", 5);
}

// The world start script of the tests: the relay between the handler and the page, through
// events on the document. It marks the document it runs in.
constexpr const char* kRelay = R"JS(
const handler = window.webkit.messageHandlers.tidemark;
document.addEventListener("test:post", (e) => handler.postMessage(e.detail));
window.__tidemarkReceive = (text) =>
  document.dispatchEvent(new CustomEvent("test:deliver", {detail: text}));
document.documentElement.dataset.world = window.__worldLabel;
)JS";

// How a page reports: through the relay (a frame of the same origin reports through its
// parent's document). Put before each test page.
constexpr const char* kPost = R"HTML(<script>
const post = (o, doc = document) =>
  doc.dispatchEvent(new CustomEvent("test:post", {detail: JSON.stringify(o)}));
</script>)HTML";

std::string with_post(const char* page) {
  return std::string(kPost) + page;
}

// The test page: checks what the shell offers a page and posts one JSON report per check.
constexpr const char* kIndex = R"HTML(<!doctype html><html><head><title>t</title></head><body>
<iframe id="f" src="frame.html"></iframe>
<script>
post({check: "start-script", value: window.__startLabel || null,
      world: document.documentElement.dataset.world || null,
      webkit: typeof window.webkit, receiver: typeof window.__tidemarkReceive});
document.addEventListener("test:deliver",
  (e) => post({check: "delivered", value: e.detail, type: typeof e.detail}));
(async () => {
  const bin = await fetch("/data/blob.bin");
  const bytes = new Uint8Array(await bin.arrayBuffer());
  post({check: "binary", status: bin.status, type: bin.headers.get("content-type"),
        bytes: Array.from(bytes)});
  const missing = await fetch("/missing.js");
  post({check: "missing", status: missing.status});
  const broken = await fetch("/broken.html");
  post({check: "broken", status: broken.status});
  const q = await fetch("/data/blob.bin?x=1#frag");
  post({check: "query", status: q.status});
  const spaced = await fetch("/with%20space.txt");
  post({check: "spaced", status: spaced.status, text: await spaced.text()});
  post({check: "open", value: window.open("index.html") === null});
  post({check: "ready"});
})();
</script></body></html>)HTML";

// A frame of the program's own origin: neither kind of start script runs in it, and it has no
// handler of its own.
constexpr const char* kFrame = R"HTML(<!doctype html><script>
post({check: "frame-start-script", value: window.__startLabel || null,
      world: document.documentElement.dataset.world || null,
      handler: typeof (window.webkit && window.webkit.messageHandlers &&
                       window.webkit.messageHandlers.tidemark)}, parent.document);
</script>)HTML";

// Tries to take the top frame to a page of a loopback web server (which would report "left"),
// and reports "stayed" later if it is still there.
constexpr const char* kLeave = R"HTML(<!doctype html><script>
const port = new URLSearchParams(location.search).get("port");
setTimeout(() => post({check: "stayed"}), 1500);
location.href = "http://127.0.0.1:" + port + "/away.html";
</script>)HTML";

// Tries to take the top frame to another page of the program, then reports whether it stayed.
constexpr const char* kHop = R"HTML(<!doctype html><script>
post({check: "hop-loaded"});
setTimeout(() => post({check: "stayed"}), 1500);
location.href = "tidemark://localhost/other.html";
</script>)HTML";

constexpr const char* kOther = R"HTML(<!doctype html><script>
post({check: "other"});
</script>)HTML";

// A one-page HTTP server on 127.0.0.1 (ephemeral port) answering every request with `body`.
class TinyServer {
 public:
  explicit TinyServer(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (true) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++requests_;
        char buf[4096];
        (void)::read(c, buf, sizeof buf);
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        (void)::write(c, reply.data(), reply.size());
        ::close(c);
      }
    });
  }
  ~TinyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Reloads itself once; each load reports the start script it got.
constexpr const char* kReload = R"HTML(<!doctype html><script>
post({check: "load", count: window.__startCount, label: window.__startLabel});
if (!sessionStorage.getItem("again")) { sessionStorage.setItem("again", "1"); location.reload(); }
</script>)HTML";

// Reports whether its root was marked as drawn without backdrop filters by the time it ran.
constexpr const char* kBackdrop = R"HTML(<!doctype html><script>
post({check: "backdrop", flat: document.documentElement.classList.contains("no-backdrop")});
</script>)HTML";

class GtkShellTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under Xvfb)";
    auto made = platform::make_gtk_shell();
    ASSERT_TRUE(made.has_value()) << made.error();
    shell_ = std::move(*made);
    pages_["/index.html"] = {200, "text/html; charset=utf-8", with_post(kIndex)};
    pages_["/frame.html"] = {200, "text/html; charset=utf-8", with_post(kFrame)};
    pages_["/leave.html"] = {200, "text/html; charset=utf-8", with_post(kLeave)};
    pages_["/reload.html"] = {200, "text/html; charset=utf-8", with_post(kReload)};
    pages_["/backdrop.html"] = {200, "text/html; charset=utf-8", with_post(kBackdrop)};
    pages_["/hop.html"] = {200, "text/html; charset=utf-8", with_post(kHop)};
    pages_["/other.html"] = {200, "text/html; charset=utf-8", with_post(kOther)};
    pages_["/data/blob.bin"] = {200, "application/octet-stream", binary_body()};
    pages_["/with space.txt"] = {200, "text/plain", "spaced ok"};
    pages_["/broken.html"] = {500, "text/plain", "internal error"};
  }

  void start(std::function<void(const json&)> on_report) {
    platform::PageSupport support;
    support.serve = [this](const std::string& path) -> PageResponse {
      served_.push_back(path);
      auto it = pages_.find(path);
      return it == pages_.end() ? PageResponse{404, "text/plain", "not found"} : it->second;
    };
    support.start_scripts = [this](const std::string& label) {
      ++script_requests_;
      platform::StartScripts scripts;
      scripts.world = {"window.__worldLabel = " + json(label).dump() + ";", kRelay};
      scripts.page = {"window.__startLabel = " + json(label).dump() + ";",
                      "window.__startCount = " + std::to_string(script_requests_) + ";"};
      return scripts;
    };
    support.on_message = [on_report](const std::string& label, std::string text) {
      json report = json::parse(text, nullptr, false);
      report["label"] = label;
      on_report(report);
    };
    shell_->set_page_support(std::move(support));
  }

  // Runs the loop until something calls exit, or fails after `limit`.
  int run(std::function<void()> on_started, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::atomic<bool> done{false};
    platform::Shell* shell = shell_.get();
    std::thread watchdog([&] {
      auto end = std::chrono::steady_clock::now() + limit;
      while (!done && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!done) shell->exit(99);
    });
    int code = shell_->run(std::move(on_started));
    done = true;
    watchdog.join();
    return code;
  }

  std::unique_ptr<platform::Shell> shell_;
  std::map<std::string, PageResponse> pages_;
  std::vector<std::string> served_;
  int script_requests_ = 0;
};

platform::WindowSpec spec_for(const std::string& label, const std::string& url) {
  platform::WindowSpec s;
  s.label = label;
  s.url = url;
  s.title = "t-" + label;
  s.width = 640;
  s.height = 400;
  return s;
}

}  // namespace

TEST_F(GtkShellTest, PagesLoadThroughTheSchemeAndTalkThroughTheBridge) {
  std::map<std::string, json> reports;
  std::vector<std::string> delivered;
  start([&](const json& r) {
    std::string check = r.value("check", "");
    if (check == "delivered") {
      delivered.push_back(r["value"].get<std::string>());
      EXPECT_EQ(r["type"], "string");
      if (delivered.size() == 2) shell_->exit(0);
      return;
    }
    reports[check] = r;
    if (check == "ready") {
      // Messages reach the page's receiver as values, whatever they hold.
      shell_->deliver("main", R"({"a":"</script><b>'\"\\u2028"})");
      shell_->deliver("main", "plain text with `backticks` and ${braces}");
    }
  });
  int code = run([&] { ASSERT_TRUE(shell_->create_window(spec_for("main", "index.html"))); });
  ASSERT_EQ(code, 0) << "the page did not report back in time";

  EXPECT_EQ(reports["start-script"]["value"], "main") << "start scripts run in the top frame";
  EXPECT_EQ(reports["start-script"]["world"], "main") << "world start scripts run there too";
  EXPECT_EQ(reports["start-script"]["label"], "main");
  EXPECT_EQ(reports["start-script"]["webkit"], "undefined") << "the page's world has no handler";
  EXPECT_EQ(reports["start-script"]["receiver"], "undefined") << "nor the world's receiver";
  ASSERT_TRUE(reports.count("frame-start-script")) << "the frame loaded and could post";
  EXPECT_TRUE(reports["frame-start-script"]["value"].is_null()) << "frames never get start scripts";
  EXPECT_TRUE(reports["frame-start-script"]["world"].is_null()) << "of either world";
  EXPECT_EQ(reports["frame-start-script"]["handler"], "undefined") << "frames have no handler";

  const json& bin = reports["binary"];
  EXPECT_EQ(bin["status"], 200);
  EXPECT_EQ(bin["type"], "application/octet-stream");
  std::string body;
  for (const auto& b : bin["bytes"]) body += static_cast<char>(b.get<int>());
  EXPECT_EQ(body, binary_body()) << "bodies pass byte-exact";
  EXPECT_EQ(reports["missing"]["status"], 404);
  EXPECT_EQ(reports["broken"]["status"], 500);
  EXPECT_EQ(reports["query"]["status"], 200) << "the query and fragment are not part of the key";
  EXPECT_EQ(reports["spaced"]["status"], 200);
  EXPECT_EQ(reports["spaced"]["text"], "spaced ok");
  EXPECT_EQ(reports["open"]["value"], true) << "pages cannot open windows";

  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], R"({"a":"</script><b>'\"\\u2028"})");
  EXPECT_EQ(delivered[1], "plain text with `backticks` and ${braces}");
  EXPECT_GE(script_requests_, 1);
  EXPECT_NE(std::find(served_.begin(), served_.end(), "/data/blob.bin"), served_.end());
}

TEST_F(GtkShellTest, EveryLoadGetsItsStartScriptsAfresh) {
  std::vector<json> loads;
  std::vector<int> requests_at_report;
  start([&](const json& r) {
    if (r.value("check", "") != "load") return;
    loads.push_back(r);
    requests_at_report.push_back(script_requests_);
    if (loads.size() == 2) shell_->exit(0);
  });
  int code = run([&] { ASSERT_TRUE(shell_->create_window(spec_for("main", "reload.html"))); });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(loads.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(loads[i]["label"], "main");
    ASSERT_TRUE(loads[i]["count"].is_number()) << "load " << i << " ran its start scripts";
    // The scripts a document runs are the last ones asked for before it was created.
    EXPECT_EQ(loads[i]["count"].get<int>(), requests_at_report[i]) << "load " << i;
  }
  EXPECT_NE(loads[0]["count"], loads[1]["count"]);
}

// The program's own windows draw without GL compositing, and their pages know it before their
// first script runs; the wallpapers draw with it.
TEST_F(GtkShellTest, OwnPagesAreMarkedAsDrawnWithoutBackdropFiltersAndWallpapersAreNot) {
  std::map<std::string, bool> flat;
  start([&](const json& r) {
    if (r.value("check", "") != "backdrop") return;
    flat[r["label"].get<std::string>()] = r["flat"].get<bool>();
    if (flat.size() == 3) shell_->exit(0);
  });
  int code = run([&] {
    for (const char* label : {"main", "dock", "wall-0"}) {
      ASSERT_TRUE(shell_->create_window(spec_for(label, "backdrop.html")));
    }
  });
  ASSERT_EQ(code, 0) << "the pages did not report back in time";
  EXPECT_TRUE(flat["main"]);
  EXPECT_TRUE(flat["dock"]);
  EXPECT_FALSE(flat["wall-0"]);
}

TEST_F(GtkShellTest, TopFrameStaysOnTheProgramsPages) {
  TinyServer away(with_post("<script>post({check:'left'})</script>"));
  bool left = false, stayed = false;
  start([&](const json& r) {
    if (r.value("check", "") == "left") left = true;
    if (r.value("check", "") == "stayed") {
      stayed = true;
      shell_->exit(0);
    }
  });
  int code = run([&] {
    ASSERT_TRUE(
        shell_->create_window(spec_for("main", "leave.html?port=" + std::to_string(away.port()))));
  });
  EXPECT_EQ(code, 0);
  EXPECT_GE(away.requests(), 1) << "the navigation was tried";
  EXPECT_TRUE(stayed);
  EXPECT_FALSE(left) << "a top-frame navigation away from the page scheme is refused";
}

// A window shows the page it was made with: another page of the program is refused to the page
// itself, while the program may still send the window elsewhere.
TEST_F(GtkShellTest, TopFrameKeepsItsOwnPage) {
  int others = 0;
  bool stayed = false;
  start([&](const json& r) {
    std::string check = r.value("check", "");
    if (check == "other") {
      ++others;
      shell_->exit(0);
    }
    if (check == "stayed") {
      stayed = true;
      // The program's own navigation is the window's new page.
      ASSERT_TRUE(shell_->navigate("main", "other.html"));
    }
  });
  int code = run([&] { ASSERT_TRUE(shell_->create_window(spec_for("main", "hop.html"))); });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(stayed) << "the page's own navigation to another program page is refused";
  EXPECT_EQ(others, 1) << "only the program's navigation reached the other page";
}

TEST_F(GtkShellTest, WindowsByLabelWithEventsAndMainThreadWork) {
  std::vector<platform::WindowEvent> events;
  platform::ShellCallbacks callbacks;
  callbacks.on_window_event = [&](const platform::WindowEvent& ev) {
    events.push_back(ev);
    return ev.kind == platform::WindowEventKind::CloseRequested && ev.label == "keep";
  };
  int exit_seen = -1;
  callbacks.on_exit = [&](int code) { exit_seen = code; };
  shell_->set_callbacks(callbacks);
  start([](const json&) {});

  std::vector<int> order;
  int code = run([&] {
    auto spec = spec_for("keep", "index.html");
    spec.min_width = 300;
    spec.min_height = 200;
    spec.decorations = false;
    ASSERT_TRUE(shell_->create_window(spec));
    EXPECT_FALSE(shell_->create_window(spec).has_value()) << "labels are unique";
    auto hidden = spec_for("hidden", "index.html");
    hidden.visible = false;
    ASSERT_TRUE(shell_->create_window(hidden));
    EXPECT_TRUE(shell_->has_window("keep"));
    EXPECT_EQ(shell_->window_labels(), (std::vector<std::string>{"hidden", "keep"}));
    EXPECT_TRUE(shell_->window_info("keep")->visible);
    EXPECT_FALSE(shell_->window_info("hidden")->visible);
    EXPECT_TRUE(shell_->hide("keep"));
    EXPECT_FALSE(shell_->window_info("keep")->visible);
    EXPECT_TRUE(shell_->show("keep"));
    EXPECT_FALSE(shell_->show("nope").has_value());
    EXPECT_TRUE(shell_->set_click_through("keep", true));
    EXPECT_TRUE(shell_->window_info("keep")->click_through);
    EXPECT_TRUE(shell_->set_level("hidden", platform::WindowLevel::Floating));
    EXPECT_EQ(shell_->window_info("hidden")->level, platform::WindowLevel::Floating);
    EXPECT_FALSE(shell_->monitors().empty());
    EXPECT_TRUE(shell_->primary_monitor().has_value() || !shell_->monitors().empty());

    // Work from other threads runs on the main thread, in order of posting.
    std::thread([&] {
      for (int i = 0; i < 50; ++i) {
        shell_->run_on_main([&, i] {
          EXPECT_TRUE(shell_->on_main_thread());
          order.push_back(i);
        });
      }
      shell_->run_on_main([&] {
        EXPECT_TRUE(shell_->close("hidden"));
        EXPECT_FALSE(shell_->has_window("hidden"));
        shell_->exit(7);
      });
    }).detach();
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(exit_seen, 7) << "on_exit runs before run() returns";
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  bool destroyed = false;
  for (const auto& ev : events) {
    if (ev.kind == platform::WindowEventKind::Destroyed && ev.label == "hidden") destroyed = true;
  }
  EXPECT_TRUE(destroyed);
}
