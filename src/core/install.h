// Registers the core's commands and fills the core's own seams.
#pragma once

#include "core/app.h"

namespace tidemark::core {

void install(App& app);

}  // namespace tidemark::core
