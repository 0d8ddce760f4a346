// Registers the commands of the Control Center and fills its seams in the core.
#pragma once

#include "core/app.h"

namespace tidemark::control {

void install(core::App& app);

}  // namespace tidemark::control
