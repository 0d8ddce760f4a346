#include "core/item.h"

#include "core/json_read.h"

namespace tidemark::core {
namespace {

json optional_text(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

Result<std::optional<std::string>> read_optional_text(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto t = jsonread::text(v);
  if (!t) return fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

}  // namespace

void to_json(json& out, const Item& item) {
  out = json::object();
  out["id"] = item.id;
  out["name"] = item.name;
  out["kind"] = item.kind;
  out["src"] = item.src;
  out["thumb"] = optional_text(item.thumb);
  out["builtin"] = item.builtin;
  out["added"] = item.added;
  out["accent"] = optional_text(item.accent);
  out["size"] = item.size;
}

json items_to_json(const std::vector<Item>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

Result<Item> item_from_value(const json& value) {
  if (!value.is_object()) return fail(jsonread::invalid_type(value, "struct Item"));
  Item item;
  bool seen_id = false, seen_name = false, seen_kind = false, seen_src = false;
  for (const auto& [key, v] : value.items()) {
    Status status;
    auto set_text = [&](std::string& field, bool& seen) {
      auto t = jsonread::text(v);
      if (!t) return Status(fail(t.error()));
      field = std::move(*t);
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
  if (!seen_id) return fail("missing field `id`");
  if (!seen_name) return fail("missing field `name`");
  if (!seen_kind) return fail("missing field `kind`");
  if (!seen_src) return fail("missing field `src`");
  return item;
}

Result<std::vector<Item>> read_library(std::string_view text) {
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

std::optional<Item> find_item(const std::vector<Item>& library, std::string_view id) {
  for (const auto& item : library) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

}  // namespace tidemark::core
