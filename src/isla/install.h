// Registers the commands of the Island and fills its seams in the core.
#pragma once

#include "core/app.h"

namespace tidemark::isla {

void install(core::App& app);

}  // namespace tidemark::isla
