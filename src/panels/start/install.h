// Registers the commands of the Start window and fills its seams in the core.
#pragma once

#include "core/app.h"

namespace tidemark::start {

void install(core::App& app);

}  // namespace tidemark::start
