// The setup routine: runs once on the main thread when the shell's loop has started and the
// settings window exists.
#pragma once

#include "common/result.h"
#include "core/app.h"

namespace tidemark::core {

Status setup_app(App& app);

}  // namespace tidemark::core
