/*
 * Converts library items between memory and JSON in both directions. Two writers exist: one builds
 * JSON values for every item it is given, the other produces the library file's text by hand and
 * leaves built-in items out. Reading parses the whole text strictly, then checks each entry field
 * by field, and the first error ends the read with no partial list. A key added to an item has to
 * be added to both writers and to the reader.
 */
#include "core/item.h"

#include <charconv>

#include "core/json_read.h"

namespace tidemark::core {
namespace {

json optional_text(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// Two levels of result: a failure means the value has the wrong type, while success holding
// nothing means the JSON was null.
Result<std::optional<std::string>> read_optional_text(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto t = jsonread::text(v);
  if (!t) return fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

// Appends `text` as a JSON string: quotes, backslashes and control characters escaped, other
// characters kept as UTF-8, invalid UTF-8 bytes replaced with U+FFFD.
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // The lead byte's high bits give the sequence length: 110 means 2, 1110 means 3, 11110 means
    // 4. Anything else, such as a stray continuation byte, gives 0 and counts as bad.
    size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool good = n > 0 && i + n <= text.size();
    // Keeps the lead byte's payload bits; each continuation byte then adds six more. For C3 A9
    // that is 3, then 3 * 64 + 41 = 233, which is U+00E9.
    char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; good && k < n; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      good = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
    good = good && !(n == 2 && cp < 0x80) && !(n == 3 && cp < 0x800) && !(n == 4 && cp < 0x10000) &&
           !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
    if (good) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // These bytes are U+FFFD in UTF-8. Only one input byte is skipped, so a valid character
      // right after a broken one survives; a cut-off E2 82 yields two replacements.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

void append_number(std::string& out, uint64_t n) {
  // The largest uint64_t has 20 digits, so the buffer always suffices and the error code needs no
  // check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

}  // namespace

std::string library_file_text(const std::vector<Item>& items) {
  std::string out;
  // 320 bytes per item is only an estimate to save reallocations; longer items still fit because
  // the string grows.
  out.reserve(items.size() * 320 + 2);
  bool first = true;
  for (const auto& item : items) {
    if (item.builtin) continue;
    // `first` turns false at the first item written, not the first one visited, so skipped
    // built-in items leave no stray comma. If nothing is written it stays true and the result is
    // "[]".
    out += first ? "[\n  {\n" : ",\n  {\n";
    first = false;
    auto text = [&](const char* key, std::string_view value, bool last = false) {
      out += "    \"";
      out += key;
      out += "\": ";
      append_string(out, value);
      out += last ? "\n" : ",\n";
    };
    auto optional = [&](const char* key, const std::optional<std::string>& value) {
      if (value) return text(key, *value);
      out += "    \"";
      out += key;
      out += "\": null,\n";
    };
    text("id", item.id);
    text("name", item.name);
    text("kind", item.kind);
    text("src", item.src);
    optional("thumb", item.thumb);
    out += item.builtin ? "    \"builtin\": true,\n" : "    \"builtin\": false,\n";
    out += "    \"added\": ";
    append_number(out, item.added);
    out += ",\n";
    optional("accent", item.accent);
    // The last key of the object, hence no comma after its number.
    out += "    \"size\": ";
    append_number(out, item.size);
    out += "\n  }";
  }
  out += first ? "[]" : "\n]";
  return out;
}

void to_json(json& out, const Item& item) {
  // Members appended in order straight into the object (no look-up per key).
  out = json::object();
  // Appending directly skips any check for a key already present, so each key must be added just
  // once, in the order the file's readers see.
  auto& members = out.get_ref<json::object_t&>();
  members.reserve(9);
  members.emplace_back("id", item.id);
  members.emplace_back("name", item.name);
  members.emplace_back("kind", item.kind);
  members.emplace_back("src", item.src);
  members.emplace_back("thumb", optional_text(item.thumb));
  members.emplace_back("builtin", item.builtin);
  members.emplace_back("added", item.added);
  members.emplace_back("accent", optional_text(item.accent));
  members.emplace_back("size", item.size);
}

json items_to_json(const std::vector<Item>& items) {
  json out = json::array();
  auto& elements = out.get_ref<json::array_t&>();
  elements.reserve(items.size());
  // Each element is converted through to_json above; built-in items are included here, unlike in
  // library_file_text.
  for (const auto& item : items) elements.emplace_back(item);
  return out;
}

Result<Item> item_from_value(const json& value) {
  if (!value.is_object()) return fail(jsonread::invalid_type(value, "struct Item"));
  Item item;
  bool seen_id = false, seen_name = false, seen_kind = false, seen_src = false;
  for (const auto& [key, v] : value.items()) {
    // Stays a success for an unknown key, which is how such keys are skipped.
    Status status;
    auto set_text = [&](std::string& field, bool& seen) {
      auto t = jsonread::text(v);
      if (!t) return Status(fail(t.error()));
      field = std::move(*t);
      // Records that the key was present, so an empty string still satisfies a required field.
      seen = true;
      return ok();
    };
    auto set_optional = [&](std::optional<std::string>& field) {
      auto t = read_optional_text(v);
      if (!t) return Status(fail(t.error()));
      field = std::move(*t);
      return ok();
    };
    if (key == "id") {
      status = set_text(item.id, seen_id);
    } else if (key == "name") {
      status = set_text(item.name, seen_name);
    } else if (key == "kind") {
      status = set_text(item.kind, seen_kind);
    } else if (key == "src") {
      status = set_text(item.src, seen_src);
    } else if (key == "thumb") {
      status = set_optional(item.thumb);
    } else if (key == "accent") {
      status = set_optional(item.accent);
    } else if (key == "builtin") {
      auto b = jsonread::boolean(v);
      if (b)
        item.builtin = *b;
      else
        status = fail(b.error());
    } else if (key == "added" || key == "size") {
      auto n = jsonread::u64(v);
      if (n)
        (key == "added" ? item.added : item.size) = *n;
      else
        status = fail(n.error());
    }
    if (!status) return fail(status.error());
  }
  // Checked only after all values were read, so a value of the wrong type is reported ahead of a
  // missing field. With several missing, the first in this order is named.
  if (!seen_id) return fail("missing field `id`");
  if (!seen_name) return fail("missing field `name`");
  if (!seen_kind) return fail("missing field `kind`");
  if (!seen_src) return fail("missing field `src`");
  return item;
}

Result<std::vector<Item>> read_library(std::string_view text) {
  // Repeated keys have to be refused while parsing, since item_from_value does not look for them.
  auto parsed = jsonread::parse_strict(text);
  if (!parsed) return fail(parsed.error());
  if (!parsed->is_array()) return fail(jsonread::invalid_type(*parsed, "a sequence"));
  std::vector<Item> items;
  items.reserve(parsed->size());
  for (const auto& entry : *parsed) {
    auto item = item_from_value(entry);
    if (!item) return fail(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// Scans from the front, so the cost grows with the library. Changes to the returned copy do not
// reach the library.
std::optional<Item> find_item(const std::vector<Item>& library, std::string_view id) {
  for (const auto& item : library) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

}  // namespace tidemark::core
