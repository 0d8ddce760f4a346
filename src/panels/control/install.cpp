#include "panels/control/install.h"

namespace tidemark::control {

void install(core::App&) {}

}  // namespace tidemark::control
