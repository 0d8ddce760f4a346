/*
 * Turns the settings record into JSON and back through one table that ties each key to a Config
 * member, a writer and a reader. Writing walks the table in order, while reading walks the input
 * and finds each key through a hash index over the same table, so both directions agree on names
 * and types. Reads build a fresh record and return errors as values, so a failure hands out
 * nothing half filled. Clamping, size limits and pin checks are separate steps that the readers
 * here do not run; a caller applies them.
 */
#include "core/config.h"

#include <functional>
#include <unordered_map>

#include "core/json_read.h"
#include "core/text.h"

namespace tidemark::core {
namespace {

// ---- writing one member ----
json write_value(bool v) {
  return v;
}
json write_value(uint32_t v) {
  return v;
}
// A plain conversion would widen the float to a double, and 1.8f would then print as
// 1.7999999523162842 instead of 1.8.
json write_value(float v) {
  return jsonread::float_value(v);
}
json write_value(const std::string& v) {
  return v;
}
json write_value(const std::vector<std::string>& v) {
  return v;
}
json write_value(const std::map<std::string, std::string>& v) {
  // Starting from an explicit object makes an empty map come out as {} rather than null, which the
  // map reader would reject. Keys follow the map's text order, so "10" comes before "2".
  json out = json::object();
  for (const auto& [key, value] : v) out[key] = value;
  return out;
}
json write_value(const std::vector<WidgetItem>& v) {
  // An explicit array keeps an empty layout as [], since the layout reader refuses null.
  json out = json::array();
  for (const auto& w : v) out.push_back(w);
  return out;
}

// ---- reading one member ----
template <typename T>
Status assign(T& field, Result<T> value) {
  // On an error the field keeps its earlier value and only the reason moves on.
  if (!value) return fail(value.error());
  field = std::move(*value);
  return ok();
}
Status read_value(bool& f, const json& v) {
  return assign(f, jsonread::boolean(v));
}
Status read_value(uint32_t& f, const json& v) {
  return assign(f, jsonread::u32(v));
}
Status read_value(float& f, const json& v) {
  return assign(f, jsonread::f32(v));
}
Status read_value(std::string& f, const json& v) {
  return assign(f, jsonread::text(v));
}
Status read_value(std::vector<std::string>& f, const json& v) {
  return assign(f, jsonread::texts(v));
}
Status read_value(std::map<std::string, std::string>& f, const json& v) {
  if (!v.is_object()) return fail(jsonread::invalid_type(v, "a map"));
  // Entries gather in a local map, so a bad value halfway through leaves the target member
  // unchanged.
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : v.items()) {
    auto t = jsonread::text(value);
    if (!t) return fail(t.error());
    out[key] = std::move(*t);
  }
  f = std::move(out);
  return ok();
}
Status read_value(std::vector<WidgetItem>& f, const json& v) {
  return assign(f, widget_layout_from_value(v));
}

// One row of the settings table. The two functions hide the member's type, which lets members of
// different types share one vector.
struct Field {
  const char* key;
  std::function<void(json&, const Config&)> write;
  std::function<Status(Config&, const json&)> read;
};

template <typename T>
Field field(const char* key, T Config::*member) {
  // The type of the member picks the write_value and read_value overloads at compile time. A new
  // setting of a type already handled therefore needs only its member in Config and a row in the
  // table.
  return Field{
      key,
      [key, member](json& out, const Config& c) { out[key] = write_value(c.*member); },
      [member](Config& c, const json& v) { return read_value(c.*member, v); },
  };
}

// A Config member without a row here is neither written nor read. The table is built on the first
// call and stays const, which matters because field_index keeps pointers to its rows.
const std::vector<Field>& fields() {
  static const std::vector<Field> table = {
      field("assignments", &Config::assignments),
      field("pauseOnBattery", &Config::pauseOnBattery),
      field("sound", &Config::sound),
      field("volume", &Config::volume),
      field("fit", &Config::fit),
      field("pausedAll", &Config::pausedAll),
      field("sceneFps", &Config::sceneFps),
      field("favorites", &Config::favorites),
      field("rotateEnabled", &Config::rotateEnabled),
      field("rotateMinutes", &Config::rotateMinutes),
      field("rotateShuffle", &Config::rotateShuffle),
      field("rotateFavorites", &Config::rotateFavorites),
      field("isla", &Config::isla),
      field("islaStyle", &Config::islaStyle),
      field("islaSides", &Config::islaSides),
      field("islaFsHide", &Config::islaFsHide),
      field("clipHistory", &Config::clipHistory),
      field("wallQuality", &Config::wallQuality),
      field("autostart", &Config::autostart),
      field("taskbar", &Config::taskbar),
      field("taskbarColor", &Config::taskbarColor),
      field("dock", &Config::dock),
      field("dockPinned", &Config::dockPinned),
      field("dockSeeded", &Config::dockSeeded),
      field("dockSize", &Config::dockSize),
      field("dockMagnify", &Config::dockMagnify),
      field("dockAutohide", &Config::dockAutohide),
      field("dockMacIcons", &Config::dockMacIcons),
      field("dockGlassIcons", &Config::dockGlassIcons),
      field("dockPosition", &Config::dockPosition),
      field("dockMag", &Config::dockMag),
      field("dockTint", &Config::dockTint),
      field("hideTaskbar", &Config::hideTaskbar),
      field("desktopMacIcons", &Config::desktopMacIcons),
      field("controlCenter", &Config::controlCenter),
      field("menuBar", &Config::menuBar),
      field("glass", &Config::glass),
      field("glassLevel", &Config::glassLevel),
      field("widgets", &Config::widgets),
      field("weatherCity", &Config::weatherCity),
      field("widgetsSide", &Config::widgetsSide),
      field("widgetLayout", &Config::widgetLayout),
      field("widgetsGrid", &Config::widgetsGrid),
      field("lang", &Config::lang),
  };
  return table;
}

// Maps each key to its row. The string_view keys point at the string literals in the table, so
// they stay valid as long as the program runs.
const std::unordered_map<std::string_view, const Field*>& field_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const Field*> m;
    for (const auto& f : fields()) m.emplace(f.key, &f);
    return m;
  }();
  return index;
}

