/*
 * Keeps desktop wallpaper windows in step with the saved display assignments. set_wallpaper and
 * clear_wallpaper change the assignment map under the state lock, release it, then hand the window
 * work to the main thread, which reads the assignment again before acting. That work takes the
 * state lock itself, so a caller must not hold the lock when it starts window work here. A display
 * index serves as a decimal map key and, through wall_label, as the window's name; wall_init turns
 * the label back into an index when a page asks for its starting data.
 */
#include "wallpaper/wall_windows.h"

#include <charconv>

#include "core/language.h"
#include "core/monitors.h"
#include "wallpaper/engine.h"

namespace tidemark::wallpaper {

// Strips one plus sign because std::from_chars accepts none: "+5" gives 5, while "++5" stops at
// the digit check.
std::optional<uint64_t> parse_display_key(std::string_view key) {
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Overflow shows up here: 18446744073709551616, one above the uint64_t maximum, passes the digit
  // check but sets ec.
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return value;
}

std::vector<uint64_t> displays_showing(const std::map<std::string, std::string>& assignments,
                                       std::string_view id) {
  std::vector<uint64_t> out;
  // The map sorts keys as text, so display 10 comes before display 2. Keys "1" and "+1" both parse
  // to 1, so an index can appear twice.
  for (const auto& [key, value] : assignments) {
    if (value != id) continue;
    if (auto index = parse_display_key(key)) out.push_back(*index);
  }
  return out;
}

Status open_wallpaper_window(core::App& app, uint64_t index) {
  auto label = wall_label(index);
  std::optional<core::MonitorInfo> display;
  {
    auto lock = app.state->lock();
    // Copied so that the main-thread work needs no lock. An index past the list leaves it empty,
    // which is an error only if a window has to be made.
    if (index < app.state->monitors.size()) display = app.state->monitors[index];
  }
  return platform::call_on_main(app.shell, [&]() -> Status {
    if (app.shell.has_window(label)) return ok();
    if (!display)
      return fail(core::L("Display not found", "Pantalla no encontrada", "Écran introuvable"));
    // The spec's size is divided by the scale, so a display 2880 wide at scale 2 asks for 1440;
    // the position and the later set_rect use the undivided numbers. A scale that is not positive
    // counts as 1.
    double scale = display->scale > 0 ? display->scale : 1.0;
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = "wall.html";
    spec.title = "Tidemark fondo";
    spec.width = display->w / scale;
    spec.height = display->h / scale;
    spec.x = display->x;
    spec.y = display->y;
    spec.decorations = false;
    spec.resizable = false;
    spec.shadow = false;
    spec.focus = false;
    // Created hidden and shown as the last step, after its rectangle, level and stacking order are
    // set.
    spec.visible = false;
    spec.skip_taskbar = true;
    spec.visible_on_all_workspaces = true;
    spec.drag_drop = false;
    spec.level = platform::WindowLevel::Desktop;
    spec.click_through = true;
    if (auto made = app.shell.create_window(spec); !made) return made;
    // Placement and styling failures leave the window usable; they are not reported.
    (void)app.shell.set_rect(label,
                             {static_cast<double>(display->x), static_cast<double>(display->y),
                              static_cast<double>(display->w), static_cast<double>(display->h)});
    (void)app.shell.set_level(label, platform::WindowLevel::Desktop);
    (void)app.shell.set_click_through(label, true);
    (void)app.shell.set_shadow(label, false);
    (void)app.shell.order_back(label);
    (void)app.shell.show(label);
    return ok();
  });
}

void close_wallpaper_window(core::App& app, uint64_t index) {
  auto label = wall_label(index);
  platform::call_on_main(app.shell, [&] {
    if (app.shell.has_window(label)) (void)app.shell.close(label);
  });
}

void close_wallpaper_windows(core::App& app) {
  platform::call_on_main(app.shell, [&] {
    for (const auto& label : app.shell.window_labels()) {
      // Goes by the open windows and not by the monitor list, so the window of a display that has
      // since gone is closed too.
      if (label.starts_with("wall-")) (void)app.shell.close(label);
    }
  });
}

void emit_load(core::App& app, const std::string& label, const std::optional<core::Item>& item) {
  json payload = {{"label", label}, {"item", item ? json(*item) : json(nullptr)}};
  app.events.emit_to(label, "farrow:load", payload);
}

std::optional<std::string> saved_assignment(core::App& app, uint64_t index) {
  auto lock = app.state->lock();
  const auto& assignments = app.state->config.assignments;
  // Matches the plain decimal key only; an entry stored as "+1" is not found for index 1.
  auto it = assignments.find(std::to_string(index));
  if (it == assignments.end()) return std::nullopt;
  return it->second;
}

void close_unless_assigned(core::App& app, uint64_t index) {
  platform::call_on_main(app.shell, [&] {
    if (saved_assignment(app, index)) return;  // given a wallpaper since: that save's window
    auto label = wall_label(index);
    if (app.shell.has_window(label)) (void)app.shell.close(label);
  });
}

json wall_init(core::App& app, std::string_view label) {
  while (label.starts_with("wall-")) label.remove_prefix(5);
  // "wall-2" gives 2; a label with no valid number left falls back to display 0.
  uint64_t index = parse_display_key(label).value_or(0);
  std::optional<core::Item> item;
  bool playing = false;
  bool primary = false;
  core::Config config;
  {
    // Item, playing flag, config and primary flag are copied under one lock, so the answer
    // describes a single moment.
    auto lock = app.state->lock();
    item = core::assigned_item(app.state->config, app.state->library, index);
    if (index < app.state->statuses.size()) playing = app.state->statuses[index].playing;
    config = app.state->config;
    // With no monitor entry for the index, display 0 stands in as the primary one.
    primary = index < app.state->monitors.size() ? app.state->monitors[index].primary : index == 0;
  }
  return {{"item", item ? json(*item) : json(nullptr)},
          {"playing", playing},
          {"config", json(config)},
          {"primary", primary}};
}

Result<json> set_wallpaper(Engine& engine, uint64_t monitor, const std::string& id,
                           const std::function<void()>& after_save) {
  auto& app = engine.app();
  std::optional<core::Item> item;
  {
    auto lock = app.state->lock();
    item = core::find_item(app.state->library, id);
    if (!item) {
      return fail(core::L("That wallpaper no longer exists", "Ese fondo ya no existe",
                          "Ce fond n'existe plus"));
    }
    // An assignment is kept only for a display there is: one for a display that does not exist
    // would be saved for nothing.
    if (monitor >= app.state->monitors.size()) {
      return fail(core::L("Display not found", "Pantalla no encontrada", "Écran introuvable"));
    }
    app.state->config.assignments[std::to_string(monitor)] = id;
    core::save_state(*app.state);
  }
  // Runs with the lock released, so the callback may change assignments itself; the check on the
  // main thread then sees its result.
  if (after_save) after_save();
  auto shown = platform::call_on_main(app.shell, [&]() -> Status {
    auto now = saved_assignment(app, monitor);
    // Cleared since: the clearing closes the window (or already did); nothing to open.
    if (!now) return ok();
    if (auto opened = open_wallpaper_window(app, monitor); !opened) return opened;
    // Replaced since: the later save sends its own item (a new window asks for it anyway).
    if (*now == id) emit_load(app, wall_label(monitor), item);
    return ok();
  });
  // A window failure is reported after the save: the assignment stays stored, and recompute is
  // skipped.
  if (!shown) return fail(shown.error());
  engine.recompute();
  return json(nullptr);
}

json clear_wallpaper(Engine& engine, uint64_t monitor, const std::function<void()>& after_save) {
  auto& app = engine.app();
  {
    auto lock = app.state->lock();
    // Erasing an absent key does nothing, so clearing an unassigned display still saves, closes
    // any leftover window and recomputes.
    app.state->config.assignments.erase(std::to_string(monitor));
    core::save_state(*app.state);
  }
  if (after_save) after_save();
  close_unless_assigned(app, monitor);
  engine.recompute();
  return json(nullptr);
}

}  // namespace tidemark::wallpaper
