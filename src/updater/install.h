// Registers this subsystem's commands and fills its seams in the core.
#pragma once

#include <memory>

#include "core/app.h"
#include "updater/service.h"

namespace tidemark::updater {

// update_check, update_install, update_show and update_last, and the start_updater seam, over the
// built-in settings.
void install(core::App& app);

// The same over `options` (tests); answers the service the commands use.
std::shared_ptr<Service> install(core::App& app, ServiceOptions options);

}  // namespace tidemark::updater
