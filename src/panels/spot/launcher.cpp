/*
 * Shows, hides and answers for the search window. show() creates it if needed, places it, marks
 * the instant, then shows and focuses it; toggle() picks show or hide from the visibility the
 * window reports. A query is normalised, checked for length, then ranked against an index
 * snapshot, directly in files() and in a callback in search().
 */
#include "panels/spot/launcher.h"

#include "core/text.h"

namespace tidemark::spot {

platform::WindowSpec spot_window_spec() {
  return floating_spec("spot", "spot.html", "Tidemark Buscar", kSpotWidth, kSpotHeight);
}

Launcher::Launcher(core::App& app, SteadyClock clock, Scheduler schedule, FileIndex::Builder build)
    : app_(app),
      clock_(clock),
      window_("spot", clock, std::move(schedule)),
      index_(clock, std::move(build)) {}

void Launcher::show() {
  if (!app_.shell.has_window("spot")) {
    if (!app_.shell.create_window(spot_window_spec())) return;
  }
  if (auto m = pointer_display(app_)) {
    // The window size is in logical pixels and is scaled to the monitor's physical ones. At
    // 3840x2160, origin 0,0 and scale 2, left is (3840 - 1560) * 0.5 = 1140 and top is 475.2 - 52
    // = 423.2, cut to 423.
    const double s = m->scale;
    const double left = m->x + (m->w - kSpotWidth * s) * 0.5;
    const double top = m->y + 0.22 * m->h - 26 * s;
    (void)app_.shell.set_rect(
        "spot", {static_cast<double>(trunc_i32(left)), static_cast<double>(trunc_i32(top)),
                 kSpotWidth * s, kSpotHeight * s});
  }
  // Marked before the calls below, so the focus changes they cause fall inside the grace.
  window_.mark_shown();
  (void)app_.shell.show("spot");
  (void)app_.shell.unminimize("spot");
  (void)app_.shell.focus("spot");
  app_.events.emit_to("spot", "spot:open", nullptr);
}

void Launcher::hide() {
  window_.hide(app_);
}

void Launcher::toggle() {
  if (window_.visible(app_)) {
    hide();
  } else {
    show();
  }
}

namespace {

json ranked(const Index& index, const std::string& query) {
  json out = json::array();
  for (const auto& f : rank_files(index, query)) out.push_back(to_json_value(f));
  return out;
}

}  // namespace

json Launcher::files(const std::string& q) {
  const std::string query = normalise_query(q);
  if (core::utf8_length(query) < 2) return json::array();
  return ranked(*index_.entries(), query);
}

void Launcher::search(const std::string& q, std::function<void(json)> done) {
  std::string query = normalise_query(q);
  // Checked before the index is touched, so a query that is too short never starts a walk.
  if (core::utf8_length(query) < 2) return done(json::array());
  index_.when_ready([query = std::move(query), done = std::move(done)](
                        std::shared_ptr<const Index> index) { done(ranked(*index, query)); });
}

json Launcher::apps() {
  std::vector<SpotApp> list;
  {
    // An age of exactly 300 s already counts as stale. The JSON is built from a copy after the
    // lock is released.
    std::lock_guard lock(apps_mutex_);
    if (apps_ && clock_() - apps_->first < kAppsFresh) {
      list = apps_->second;
    } else {
      // There is no application list to build on this platform.
      apps_.emplace(clock_(), std::vector<SpotApp>{});
    }
  }
  json out = json::array();
  for (const auto& a : list) out.push_back(json::object({{"name", a.name}, {"key", a.key}}));
  return out;
}

std::string Launcher::hotkey() {
  std::lock_guard lock(hotkey_mutex_);
  return hotkey_label_;
}

}  // namespace tidemark::spot
