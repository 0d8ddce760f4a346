/*
 * Moves displays that have an assignment on to another item of the library. A step plans and saves
 * the new assignments under the state lock, then sends the loads from the main thread, raises one
 * alert and sends the new configuration. The planning functions touch no shared state and take the
 * time as a value, so the same input gives the same plan. The monitor's timer and the user's
 * command run the same step.
 */
#include "wallpaper/rotation.h"

#include <algorithm>

#include "core/language.h"
#include "core/state.h"
#include "wallpaper/engine.h"
#include "wallpaper/wall_windows.h"

namespace tidemark::wallpaper {

// Favourite ids that match no library item do not count towards the two that are needed.
std::vector<core::Item> rotation_pool(const std::vector<core::Item>& library,
                                      const core::Config& config) {
  std::vector<core::Item> favorites;
  for (const auto& item : library) {
    if (std::find(config.favorites.begin(), config.favorites.end(), item.id) !=
        config.favorites.end()) {
      favorites.push_back(item);
    }
  }
  if (config.rotateFavorites && favorites.size() > 1) return favorites;
  return library;
}

uint64_t shuffle_time(std::chrono::system_clock::time_point now) {
  auto since = now.time_since_epoch();
  if (since.count() < 0) return 1;
  return static_cast<uint64_t>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) /
         7;
}

std::vector<RotationChange> plan_rotation(const std::map<std::string, std::string>& assignments,
                                          const std::vector<core::Item>& pool, bool shuffle,
                                          uint64_t time) {
  std::vector<RotationChange> changes;
  const uint64_t n = pool.size();
  if (n < 2) return changes;
  for (const auto& [key, id] : assignments) {
    auto display = parse_display_key(key);
    if (!display) continue;
    const uint64_t k = changes.size();
    // Stays empty when the assigned item is not in the pool, for example when it is no favourite;
    // without shuffle the display then gets the first item.
    std::optional<uint64_t> current;
    for (uint64_t i = 0; i < n; ++i) {
      if (pool[i].id == id) {
        current = i;
        break;
      }
    }
    uint64_t next = 0;
    if (shuffle) {
      // With 5 items, time 10 and key "0", the first change gives (0 + 10 + 31) % 5 = 1. For the
      // next display, k = 1 gives 54 % 5 = 4, so displays changed in one step tend to differ.
      next = (13 * k + time + 31 * static_cast<uint64_t>(key.size())) % n;
      // Landing on the current item moves one further, with wrap-around, so a step does not repeat
      // what the display already shows.
      if (current && next == *current) next = *current + 1 == n ? 0 : *current + 1;
    } else if (current) {
      next = *current + 1 == n ? 0 : *current + 1;
    }
    changes.push_back({*display, pool[next]});
  }
  return changes;
}

void rotate_wallpapers(core::App& app, const WallClock& clock,
                       const std::function<void()>& after_save) {
  std::vector<RotationChange> changes;
  {
    // The lock is held from reading the assignments to saving them, so a change made under it
    // elsewhere cannot fall in between and be overwritten. The plan holds copies of the items,
    // which lets the loads run later without this lock.
    auto lock = app.state->lock();
    auto& config = app.state->config;
    auto pool = rotation_pool(app.state->library, config);
    if (pool.size() < 2) return;
    changes = plan_rotation(config.assignments, pool, config.rotateShuffle, shuffle_time(clock()));
    for (const auto& change : changes) {
      config.assignments[std::to_string(change.display)] = change.item.id;
    }
    core::save_state(*app.state);
  }
  if (after_save) after_save();
  // The loads go out from the main thread, each only while its item is still the saved one: a
  // step on the timer and a "Next" right behind it deliver in the order of their saves, the
  // overtaken step sending nothing.
  auto load = [&app, changes] {
    for (const auto& change : changes) {
      if (saved_assignment(app, change.display) == change.item.id) {
        emit_load(app, wall_label(change.display), change.item);
      }
    }
  };
  if (app.shell.on_main_thread()) {
    load();
  } else {
    app.shell.run_on_main(load);
  }
  // The Island announces it when there is one.
  if (!changes.empty() && app.hooks.show_isla_alert) {
    app.hooks.show_isla_alert({"image", core::L("New wallpaper", "Nuevo fondo", "Nouveau fond"),
                               changes.front().item.name, 3000});
  }
  // The configuration is read again, so it includes changes made since the save, and is sent after
  // the lock is released.
  core::Config now;
  {
    auto lock = app.state->lock();
    now = app.state->config;
  }
  core::emit_config(app, now);
}

void install_rotation(core::App& app, const std::shared_ptr<Engine>& engine, WallClock clock) {
  // The step captures the clock but not the engine, so handing it to the engine does not make the
  // engine own itself.
  auto step = [clock](core::App& a) { rotate_wallpapers(a, clock); };
  engine->set_rotation_step(step);
  app.dispatcher.add({"rotate_now",
                      core::Kind::Sync,
                      {},
                      [engine, step](const core::Args&, const core::Caller&) -> Result<json> {
                        step(engine->app());
                        return json(nullptr);
                      }});
}

}  // namespace tidemark::wallpaper
