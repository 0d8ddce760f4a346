#include "isla/install.h"

namespace tidemark::isla {

void install(core::App&) {}

}  // namespace tidemark::isla
