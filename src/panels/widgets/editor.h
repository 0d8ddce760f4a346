// The widget layout's commands: the editor window "wedit" over the primary display, saving the
// layout it made, and the zones the wallpaper page reports.
#pragma once

#include <atomic>
#include <memory>

#include "core/app.h"
#include "panels/widgets/zones.h"

namespace tidemark::widgets {

class Widgets {
 public:
  explicit Widgets(core::App& app) : app_(app), watcher_(app, editor_open_) {}

  // widgets_edit: focuses the open editor, or opens it over the primary display (main thread).
  Result<json> edit();
  // widgets_save: stores a given layout (and grid flag), announces it, closes the editor.
  Result<json> save(const json& layout, const json& grid);
  // widgets_hit: replaces the stored zones.
  Result<json> hit(const json& items);

  void on_window_event(const platform::WindowEvent& event);
  WidgetZones& zones() { return zones_; }
  ClickWatcher& watcher() { return watcher_; }
  bool editor_open() const { return editor_open_; }

 private:
  core::App& app_;
  std::atomic<bool> editor_open_{false};
  WidgetZones zones_;
  ClickWatcher watcher_;
};

std::shared_ptr<Widgets> install_widgets(core::App& app);

}  // namespace tidemark::widgets
