// Registers the commands of the desktop widgets and fills its seams in the core.
#pragma once

#include "core/app.h"

namespace tidemark::widgets {

void install(core::App& app);

}  // namespace tidemark::widgets
