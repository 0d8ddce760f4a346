// One wallpaper library entry and its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace tidemark::core {

// JSON keys, in this order: "id", "name", "kind", "src", "thumb", "builtin", "added", "accent",
// "size"; "thumb" and "accent" are null when absent.
struct Item {
  std::string id;
  std::string name;
  std::string kind;  // "video", "image" or "scene"
  std::string src;   // absolute path of the stored copy, or "scenes/<file>" for built-in scenes
  std::optional<std::string> thumb;
  bool builtin = false;
  uint64_t added = 0;  // Unix time, seconds
  std::optional<std::string> accent;
  uint64_t size = 0;  // bytes

  bool operator==(const Item&) const = default;
};

// Compact JSON object with the nine keys in order.
void to_json(json& out, const Item& item);
json items_to_json(const std::vector<Item>& items);

// The items whose builtin flag is false, as library.json holds them: a pretty JSON array with
// two-space indentation. Written directly (the library can hold thousands of items); a text that
// is not valid UTF-8 has its bad bytes replaced with U+FFFD.
std::string library_file_text(const std::vector<Item>& items);

// Reads one item from a JSON value: keys in any order, unknown keys skipped; "id", "name",
// "kind" and "src" required; "thumb"/"accent" missing or null mean absent; "builtin", "added" and
// "size" default to false / 0; any value of the wrong type fails.
Result<Item> item_from_value(const json& value);

// Reads library.json's text: one JSON array of items. A key given twice in one object, trailing
// text or any bad entry fails the whole read.
Result<std::vector<Item>> read_library(std::string_view text);

// A copy of the first item whose id equals `id` byte for byte.
std::optional<Item> find_item(const std::vector<Item>& library, std::string_view id);

}  // namespace tidemark::core
