// Registers the commands of the search launcher and fills its seams in the core.
#pragma once

#include <memory>

#include "core/app.h"
#include "panels/spot/launcher.h"

namespace tidemark::spot {

void install(core::App& app);

// As install(), with the clock, the delayed main-thread work and the folder walk given (tests).
std::shared_ptr<Launcher> install_launcher(core::App& app, SteadyClock clock, Scheduler schedule,
                                           FileIndex::Builder build);

}  // namespace tidemark::spot
