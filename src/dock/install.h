// Registers the commands of the Dock and fills its seams in the core.
#pragma once

#include "core/app.h"

namespace tidemark::dock {

void install(core::App& app);

}  // namespace tidemark::dock
