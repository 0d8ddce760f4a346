#include "core/install.h"

namespace tidemark::core {

void install(App&) {}

}  // namespace tidemark::core
