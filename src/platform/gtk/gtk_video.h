// Native video under the web view of a wallpaper window: the window holds an overlay whose lower
// part is a black backdrop with one GStreamer player (playbin drawing into gtksink) per video the
// page shows, and whose upper part is the web view with a transparent background.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "platform/video.h"

namespace tidemark::platform::gtk {

class GtkVideo : public Video {
 public:
  GtkVideo();
  ~GtkVideo() override;
  GtkVideo(const GtkVideo&) = delete;
  GtkVideo& operator=(const GtkVideo&) = delete;

  // The widget that holds `view` in `window`: with `layer` and a usable player, an overlay with
  // the video layer under the (then transparent) view; otherwise the view itself.
  GtkWidget* host(const std::string& label, GtkWidget* window, WebKitWebView* view, bool layer);

  bool available(const std::string& label) const override;
  Status open(const std::string& label, uint64_t id, const std::filesystem::path& path,
              const VideoChange& initial) override;
  void update(const std::string& label, uint64_t id, const VideoChange& change) override;
  void close(const std::string& label, uint64_t id) override;
  void close_all(const std::string& label) override;
  void set_listener(std::function<void(const VideoEvent&)> listener) override;

  // The players of a window and a player's position in seconds (tests and the debug log).
  size_t count(const std::string& label) const;
  std::optional<double> position(const std::string& label, uint64_t id) const;

  struct Player;
  struct Layer;
  // Used by the players' callbacks.
  void post_event(const Player& player, VideoEventKind kind);
  void forget_layer(Layer* layer);

 private:
  Player* find(const std::string& label, uint64_t id) const;

  // Empty when native players work; otherwise why not (said once in the debug log).
  std::string missing_;
  bool told_ = false;
  // Every player ever opened gets the next serial: an event of a closed player never reaches a
  // later one that took the same label and number (a page loaded again numbers its own).
  uint64_t next_serial_ = 1;
  std::map<std::string, std::unique_ptr<Layer>> layers_;
  std::function<void(const VideoEvent&)> listener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tidemark::platform::gtk
