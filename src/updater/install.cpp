#include "updater/install.h"

namespace tidemark::updater {

void install(core::App&) {}

}  // namespace tidemark::updater
