// The Control Center: its top-right panel window and watcher, and its commands. On this platform
// the system settings it shows are not reachable: reading gives an all-absent status, changing
// answers "Windows only", and only the settings action and the keyboard focus do something.
#pragma once

#include <memory>

#include "core/app.h"
#include "panels/watch/top_panel.h"

namespace tidemark::control {

panels::TopPanelSpec control_spec();

// The reply of control_state here: every value absent, not muted.
json control_status();

// Registers the commands and fills the seams; the panel is returned for tests.
std::shared_ptr<panels::TopPanel> install_control(core::App& app, panels::TopPanel::NowFn now = {});

}  // namespace tidemark::control
