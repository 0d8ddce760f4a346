// Wallpaper windows and assignments: one desktop-level, click-through window per display that
// shows a wallpaper ("wall-N"), the display-to-item assignments, "farrow:load" and the page's
// start-up handshake.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/app.h"
#include "core/config.h"
#include "core/item.h"

namespace tidemark::wallpaper {

class Engine;

// A display index written as an assignment key: decimal digits with an optional leading "+";
// none for anything else or an overflow.
std::optional<uint64_t> parse_display_key(std::string_view key);

// The displays (in key order) whose assignment is `id`; keys that do not parse are passed over.
std::vector<uint64_t> displays_showing(const std::map<std::string, std::string>& assignments,
                                       std::string_view id);

// Makes sure display `index` has its wallpaper window: borderless, unfocused, desktop level,
// click-through, on the display's rectangle. An existing window is left as it is.
Status open_wallpaper_window(core::App& app, uint64_t index);
void close_wallpaper_window(core::App& app, uint64_t index);
// Closes every window whose label starts with "wall-".
void close_wallpaper_windows(core::App& app);

// Sends "farrow:load" {label, item} to the window `label`.
void emit_load(core::App& app, const std::string& label, const std::optional<core::Item>& item);

// A change of assignments is saved under the state's lock and acted on (window made, closed or
// sent its item) after it is released. The actions run on the main thread, each posted after its
// own save, and check there that the saved assignment is still the one they were made for: the
// last save's action then also runs last, and an earlier action that comes late finds its save
// overtaken and leaves the window to the later one. So a display always ends up showing what is
// saved for it.

// The id saved for display `index` (its key in decimal), if any.
std::optional<std::string> saved_assignment(core::App& app, uint64_t index);
// On the main thread: closes the window of display `index` unless the display has been given a
// wallpaper again since.
void close_unless_assigned(core::App& app, uint64_t index);

// The answer of wall_ready for the page of `label`: {item, playing, config, primary}.
json wall_init(core::App& app, std::string_view label);

// The commands' bodies. `after_save` runs between the save and the window's action (tests step
// in there).
Result<json> set_wallpaper(Engine& engine, uint64_t monitor, const std::string& id,
                           const std::function<void()>& after_save = {});
json clear_wallpaper(Engine& engine, uint64_t monitor,
                     const std::function<void()>& after_save = {});

}  // namespace tidemark::wallpaper
