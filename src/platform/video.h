// Native video players drawn under a window's web view. Pages keep a transparent stand-in element
// for each video and the shell mirrors its state (fit, sound, play/pause, opacity, lifetime) onto
// a player of this interface. A platform without native players answers no interface, and pages
// then play videos themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/types.h"

namespace tidemark::platform {

// How a video fills its box, as CSS object-fit draws it (centred).
enum class VideoFit { Cover, Contain, Fill, None, ScaleDown };

// The fit for a CSS object-fit value; none for a value CSS would not take.
std::optional<VideoFit> parse_video_fit(std::string_view css);

// Where a source of natural size w × h lands inside a box of bw × bh under `fit`, centred, in the
// box's coordinates (may reach outside the box: cover and none crop). Empty for an empty source.
Rect video_fit_rect(VideoFit fit, double w, double h, double bw, double bh);

// The CSS "ease" timing function (cubic-bezier(0.25, 0.1, 0.25, 1)) at progress t in [0, 1].
double css_ease(double t);

// A change to a player; fields left empty keep their value. Opacity moves to its new value over
// fade_ms with the CSS "ease" curve (at once when fade_ms is 0).
struct VideoChange {
  std::optional<VideoFit> fit;
  std::optional<bool> muted;
  std::optional<double> volume;  // 0..1
  std::optional<bool> playing;
  std::optional<double> opacity;  // 0..1
  double fade_ms = 0;
};

enum class VideoEventKind {
  Ready,   // the first frame is on screen
  Failed,  // the file cannot be played; the player is stopped and shows nothing new
};

struct VideoEvent {
  std::string label;
  uint64_t id = 0;
  VideoEventKind kind = VideoEventKind::Ready;
};

// The players of every window, keyed by window label and a number the page chose. A new player
// is drawn above the window's older ones and below its web view. Main thread only; events come
// on the main thread too, never for a player after it was closed.
class Video {
 public:
  virtual ~Video() = default;
  // Whether window `label` can show native players.
  virtual bool available(const std::string& label) const = 0;
  // Starts player `id` of `label` on the local file `path` (silent failures come as events).
  virtual Status open(const std::string& label, uint64_t id, const std::filesystem::path& path,
                      const VideoChange& initial) = 0;
  virtual void update(const std::string& label, uint64_t id, const VideoChange& change) = 0;
  // Stops and removes a player; unknown ids are ignored.
  virtual void close(const std::string& label, uint64_t id) = 0;
  // Stops and removes every player of a window.
  virtual void close_all(const std::string& label) = 0;
  virtual void set_listener(std::function<void(const VideoEvent&)> listener) = 0;
};

}  // namespace tidemark::platform
