// In-memory native video players for tests: records every player with its mirrored state and lets
// a test fire the players' events (first frame, failure).
#pragma once

#include <map>
#include <utility>

#include "platform/video.h"

namespace tidemark::platform {

struct FakePlayer {
  std::filesystem::path path;
  VideoFit fit = VideoFit::Cover;
  bool muted = true;
  double volume = 1;
  bool playing = false;
  double opacity = 0;
  double fade_ms = 0;  // of the last opacity change
  int updates = 0;
};

class FakeVideo : public Video {
 public:
  bool available(const std::string& label) const override;
  Status open(const std::string& label, uint64_t id, const std::filesystem::path& path,
              const VideoChange& initial) override;
  void update(const std::string& label, uint64_t id, const VideoChange& change) override;
  void close(const std::string& label, uint64_t id) override;
  void close_all(const std::string& label) override;
  void set_listener(std::function<void(const VideoEvent&)> listener) override;

  // ---- test controls ----
  // Windows whose label is listed here have no video layer.
  void set_unavailable(const std::string& label, bool unavailable);
  // Fails the next open with this text.
  void fail_next_open(std::string error);
  // Fires an event of an open player (ignored for a closed one, as the platform promises).
  void fire(const std::string& label, uint64_t id, VideoEventKind kind);
  const FakePlayer* player(const std::string& label, uint64_t id) const;
  size_t count(const std::string& label) const;
  size_t opened() const { return opened_; }

 private:
  std::map<std::pair<std::string, uint64_t>, FakePlayer> players_;
  std::map<std::string, bool> unavailable_;
  std::optional<std::string> fail_open_;
  std::function<void(const VideoEvent&)> listener_;
  size_t opened_ = 0;
};

}  // namespace tidemark::platform
