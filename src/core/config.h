// The user's settings record: 44 keys, saved as config.json, announced as "farrow:config".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace tidemark::core {

// One placed desktop widget. JSON keys in order: "id", "kind", "x", "y", "size", "text", "tz";
// "text" and "tz" null when absent.
struct WidgetItem {
  std::string id;
  std::string kind;
  double x = 0;
  double y = 0;
  std::string size;
  std::optional<std::string> text;
  std::optional<std::string> tz;

  bool operator==(const WidgetItem&) const = default;
};

// Members in JSON order, with their defaults.
struct Config {
  std::map<std::string, std::string> assignments;  // display index (decimal) -> item id
  bool pauseOnBattery = true;
  bool sound = false;
  float volume = 0.5f;
  std::string fit = "cover";
  bool pausedAll = false;
  uint32_t sceneFps = 30;
  std::vector<std::string> favorites;
  bool rotateEnabled = false;
  uint32_t rotateMinutes = 30;
  bool rotateShuffle = true;
  bool rotateFavorites = false;
  bool isla = true;
  std::string islaStyle = "auto";
  bool islaSides = true;
  bool islaFsHide = false;
  bool clipHistory = false;
  std::string wallQuality = "auto";
  bool autostart = false;
  std::string taskbar = "off";
  std::string taskbarColor;
  bool dock = false;
  std::vector<std::string> dockPinned;
  bool dockSeeded = false;
  uint32_t dockSize = 52;
  bool dockMagnify = true;
  std::string dockAutohide = "smart";
  bool dockMacIcons = true;
  bool dockGlassIcons = false;
  std::string dockPosition = "bottom";
  float dockMag = 1.8f;
  std::string dockTint = "auto";
  bool hideTaskbar = false;
  bool desktopMacIcons = false;
  bool controlCenter = false;
  bool menuBar = false;
  bool glass = false;
  float glassLevel = 0.5f;
  std::vector<std::string> widgets;
  std::string weatherCity;
  std::string widgetsSide = "right";
  std::vector<WidgetItem> widgetLayout;
  bool widgetsGrid = true;
  std::string lang;  // "es", "en", "fr", or empty to follow the system

  bool operator==(const Config&) const = default;
};

// config.json is read and written within kMaxConfigBytes (its pretty form). A change that would
// make it larger is refused before anything is stored, so the file is never one the next start
// would refuse. The settings page sends the whole record in one call, so the bound also keeps
// that call far below the page bridge's message limit.
inline constexpr std::size_t kMaxConfigBytes = 8u << 20;

// What the commands that own single keys take from pages: the Dock's pins are paths (a path is
// at most 4096 bytes with its terminating NUL, which no path holds) or the Dock's own keys, and
// a Dock keeps its icons on one edge of one display; the widgets are cards of at least 170 × 170
// points on one display, each with a short id, kind, size and time-zone name and a note's text.
inline constexpr std::size_t kMaxPinnedKeys = 256;
inline constexpr std::size_t kMaxPinnedKeyBytes = 4095;
inline constexpr std::size_t kMaxWidgets = 256;
inline constexpr std::size_t kMaxWidgetWordBytes = 64;  // id, kind, size, time zone
inline constexpr std::size_t kMaxWidgetTextBytes = 16384;

// Success when `config` written as config.json stays within kMaxConfigBytes; else the reason,
// worded for an argument error.
Status config_fits(const Config& config);

// A key the Dock may pin: not empty, no NUL, within kMaxPinnedKeyBytes; else the reason.
Status pinnable_key(std::string_view key);

// A layout `widgets_save` may store: at most kMaxWidgets items, their texts within the bounds
// above; else the reason.
Status storable_widget_layout(const std::vector<WidgetItem>& layout);

Config default_config();
Config clone_config(const Config& config);
std::map<std::string, std::string> clone_assignments(const Config& config);

// JSON object with the 44 keys in order; floats as the shortest text that reads back as the same
// 32-bit float ("0.5", "1.8", "1.0").
void to_json(json& out, const Config& config);
void to_json(json& out, const WidgetItem& item);
// Compact JSON text.
std::string serialize_config(const Config& config);
// Pretty JSON text with two-space indentation (config.json).
std::string pretty_config(const Config& config);

// Strict typed readers: a missing key takes its default, an unknown key is skipped, a value of
// the wrong type (null included) fails the whole read with a reason text. 32-bit floats out of
// the float range saturate to the largest finite float, so no non-finite value is ever stored.
Result<Config> config_from_value(const json& value);
// As config_from_value, from text: also fails on trailing text, a key given twice in one object
// ("duplicate field `key`") and nesting deeper than 128 levels.
Result<Config> read_config(std::string_view text);

Result<std::vector<WidgetItem>> widget_layout_from_value(const json& value);
Result<std::vector<WidgetItem>> read_widget_layout(std::string_view text);

// Brings volume, glassLevel, sceneFps, rotateMinutes, dockSize, dockMag and dockPosition into
// range (only set_config does this).
void clamp_config(Config& config);

// Small readers of JSON objects: the member as a number (integers converted), or nothing; the
// member's text trimmed of white space, or the empty text.
std::optional<double> json_get_number(const json& object, std::string_view key);
std::string json_get_str(const json& object, std::string_view key);

}  // namespace tidemark::core
