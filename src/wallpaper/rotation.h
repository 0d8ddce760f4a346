// Rotation: every display that shows a wallpaper gets another library item, on the display
// monitor's timer or when the user asks ("Next").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/config.h"
#include "core/item.h"

namespace tidemark::wallpaper {

class Engine;

// The wall clock a shuffle reads (injectable for tests).
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The items a step picks from, in library order: the favourites when "rotateFavorites" is on and
// there are at least two of them, else the whole library.
std::vector<core::Item> rotation_pool(const std::vector<core::Item>& library,
                                      const core::Config& config);

// The shuffle's time value: nanoseconds since the epoch divided by 7 (1 before the epoch).
uint64_t shuffle_time(std::chrono::system_clock::time_point now);

struct RotationChange {
  uint64_t display;
  core::Item item;
};

// The changes of one step for `assignments` (in map order) over `pool`; keys that do not read as
// a display index are passed over. Nothing when the pool has fewer than two items.
std::vector<RotationChange> plan_rotation(const std::map<std::string, std::string>& assignments,
                                          const std::vector<core::Item>& pool, bool shuffle,
                                          uint64_t time);

// One rotation step: new assignments saved, "farrow:load" to each changed window, the Island's
// "New wallpaper" alert, "farrow:config" to every window. `after_save` runs between the save and
// the loads (tests step in there).
void rotate_wallpapers(core::App& app, const WallClock& clock,
                       const std::function<void()>& after_save = {});

// Registers rotate_now and hands the step to the display monitor's timer.
void install_rotation(core::App& app, const std::shared_ptr<Engine>& engine, WallClock clock);

}  // namespace tidemark::wallpaper
