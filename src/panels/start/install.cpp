#include "panels/start/install.h"

namespace tidemark::start {

void install(core::App&) {}

}  // namespace tidemark::start
