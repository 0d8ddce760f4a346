// What the Dock shows: its items and settings, built from the configuration, and the JSON the
// page gets as the answer of dock_state and as "dock:state".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "dock/dock.h"

namespace tidemark::dock {

struct DockItem {
  std::string key;
  std::string name;
  std::string kind;  // "start", "search", "tidemark", "app", "folder", "trash", "sep"
  bool pinned = false;
  bool fixed = false;
  bool running = false;
  bool active = false;
  bool operator==(const DockItem&) const = default;
};

struct DockState {
  std::vector<DockItem> items;
  uint32_t size = 52;
  bool magnify = true;
  bool mac = true;
  bool glassIcons = false;
  std::string autohide = "smart";
  std::string position = "bottom";
  float magLevel = 1.8f;
  std::string tint = "auto";
  std::string tintColor;
  bool operator==(const DockState&) const = default;
};

json to_json_value(const DockState& state);
// Compact JSON, keys in declaration order, magLevel in the shortest form of the 32-bit float.
std::string serialize_dock_state(const DockState& state);

// "The Dock is only on Windows" in the interface language.
std::string dock_windows_only_text();

// dockSize within 24..96.
uint32_t clamp_dock_size(uint32_t size);

// A Dock key's display name (the key itself), cached.
std::string dock_item_name(Dock& dock, const std::string& key);

DockState build_dock_state(Dock& dock);
// Sends "dock:state" to the Dock window only.
void emit_dock_state(Dock& dock, const DockState& state);
// Sends a fresh state when the Dock window exists.
void refresh_dock(Dock& dock);

// Marks the placement as not applied, so the next placement moves and resizes the window.
void dock_runtime_init(Dock& dock);

}  // namespace tidemark::dock
