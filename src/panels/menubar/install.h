// Registers the commands of the menu bar and fills its seams in the core.
#pragma once

#include "core/app.h"

namespace tidemark::menubar {

void install(core::App& app);

}  // namespace tidemark::menubar
