#include "mac/clipboard_history.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "core/process.h"
#include "core/run_capture.h"

namespace tidemark::mac {
namespace {

std::atomic<bool> g_enabled{false};
// Bumped at each switch-off, so that the watcher forgets its last text even when it never saw
// the history off (switched off and on again between two checks).
std::atomic<uint64_t> g_generation{0};

struct History {
  std::mutex mutex;
  std::deque<std::string> entries;
};

History& history() {
  static History h;
  return h;
}

void watch_loop() {
  ClipWatcher watcher;
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    watcher.check();
  }
}

}  // namespace

void set_clip_history(bool on) {
  if (on) {
    g_enabled.store(true);
    static std::once_flag started;
    std::call_once(started, [] { std::thread(watch_loop).detach(); });
  } else {
    g_enabled.store(false);
    g_generation.fetch_add(1);
    clip_clear();
  }
}

bool clip_history_enabled() {
  return g_enabled.load();
}

std::vector<std::string> clip_list() {
  auto& h = history();
  std::lock_guard lock(h.mutex);
  std::vector<std::string> out;
  out.reserve(h.entries.size());
  for (const auto& e : h.entries) out.push_back(core::utf8_prefix(e, kClipShowChars));
  return out;
}

void clip_clear() {
  auto& h = history();
  std::lock_guard lock(h.mutex);
  h.entries.clear();
}

Status clip_copy(uint64_t index) {
  std::string text;
  {
    auto& h = history();
    std::lock_guard lock(h.mutex);
    if (index >= h.entries.size()) return fail("ya no est\u00E1");
    text = h.entries[index];
  }
  // pbcopy's exit status and write errors are not looked at; only a failed start is an error.
  auto r = core::run_process("pbcopy", {}, text);
  if (!r) return fail(r.error());
  return ok();
}

void ClipWatcher::check() {
  uint64_t generation = g_generation.load();
  if (generation != generation_) {
    generation_ = generation;
    last_.clear();
  }
  if (!g_enabled.load()) {
    last_.clear();
    return;
  }
  auto r = core::run_process("pbpaste", {});
  if (!r) return;
  store(r->out, generation);
}

void ClipWatcher::record(const std::string& clipboard_bytes) {
  store(clipboard_bytes, std::nullopt);
}

void ClipWatcher::store(const std::string& clipboard_bytes,
                        std::optional<uint64_t> read_in_generation) {
  std::string text =
      core::utf8_prefix(core::trim_text(core::lossy_utf8(clipboard_bytes)), kClipKeepChars);
  if (text.empty() || text == last_) return;
  auto& h = history();
  std::lock_guard lock(h.mutex);
  // A reading taken before the history was switched off (pbpaste was still running) is dropped,
  // so the list stays empty while the history is off.
  if (read_in_generation && (!g_enabled.load() || g_generation.load() != *read_in_generation)) {
    return;
  }
  last_ = text;
  std::erase(h.entries, text);
  h.entries.push_front(text);
  while (h.entries.size() > kClipEntries) h.entries.pop_back();
}

}  // namespace tidemark::mac
