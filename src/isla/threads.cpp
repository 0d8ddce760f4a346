// The watchers' threads over the real clocks, the probes and the shell. Every window change from
// these threads is posted to the main thread and never awaited by the hover watcher; what it reads
// of the windowing system (the primary display, the window's position) comes from a copy that a
// posted main-thread task refreshes.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "common/thread_name.h"
#include "core/state.h"
#include "isla/watchers.h"
#include "isla/window.h"
#include "mac/probes.h"
#include "wallpaper/monitor_thread.h"
#include "wallpaper/window_probes.h"

namespace tidemark::isla {

namespace {

using namespace std::chrono_literals;

// A stop flag the watchers' sleeps wait on, so that the final exit ends them at once.
struct Stopper {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;

  // False when stopped.
  bool sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(m);
    return !cv.wait_for(lock, d, [this] { return stop; });
  }
  bool stopped() {
    std::lock_guard lock(m);
    return stop;
  }
  void request() {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    cv.notify_all();
  }
};

PassConfig read_config(core::App& app) {
  auto lock = app.state->lock();
  return {app.state->config.isla, app.state->config.islaFsHide};
}

// What the main thread last saw of the display and the window.
struct MainView {
  std::mutex m;
  std::optional<PrimaryDisplay> display;
  std::optional<PixelPos> window;
  bool refreshing = false;
  uint64_t asked = 0;
};

class RealHoverEnv final : public HoverEnv {
 public:
  explicit RealHoverEnv(core::App& app) : app_(app), view_(std::make_shared<MainView>()) {}

  // Called once per pass before the pass: asks the main thread for a fresh view every 10 passes,
  // and on every pass while no display is known.
  void refresh(uint64_t tick) {
    std::lock_guard lock(view_->m);
    if (view_->refreshing) return;
    if (view_->display && tick % 10 != 0) return;
    view_->refreshing = true;
    auto view = view_;
    core::App* app = &app_;
    app_.shell.run_on_main([view, app] {
      auto d = primary_display_rect(*app);
      std::optional<PixelPos> at;
      if (auto info = app->shell.window_info(kLabel)) {
        at = PixelPos{static_cast<int64_t>(info->rect.x), static_cast<int64_t>(info->rect.y)};
      }
      std::lock_guard l(view->m);
      view->display = d;
      view->window = at;
      view->refreshing = false;
    });
  }

  MonoInstant now() override { return MonoClock::now(); }
  PassConfig config() override { return read_config(app_); }
  bool window_exists() override { return isla_window_open(); }
  std::optional<PrimaryDisplay> display() override {
    std::lock_guard lock(view_->m);
    return view_->display;
  }
  // No display known yet and the main thread still to answer for one: not a reason to rest, as
  // nothing would announce its answer.
  bool awaiting_display() {
    std::lock_guard lock(view_->m);
    return !view_->display && view_->refreshing;
  }
  double top_gap() override { return isla_top_gap(app_); }
  std::optional<PixelPos> window_position() override {
    std::lock_guard lock(view_->m);
    return view_->window;
  }
  // Whether the passes since the last call sent anything or changed the window.
  bool take_acted() { return std::exchange(acted_, false); }

  void move_window(PixelPos to, const PrimaryDisplay& d) override {
    acted_ = true;
    const double s = usable_scale(d.scale);
    platform::Rect r{static_cast<double>(to.x), static_cast<double>(to.y),
                     static_cast<double>(rnd(kWinW * s)), static_cast<double>(rnd(kWinH * s))};
    auto& shell = app_.shell;
    shell.run_on_main([&shell, r] { (void)shell.set_rect(kLabel, r); });
  }
  std::optional<std::pair<int32_t, int32_t>> pointer(double scale) override {
    return mac::pointer_position(app_.shell.probes(), scale);
  }
  bool button_down() override { return app_.shell.probes().main_button_down(); }
  bool display_covered(const PrimaryDisplay& d) override {
    return wallpaper::rect_fully_covered(
        app_.shell.probes(), {d.x, d.y, static_cast<int32_t>(d.w), static_cast<int32_t>(d.h)},
        usable_scale(d.scale));
  }
  void set_click_through(bool on) override {
    acted_ = true;
    auto& shell = app_.shell;
    shell.run_on_main([&shell, on] { (void)shell.set_click_through(kLabel, on); });
  }
  void send_hover(bool on) override {
    acted_ = true;
    app_.events.emit_to(kLabel, "isla:hover", json(on));
  }
  void send_visible(bool on) override {
    acted_ = true;
    app_.events.emit_to(kLabel, "isla:visible", json(on));
  }

