// The display list, read once at setup.
#pragma once

#include <vector>

#include "core/state.h"
#include "platform/shell.h"

namespace tidemark::core {

// One record per monitor in the shell's order. A monitor without a name is called "Display N"
// (in the current language, N from 1). The primary one is the monitor at the primary monitor's
// position; without a primary monitor from the shell, display 0.
std::vector<MonitorInfo> build_monitor_list(const platform::Shell& shell);

// Keeps only the assignments whose key is an unsigned decimal index (one leading "+" allowed)
// below `display_count`.
void drop_foreign_assignments(Config& config, size_t display_count);

// The item assigned to display `index`, if the library holds it.
std::optional<Item> assigned_item(const Config& config, const std::vector<Item>& library,
                                  size_t index);

}  // namespace tidemark::core
