#include "convert/install.h"

namespace tidemark::convert {

void install(core::App&) {}

}  // namespace tidemark::convert
