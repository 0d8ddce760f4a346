// The Dock's commands (clicks, menus, drops, reordering, the application list) and the taskbar
// and desktop-icon settings of the desktop view.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "dock/dock.h"

namespace tidemark::dock {

Result<json> dock_click(Dock& dock, const std::string& key);
Result<json> dock_menu(Dock& dock, const std::string& key, const std::string& action);
Result<json> dock_drop(Dock& dock, const std::vector<std::string>& paths,
                       const std::optional<std::string>& target);
Result<json> dock_reorder(Dock& dock, const std::vector<std::string>& keys);

// A colour written "#" and six hexadecimal digits.
bool valid_taskbar_color(const std::string& color);
Result<json> taskbar_set(Dock& dock, const std::string& mode);
Result<json> taskbar_color(Dock& dock, const std::string& color);

// Registers every Dock command in the dispatcher.
void add_dock_commands(Dock& dock, std::shared_ptr<Dock> keep);

}  // namespace tidemark::dock
