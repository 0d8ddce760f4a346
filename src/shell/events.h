// Back end → page events. Emission works from any thread; delivery happens on the main thread.
// Without a delivery function each event reaches the pages as one JSON message:
//   {"kind":"event","event":NAME,"target":LABEL or null,"payload":VALUE}
// sent to every window (target null) or to the windows of one label. The page bridge installs
// its own delivery, which hands each event only to the pages that subscribed to it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/shell.h"

namespace tidemark::shell {

struct EmittedEvent {
  std::string target;  // "*" for every window
  std::string name;
  json payload;
};

class Events {
 public:
  // Delivers one event on the main thread: target "*" for every window, the payload as JSON text.
  using Delivery = std::function<void(const std::string& target, const std::string& name,
                                      const std::string& payload_text)>;

  explicit Events(platform::Shell& shell) : shell_(shell) {}

  // Replaces the default delivery (nullptr restores it).
  void set_delivery(Delivery delivery);

  // Sends `name` with `payload` to every window.
  void emit_all(std::string_view name, const json& payload);
  // Sends `name` with `payload` to the window labelled `label`.
  void emit_to(std::string_view label, std::string_view name, const json& payload);

  // Events that stand for a window's present state (shown or not, under the pointer or not): the
  // last value sent to `label` is kept, so that a page of that window subscribing later (loaded
  // again after its web process ended, or after the value was sent) is given it at once instead
  // of waiting for the next change.
  void keep_latest(std::string_view label, std::string_view name);
  // The last value of such an event sent to `label`, if any since the window was last closed.
  std::optional<json> latest(std::string_view label, std::string_view name) const;
  // The window `label` is gone: what was sent to it stands for nothing now.
  void forget_latest(std::string_view label);

  // Event names: alphanumeric characters, '-', '/', ':' and '_' only.
  static Status check_name(std::string_view name);

  // Tests: keep a copy of every emitted event.
  void record(bool on);
  std::vector<EmittedEvent> recorded() const;
  void clear_recorded();

 private:
  void send(std::string target, std::string_view name, const json& payload);

  platform::Shell& shell_;
  mutable std::mutex mutex_;
  bool recording_ = false;
  Delivery delivery_;
  std::vector<EmittedEvent> recorded_;
  std::set<std::pair<std::string, std::string>, std::less<>> kept_;  // (label, name)
  std::map<std::pair<std::string, std::string>, json, std::less<>> latest_;
};

}  // namespace tidemark::shell
