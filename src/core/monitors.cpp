/*
 * Builds the monitor list from the shell and ties displays to library items through the
 * configuration's assignments, whose keys are display indexes in decimal text.
 * drop_foreign_assignments removes the keys that name no display, and assigned_item goes from an
 * index through its key to the item.
 */
#include "core/monitors.h"

#include <charconv>

#include "core/language.h"

namespace tidemark::core {
namespace {

std::optional<uint64_t> parse_index(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  // A number too large for 64 bits fails here and counts as no index, so it cannot wrap round to a
  // valid one.
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<MonitorInfo> build_monitor_list(const platform::Shell& shell) {
  auto primary = shell.primary_monitor();
  auto monitors = shell.monitors();
  std::vector<MonitorInfo> out;
  out.reserve(monitors.size());
  for (size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    MonitorInfo info;
    info.index = static_cast<uint32_t>(i);
    info.name = !m.name.empty()
                    ? m.name
                    : std::string(L("Display", "Pantalla", "Écran")) + " " + std::to_string(i + 1);
    info.x = m.x;
    info.y = m.y;
    info.w = m.w;
    info.h = m.h;
    info.scale = m.scale;
    // Position alone decides when the shell reports a primary monitor; names may be empty.
    info.primary = primary ? (m.x == primary->x && m.y == primary->y) : i == 0;
    out.push_back(std::move(info));
  }
  return out;
}

void drop_foreign_assignments(Config& config, size_t display_count) {
  // With two displays, "0" and "+1" stay, while "2", "-1", "x" and an empty key go.
  std::erase_if(config.assignments, [&](const auto& entry) {
    auto index = parse_index(entry.first);
    return !index || *index >= display_count;
  });
}

std::optional<Item> assigned_item(const Config& config, const std::vector<Item>& library,
                                  size_t index) {
  auto it = config.assignments.find(std::to_string(index));
  if (it == config.assignments.end()) return std::nullopt;
  return find_item(library, it->second);
}

}  // namespace tidemark::core
