#include "mac/install.h"

namespace tidemark::mac {

void install(core::App&) {}

}  // namespace tidemark::mac
