// The application handle every command, watcher and tray handler reaches the program through.
#pragma once

#include <memory>

#include "core/dispatcher.h"
#include "core/hooks.h"
#include "core/runtime.h"
#include "platform/shell.h"
#include "shell/events.h"

namespace tidemark::core {

class AppState;  // the one managed application state (core/state.h)

struct App {
  platform::Shell& shell;
  shell::Events& events;
  Runtime& runtime;
  Dispatcher& dispatcher;
  Hooks hooks;
  std::shared_ptr<AppState> state;  // set by the setup routine
  bool tray_flag = false;           // started with "--tray": the settings window starts hidden
};

}  // namespace tidemark::core
