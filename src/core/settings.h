// Changing the configuration: set_config, the language, and the two switches that the tray and
// the panels share with the pages.
#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"
#include "core/app.h"

namespace tidemark::core {

// The body of set_config: merges `value` (the whole configuration) into the stored one, keeping
// the keys that other commands own, clamps, saves, applies each changed setting through the
// owning subsystem, announces and recomputes the display states. Answers the new configuration.
// Calls are applied one after another.
Result<json> set_config(App& app, const json& value);

// Flips pausedAll, saves, announces, recomputes the display states; the new value.
bool toggle_pause_all(App& app);

// Flips hideTaskbar, saves, re-initialises the Dock's runtime record, announces; the new value.
bool toggle_hide_taskbar(App& app);

// The body of set_lang: stores "es", "en" or "fr" (anything else as the empty text), resolves the
// language, renames the built-in scenes, saves, re-titles the tray, sends "farrow:config" and
// "farrow:lang". Answers the resolved code.
std::string set_lang(App& app, const std::string& lang);

}  // namespace tidemark::core