// Null is a successful read of "absent" here, unlike in the plain text reader. The outer Result
// carries a type error, the inner optional the missing text.
Result<std::optional<std::string>> optional_text(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto t = jsonread::text(v);
  if (!t) return fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

Result<WidgetItem> widget_from_value(const json& value) {
  if (!value.is_object()) return fail(jsonread::invalid_type(value, "struct WidgetItem"));
  // A key missing from the input leaves its member at the default, so an entry {} reads as a
  // widget with empty texts at 0, 0.
  WidgetItem w;
  for (const auto& [key, v] : value.items()) {
    Status status;
    if (key == "id") {
      status = assign(w.id, jsonread::text(v));
    } else if (key == "kind") {
      status = assign(w.kind, jsonread::text(v));
    } else if (key == "x") {
      status = assign(w.x, jsonread::f64(v));
    } else if (key == "y") {
      status = assign(w.y, jsonread::f64(v));
    } else if (key == "size") {
      status = assign(w.size, jsonread::text(v));
    } else if (key == "text") {
      status = assign(w.text, optional_text(v));
    } else if (key == "tz") {
      status = assign(w.tz, optional_text(v));
    }
    if (!status) return fail(status.error());
  }
  return w;
}

template <typename T>
T clamp_to(T v, T lo, T hi) {
  // Every comparison with NaN is false, so the negated test sends NaN to the lower bound; a plain
  // v < lo would let it through both checks.
  if (!(v >= lo)) return lo;  // NaN included
  if (v > hi) return hi;
  return v;
}

}  // namespace

Status config_fits(const Config& config) {
  // Measures the indented text because that is the form saved to disk; the compact form is shorter
  // and would let too much through. Exactly kMaxConfigBytes still passes. The shift in the message
  // turns 8388608 bytes into 8.
  if (pretty_config(config).size() <= kMaxConfigBytes) return ok();
  return fail("the settings would grow beyond " + std::to_string(kMaxConfigBytes >> 20) +
              " MiB, more than the program reads back");
}

// The length limit counts bytes and includes the bound: 4095 bytes pass and 4096 fail.
Status pinnable_key(std::string_view key) {
  if (key.empty()) return fail("a pinned key cannot be empty");
  if (key.find('\0') != std::string_view::npos) return fail("a pinned key cannot hold a NUL");
  if (key.size() > kMaxPinnedKeyBytes) {
    return fail("a pinned key is at most " + std::to_string(kMaxPinnedKeyBytes) + " bytes");
  }
  return ok();
}

