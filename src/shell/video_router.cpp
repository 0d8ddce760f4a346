/*
 * Turns a page's video messages into calls on the native players and sends the outcome back. A
 * file to open is first resolved against the scope folder; a refusal is answered at once, while
 * the player's own news arrives through the listener set in the constructor. Both ways end in the
 * same function, which writes the reply. Where the shell offers no video, messages are dropped.
 */
#include "shell/video_router.h"

#include <cmath>
#include <system_error>

#include "common/log.h"

namespace tidemark::shell {
namespace {

// std::clamp would hand a NaN on unchanged, so numbers that are not finite are turned away here,
// together with values that are no numbers.
std::optional<double> finite(const json& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// The file `path` when it is a regular file inside `scope` once symlinks and ".." are resolved.
std::optional<std::filesystem::path> inside(const std::filesystem::path& scope,
                                            const std::string& path) {
  if (path.empty() || scope.empty()) return std::nullopt;
  std::error_code ec;
  // Both paths are made canonical before they are compared, so a link inside the folder is judged
  // by where it points. Both must exist, since canonical fails otherwise.
  auto root = std::filesystem::canonical(scope, ec);
  if (ec) return std::nullopt;
  auto file = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto rel = file.lexically_relative(root);
  // With root /data, the file /data/a/b.mp4 gives a/b.mp4 and /data2/c.mp4 gives ../data2/c.mp4.
  // Comparing whole components keeps such a sibling out, which a plain prefix test would let in,
  // and still admits a file named `..x.mp4`.
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return file;
}

}  // namespace

// A field is assigned only when its value is present and of the right type; otherwise it keeps
// what VideoChange starts with. Numbers out of range are pulled to the nearest bound, so a volume
// of 1.7 becomes 1.0 and a fade of 90000 becomes 60000.
platform::VideoChange read_video_change(const json& state, const json& fade_ms) {
  platform::VideoChange c;
  if (state.is_object()) {
    if (auto it = state.find("fit"); it != state.end() && it->is_string()) {
      // A value CSS would not take leaves the stage's default.
      c.fit = platform::parse_video_fit(it->get_ref<const std::string&>())
                  .value_or(platform::VideoFit::Cover);
    }
    if (auto it = state.find("muted"); it != state.end() && it->is_boolean())
      c.muted = it->get<bool>();
    if (auto it = state.find("playing"); it != state.end() && it->is_boolean())
      c.playing = it->get<bool>();
    if (auto it = state.find("volume"); it != state.end()) {
      if (auto v = finite(*it)) c.volume = std::clamp(*v, 0.0, 1.0);
    }
    if (auto it = state.find("opacity"); it != state.end()) {
      if (auto v = finite(*it)) c.opacity = std::clamp(*v, 0.0, 1.0);
    }
  }
  if (auto f = finite(fade_ms)) c.fade_ms = std::clamp(*f, 0.0, 60000.0);
  return c;
}

VideoRouter::VideoRouter(platform::Shell& shell, std::filesystem::path scope)
    : shell_(shell), scope_(std::move(scope)) {
  if (auto* video = shell_.video()) {
    // The listener holds `this`, so the destructor takes it off again. The shell must outlive this
    // object, because the destructor still calls it.
    video->set_listener([this](const platform::VideoEvent& e) {
      tell(e.label, e.id, e.kind == platform::VideoEventKind::Ready ? "ready" : "failed");
    });
  }
}

VideoRouter::~VideoRouter() {
  if (auto* video = shell_.video()) video->set_listener(nullptr);
}

bool VideoRouter::available(const std::string& label) const {
  auto* video = shell_.video();
  return video != nullptr && video->available(label);
}

void VideoRouter::tell(const std::string& label, uint64_t id, const char* event) {
  json message = {{"kind", "video"}, {"id", id}, {"event", event}};
  shell_.deliver(label, message.dump());
}

void VideoRouter::handle(const std::string& label, const json& message) {
  auto* video = shell_.video();
  if (video == nullptr) return;
  auto op = message.find("op");
  auto id_field = message.find("id");
  // The id has to be a non-negative integer; -1 and 1.5 are parsed as other number types. Without
  // one there is no player to name in a reply, so the message is dropped silently.
  if (op == message.end() || !op->is_string() || id_field == message.end() ||
      !id_field->is_number_unsigned()) {
    return;
  }
  uint64_t id = id_field->get<uint64_t>();
  const std::string& what = op->get_ref<const std::string&>();
  // Static because the lambda returns a reference to it for a missing field. Being null, it is no
  // string, object or number, so the code below treats it as absent.
  static const json none;
  auto field = [&](const char* key) -> const json& {
    auto it = message.find(key);
    return it == message.end() ? none : *it;
  };
  if (what == "open") {
    const json& path = field("path");
    auto file = path.is_string() ? inside(scope_, path.get<std::string>()) : std::nullopt;
    if (!file) {
      log::debug("tidemark: video " + label + "#" + std::to_string(id) +
                 " refused: not a file of the data folder");
      tell(label, id, "failed");
      return;
    }
    // The player gets the resolved path, not the page's text. Opening passes no fade, so a
    // "fadeMs" in this message has no effect.
    if (auto opened = video->open(label, id, *file, read_video_change(field("state"), none));
        !opened) {
      log::debug("tidemark: video " + label + "#" + std::to_string(id) + ": " + opened.error());
      tell(label, id, "failed");
    }
  } else if (what == "set") {
    video->update(label, id, read_video_change(field("state"), field("fadeMs")));
  } else if (what == "close") {
    // An op other than these three is ignored without a reply.
    video->close(label, id);
  }
}

void VideoRouter::page_gone(const std::string& label) {
  if (auto* video = shell_.video()) video->close_all(label);
}

}  // namespace tidemark::shell
