/*
 * Sends events to the pages of one window or of all windows, and remembers the last value of
 * chosen ones. Both public emitters pass through one function, which records the event and updates
 * the kept value under the mutex, then releases it and queues the delivery on the main thread. A
 * value is kept only for pairs of label and name registered beforehand, so an event sent before
 * its registration leaves nothing to look up.
 */
#include "shell/events.h"

#include "common/log.h"

namespace tidemark::shell {

Status Events::check_name(std::string_view name) {
  // The loop never runs for an empty name, so emptiness has to be ruled out here.
  bool good = !name.empty();
  for (char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '/' && c != ':' && c != '_') good = false;
  }
  if (!good) {
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return ok();
}

void Events::emit_all(std::string_view name, const json& payload) {
  send("*", name, payload);
}

void Events::emit_to(std::string_view label, std::string_view name, const json& payload) {
  send(std::string(label), name, payload);
}

void Events::send(std::string target, std::string_view name, const json& payload) {
  // A yes/no or a number says what happened (a hover began or ended); anything else may hold
  // the user's texts and is left out.
  if (log::debug_enabled()) {
    log::event(target, name,
               payload.is_boolean() || payload.is_number() ? payload.dump() : std::string());
  }
  Delivery delivery;
  {
    // The delivery function is copied out under the lock and queued after its release, so a
    // replacement made meanwhile affects later events only.
    std::lock_guard lock(mutex_);
    if (recording_) recorded_.push_back({target, std::string(name), payload});
    if (auto key = std::pair{target, std::string(name)}; kept_.contains(key))
      latest_[key] = payload;
    delivery = delivery_;
  }
  if (delivery) {
    // The text is made on the calling thread, so the queued job owns all it uses and `payload` may
    // end with the call. With the replace handler, invalid UTF-8 becomes U+FFFD where dump would
    // otherwise throw.
    auto text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    shell_.run_on_main([delivery = std::move(delivery), target = std::move(target),
                        name = std::string(name),
                        text = std::move(text)] { delivery(target, name, text); });
    return;
  }
  json message = {{"kind", "event"},
                  {"event", std::string(name)},
                  {"target", target == "*" ? json(nullptr) : json(target)},
                  {"payload", payload}};
  auto text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  shell_.run_on_main([this, target = std::move(target), text = std::move(text)] {
    // Windows are looked up when the job runs, not when the event was sent, so one closed in
    // between is skipped.
    if (target == "*") {
      for (const auto& label : shell_.window_labels()) shell_.deliver(label, text);
    } else if (shell_.has_window(target)) {
      shell_.deliver(target, text);
    }
  });
}

void Events::keep_latest(std::string_view label, std::string_view name) {
  std::lock_guard lock(mutex_);
  kept_.emplace(std::string(label), std::string(name));
}

std::optional<json> Events::latest(std::string_view label, std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = latest_.find(std::pair{std::string(label), std::string(name)});
  if (it == latest_.end()) return std::nullopt;
  return it->second;
}

void Events::forget_latest(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Only the values go. The registration in kept_ stays, so a window opened again under this label
  // has its values kept anew.
  std::erase_if(latest_, [&](const auto& entry) { return entry.first.first == label; });
}

void Events::set_delivery(Delivery delivery) {
  std::lock_guard lock(mutex_);
  delivery_ = std::move(delivery);
}

void Events::record(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

std::vector<EmittedEvent> Events::recorded() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

void Events::clear_recorded() {
  std::lock_guard lock(mutex_);
  recorded_.clear();
}

}  // namespace tidemark::shell
