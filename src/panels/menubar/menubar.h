// The menu bar: its top-left panel window and watcher, and its commands. No application in front
// is ever recorded on this platform and no keystroke or process command is sent; showing the
// settings window, quitting and the hide-taskbar switch are the actions that do something.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app.h"
#include "panels/watch/top_panel.h"

namespace tidemark::menubar {

// The application in front (never filled here).
struct FrontApp {
  std::string exe;
  std::string name;
  bool explorer = false;
  uint64_t handle = 0;
  uint32_t pid = 0;
};

class FrontAppRecord {
 public:
  FrontApp copy() const;
  void touch() const;  // the watcher's pass takes and releases the lock

 private:
  mutable std::mutex mutex_;
  std::optional<FrontApp> app_;
};

panels::TopPanelSpec menubar_spec(std::shared_ptr<FrontAppRecord> front);

std::shared_ptr<panels::TopPanel> install_menubar(core::App& app, panels::TopPanel::NowFn now = {});

}  // namespace tidemark::menubar
