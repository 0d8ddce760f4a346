/*
 * Sends alerts to the Island page as events and records what the page reports back. Peeks and pill
 * sizes go into one process-wide record under its mutex, which the watcher threads share. Sending
 * an alert does not start a peek; that takes a separate call.
 */
#include "isla/alerts.h"

#include <algorithm>
#include <cmath>

#include "isla/geometry.h"

namespace tidemark::isla {

namespace {

double clamp_size(double v, double lo, double hi) {
  // std::clamp would hand NaN back unchanged, since its comparisons with NaN are false.
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

}  // namespace

json alert_payload(const std::string& icon, const std::string& title, const std::string& text,
                   uint32_t ms) {
  json out = json::object();
  out["icon"] = icon;
  out["title"] = title;
  out["text"] = text;
  out["ms"] = ms;
  out["important"] = icon == "bell" || icon == "battery-low";
  return out;
}

void show_isla_alert(core::App& app, const std::string& icon, const std::string& title,
                     const std::string& text, uint32_t ms) {
  app.events.emit_to(kLabel, "isla:alert", alert_payload(icon, title, text, ms));
}

void isla_peek(uint64_t ms, bool important, MonoInstant now) {
  // Capped first, so a huge count cannot overflow the signed deadline. A later call replaces the
  // deadline, even with an earlier one.
  ms = std::min(ms, kMaxPeekMs);
  std::lock_guard lock(isla_shared_mutex());
  auto& s = isla_shared();
  s.peek_until = now + std::chrono::milliseconds(ms);
  s.important = important;
}

void isla_resize(double w, double h) {
  std::lock_guard lock(isla_shared_mutex());
  auto& s = isla_shared();
  s.pill_w = clamp_size(w, 40, kWinW);
  s.pill_h = clamp_size(h, 20, kWinH);
}

std::mutex& isla_shared_mutex() {
  static std::mutex m;
  return m;
}

IslaShared& isla_shared() {
  static IslaShared s;
  return s;
}

std::atomic<bool> isla_watch_reset{false};
std::atomic<bool> isla_media_resend{false};

}  // namespace tidemark::isla
