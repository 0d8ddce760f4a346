// Registers the commands of the file conversion and video re-encoding and fills its seams in the
// core.
#pragma once

#include "core/app.h"

namespace tidemark::convert {

void install(core::App& app);

}  // namespace tidemark::convert
