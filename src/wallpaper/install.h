// Registers this subsystem's commands and fills its seams in the core.
#pragma once

#include <memory>

#include "core/app.h"
#include "wallpaper/engine.h"

namespace tidemark::wallpaper {

void install(core::App& app);

// As install(), with the power source read through `battery` (tests script it). The engine that
// the commands and the seams share.
std::shared_ptr<Engine> install_engine(core::App& app, BatteryReader battery);

}  // namespace tidemark::wallpaper