 private:
  core::App& app_;
  std::shared_ptr<MainView> view_;
  bool acted_ = false;
};

// Runs `fn` on the main thread; answers its value, or none when it did not come within `wait`
// (or the watchers were stopped meanwhile).
template <typename T, typename F>
std::optional<T> on_main_within(core::App& app, Stopper& stopper, std::chrono::milliseconds wait,
                                F fn) {
  // The answer is kept under the stopper's own lock, so that its notification cannot be lost.
  auto slot = std::make_shared<std::optional<T>>();
  Stopper* st = &stopper;
  // Once the main loop has ended nothing would run it: no waiting then.
  const bool taken = app.shell.try_run_on_main([slot, st, fn = std::move(fn)]() mutable {
    T v = fn();
    {
      std::lock_guard lock(st->m);
      *slot = std::move(v);
    }
    st->cv.notify_all();
  });
  if (!taken) return std::nullopt;
  std::unique_lock lock(stopper.m);
  stopper.cv.wait_for(lock, wait, [&] { return stopper.stop || slot->has_value(); });
  return *slot;
}

class RealWakeEnv final : public WakeEnv {
 public:
  RealWakeEnv(core::App& app, Stopper& stopper) : app_(app), stopper_(stopper) {}
  WallInstant wall_now() override { return std::chrono::system_clock::now(); }
  void sleep(std::chrono::milliseconds d) override { (void)stopper_.sleep(d); }
  bool isla_on() override { return read_config(app_).isla; }
  bool window_exists() override { return isla_window_open(); }
  void close_window(std::chrono::milliseconds wait) override {
    core::App* app = &app_;
    (void)on_main_within<bool>(app_, stopper_, wait, [app] {
      close_isla_window(*app);
      return true;
    });
  }
  std::optional<Status> create_window(std::chrono::milliseconds wait) override {
    core::App* app = &app_;
    return on_main_within<Status>(app_, stopper_, wait, [app] { return create_isla_window(*app); });
  }
  void print(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }

 private:
  core::App& app_;
  Stopper& stopper_;
};

struct Watchers {
  Stopper stopper;
  std::thread wake;
  std::unique_ptr<wallpaper::MonitorThread> hover;
};

// The hover watcher's pace: 50 ms passes while anything happens; after any activity at least 30
// of them (1.5 s, so the placement check and the 500-ms readings run once), and 10 after a rest
// that ended on its own; then a rest until the pointer, a window, a display or the program's
// settings change, 30 s at the longest (the rest's end on its own only guards against a change
// the window server did not announce, and costs a burst of passes).
constexpr unsigned kHoverLinger = 30;
constexpr unsigned kHoverSafetyLinger = 10;
constexpr std::chrono::seconds kHoverLongestRest{30};

}  // namespace

void start_isla_watchers(core::App& app) {
  auto w = std::make_shared<Watchers>();
  core::App* a = &app;
  Watchers* raw = w.get();
  w->wake = std::thread([a, raw] {
    name_this_thread("isla-wake");
    RealWakeEnv env(*a, raw->stopper);
    WakeWatch watch = start_wake_watch(env);
    while (!raw->stopper.stopped()) wake_pass(watch, env);
  });
  // Owned by the hover thread's pass and rest check, which both run on that thread.
  struct HoverSide {
    RealHoverEnv env;
    HoverWatch watch;
    explicit HoverSide(core::App& app) : env(app) { watch.gap = isla_top_gap(app); }
  };
  auto side = std::make_shared<HoverSide>(app);
  wallpaper::RestPolicy rest;
  rest.feed = &app.shell.activity();
  rest.linger = kHoverLinger;
  rest.safety_linger = kHoverSafetyLinger;
  rest.longest = kHoverLongestRest;
  rest.may_rest = [side]() -> std::optional<std::chrono::milliseconds> {
    const bool acted = side->env.take_acted();
    if (side->env.window_exists() && side->env.awaiting_display()) return std::nullopt;
    std::lock_guard lock(isla_shared_mutex());
    if (acted || !hover_at_rest(side->watch, isla_shared())) return std::nullopt;
    return kHoverLongestRest;
  };
  w->hover = std::make_unique<wallpaper::MonitorThread>(
      [side] {
        // The main thread is asked for the display only while there is a window to care for.
        if (side->env.window_exists()) side->env.refresh(side->watch.tick + 1);
        hover_pass(side->watch, side->env);
      },
      50ms, "isla-hover", std::move(rest));
  w->hover->start();
  app.hooks.on_final_exit.push_back([w](core::App&) {
    w->stopper.request();
    w->hover->stop();
    if (w->wake.joinable()) w->wake.join();
  });
}

}  // namespace tidemark::isla
