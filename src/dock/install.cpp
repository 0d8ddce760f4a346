#include "dock/install.h"

namespace tidemark::dock {

void install(core::App&) {}

}  // namespace tidemark::dock
