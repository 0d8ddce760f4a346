// Registers the commands of the now-playing reader and media controls and fills its seams in the
// core.
#pragma once

#include "core/app.h"

namespace tidemark::nowplaying {

void install(core::App& app);

}  // namespace tidemark::nowplaying
