/*
 * Keeps video players as plain records keyed by window label and id, changed through the Video
 * interface and read back by tests. Nothing plays or fades: events come only from fire(), which
 * calls the listener directly. There is no lock here, so the calls belong on one thread.
 */
#include "platform/fake/fake_video.h"

namespace tidemark::platform {
namespace {

void apply(FakePlayer& p, const VideoChange& c) {
  if (c.fit) p.fit = *c.fit;
  if (c.muted) p.muted = *c.muted;
  if (c.volume) p.volume = *c.volume;
  if (c.playing) p.playing = *c.playing;
  // fade_ms counts only together with an opacity, so a change carrying a fade alone leaves both
  // values as they were.
  if (c.opacity) {
    p.opacity = *c.opacity;
    p.fade_ms = c.fade_ms;
  }
}

}  // namespace

bool FakeVideo::available(const std::string& label) const {
  auto it = unavailable_.find(label);
  return it == unavailable_.end() || !it->second;
}

Status FakeVideo::open(const std::string& label, uint64_t id, const std::filesystem::path& path,
                       const VideoChange& initial) {
  // The scripted failure comes before the availability test and is used up even for a window
  // without a video layer.
  if (fail_open_) {
    auto error = std::move(*fail_open_);
    fail_open_.reset();
    return fail(error);
  }
  if (!available(label)) return fail("no video layer in " + label);
  FakePlayer p;
  p.path = path;
  apply(p, initial);
  // Opening a pair that is already open replaces its player, which puts updates back to 0 while
  // opened_ still grows.
  players_[{label, id}] = p;
  ++opened_;
  return ok();
}

void FakeVideo::update(const std::string& label, uint64_t id, const VideoChange& change) {
  auto it = players_.find({label, id});
  if (it == players_.end()) return;
  apply(it->second, change);
  ++it->second.updates;
}

void FakeVideo::close(const std::string& label, uint64_t id) {
  players_.erase({label, id});
}

void FakeVideo::close_all(const std::string& label) {
  std::erase_if(players_, [&](const auto& entry) { return entry.first.first == label; });
}

void FakeVideo::set_listener(std::function<void(const VideoEvent&)> listener) {
  listener_ = std::move(listener);
}

void FakeVideo::set_unavailable(const std::string& label, bool unavailable) {
  unavailable_[label] = unavailable;
}

void FakeVideo::fail_next_open(std::string error) {
  fail_open_ = std::move(error);
}

void FakeVideo::fire(const std::string& label, uint64_t id, VideoEventKind kind) {
  if (!players_.count({label, id}) || !listener_) return;
  listener_(VideoEvent{label, id, kind});
}

const FakePlayer* FakeVideo::player(const std::string& label, uint64_t id) const {
  auto it = players_.find({label, id});
  return it == players_.end() ? nullptr : &it->second;
}

size_t FakeVideo::count(const std::string& label) const {
  size_t n = 0;
  for (const auto& [key, p] : players_) n += key.first == label;
  return n;
}

}  // namespace tidemark::platform
