// The Mac tools: switches and readouts over system settings (keep-awake, dark mode, the Finder's
// desktop icons and hidden files, volume, display sleep, screen saver, settings panes), the
// reveal-in-Finder command and the information about this Mac.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "core/app.h"

namespace tidemark::mac {

// mac_do: runs one action ("lock", "mute", "unmute", "volume", "dark_on", "dark_off", "awake_on",
// "awake_off", "icons_show", "icons_hide", "hidden_show", "hidden_hide", "screensaver").
Status mac_do(const std::string& action, std::optional<double> arg);

// mac_open_pref: opens one System Settings pane ("login", "automation", "accessibility",
// "notifications").
Status mac_open_pref(const std::string& pane);

// mac_state: {awake, dark, desktopIcons, hiddenFiles, volume, muted}; never fails.
json mac_state();

// What mac_info needs of the now-playing adapter.
using MediaAdapterInfo = core::MediaAdapterStatus;

// mac_info: {mac, hasNotch, notchW, notchH, music, musicDetail, inApplications, fromDiskImage,
// bundle, macos, arch}; never fails. `adapter` is none when the adapter could not be set up.
json mac_info(const std::optional<MediaAdapterInfo>& adapter);

// reveal_file: shows an absolute path in the Finder (open -R), without waiting.
Status reveal_file(const std::string& path);

// Writes a boolean Finder setting and restarts the Finder so that it takes effect.
Status set_finder_bool(const std::string& key, bool on);
// Reads a boolean Finder setting; `fallback` when it cannot be read.
bool get_finder_bool(const std::string& key, bool fallback);

// Starts (replacing any earlier one) or stops the keep-awake child. `minutes` 0: no time limit.
Status set_keep_awake(bool on, uint32_t minutes);

// The keep-awake duration in seconds passed to caffeinate: minutes × 60, clamped to 32 bits.
uint64_t keep_awake_seconds(uint32_t minutes);

// Whether the program hid the desktop icons (restored at exit).
bool desktop_icons_hidden();

// The exit clean-up of the Mac tools: shows the desktop icons again when the program hid them,
// and stops the keep-awake child. Results are ignored.
void mac_exit_cleanup();

// Whether `bundle` lies in /Applications or in ~/Applications (whole path components).
bool in_applications(const std::string& bundle);

}  // namespace tidemark::mac
