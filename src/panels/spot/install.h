// Registers the commands of the search launcher and fills its seams in the core.
#pragma once

#include "core/app.h"

namespace tidemark::spot {

void install(core::App& app);

}  // namespace tidemark::spot
