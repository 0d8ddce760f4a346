#include "panels/spot/install.h"

namespace tidemark::spot {

void install(core::App&) {}

}  // namespace tidemark::spot
