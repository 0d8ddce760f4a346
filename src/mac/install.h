// Registers this subsystem's commands and fills its seams in the core.
#pragma once

#include "core/app.h"

namespace tidemark::mac {

void install(core::App& app);

}  // namespace tidemark::mac