Status storable_widget_layout(const std::vector<WidgetItem>& layout) {
  if (layout.size() > kMaxWidgets) {
    return fail("at most " + std::to_string(kMaxWidgets) + " widgets, not " +
                std::to_string(layout.size()));
  }
  // Lengths are bytes of the stored text, not characters, so a letter that takes two bytes in
  // UTF-8 counts twice towards the bound.
  auto within = [](const std::string& text, size_t bound, const char* key) -> Status {
    if (text.size() <= bound) return ok();
    return fail(std::string("a widget's `") + key + "` is at most " + std::to_string(bound) +
                " bytes");
  };
  for (const auto& w : layout) {
    // The pairs hold pointers to the strings, which avoids copying each text just to measure it.
    for (auto [text, key] : {std::pair{&w.id, "id"}, {&w.kind, "kind"}, {&w.size, "size"}}) {
      if (auto s = within(*text, kMaxWidgetWordBytes, key); !s) return s;
    }
    // The time zone and the note's text are optional, and an absent one has no length to check.
    if (w.tz) {
      if (auto s = within(*w.tz, kMaxWidgetWordBytes, "tz"); !s) return s;
    }
    if (w.text) {
      if (auto s = within(*w.text, kMaxWidgetTextBytes, "text"); !s) return s;
    }
  }
  return ok();
}

Config default_config() {
  return Config{};
}

Config clone_config(const Config& config) {
  return config;
}

std::map<std::string, std::string> clone_assignments(const Config& config) {
  return config.assignments;
}

void to_json(json& out, const WidgetItem& item) {
  out = json::object();
  out["id"] = item.id;
  out["kind"] = item.kind;
  out["x"] = item.x;
  out["y"] = item.y;
  out["size"] = item.size;
  // Writes null for an absent text so that the key is present in each widget; optional_text turns
  // the null back into an empty optional, which keeps a round trip equal.
  out["text"] = item.text ? json(*item.text) : json(nullptr);
  out["tz"] = item.tz ? json(*item.tz) : json(nullptr);
}

void to_json(json& out, const Config& config) {
  out = json::object();
  for (const auto& f : fields()) f.write(out, config);
}

std::string serialize_config(const Config& config) {
  return json(config).dump();
}

std::string pretty_config(const Config& config) {
  return json(config).dump(2);
}

Result<Config> config_from_value(const json& value) {
  if (!value.is_object()) return fail(jsonread::invalid_type(value, "struct Config"));
  // Begins with the defaults, so keys that the input lacks need no handling of their own.
  Config config;
  const auto& index = field_index();
  for (const auto& [key, v] : value.items()) {
    auto it = index.find(key);
    // Skipping unknown keys lets a file with extra settings load, but they are lost at the next
    // write, because writing goes by the table alone.
    if (it == index.end()) continue;
    if (auto status = it->second->read(config, v); !status) return fail(status.error());
  }
  return config;
}

Result<Config> read_config(std::string_view text) {
  auto parsed = jsonread::parse_strict(text);
  if (!parsed) return fail(parsed.error());
  return config_from_value(*parsed);
}

// Serves both the stand-alone layout reader and the widgetLayout member of the settings. One bad
// entry fails the whole list, and the order of entries is kept. Counts and text lengths are left
// to storable_widget_layout.
Result<std::vector<WidgetItem>> widget_layout_from_value(const json& value) {
  if (!value.is_array()) return fail(jsonread::invalid_type(value, "a sequence"));
  std::vector<WidgetItem> out;
  out.reserve(value.size());
  for (const auto& entry : value) {
    auto w = widget_from_value(entry);
    if (!w) return fail(w.error());
    out.push_back(std::move(*w));
  }
  return out;
}

Result<std::vector<WidgetItem>> read_widget_layout(std::string_view text) {
  auto parsed = jsonread::parse_strict(text);
  if (!parsed) return fail(parsed.error());
  return widget_layout_from_value(*parsed);
}

void clamp_config(Config& c) {
  // The template argument is spelled out because the int literals would otherwise clash with
  // uint32_t in type deduction. A stored 200 becomes 96 and 0 becomes 24.
  c.dockSize = clamp_to<uint32_t>(c.dockSize, 24, 96);
  c.dockMag = clamp_to(c.dockMag, 1.1f, 2.4f);
  // Text has no nearest value to clamp to, so anything but the three known edges, such as "top" or
  // an empty text, falls back to the default edge.
  if (c.dockPosition != "bottom" && c.dockPosition != "left" && c.dockPosition != "right") {
    c.dockPosition = "bottom";
  }
  c.volume = clamp_to(c.volume, 0.0f, 1.0f);
  c.glassLevel = clamp_to(c.glassLevel, 0.0f, 1.0f);
  c.sceneFps = clamp_to<uint32_t>(c.sceneFps, 15, 144);
  c.rotateMinutes = clamp_to<uint32_t>(c.rotateMinutes, 1, 1440);
}

std::optional<double> json_get_number(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(key));
  // Numeric text such as "12" and booleans are not JSON numbers, so they give nothing, just like a
  // missing key.
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A missing key, a value of another type and a blank text all give the same empty result, so a
// caller cannot tell them apart.
std::string json_get_str(const json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return {};
  return std::string(trim_space(it->get_ref<const std::string&>()));
}

}  // namespace tidemark::core
