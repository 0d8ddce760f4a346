#include "panels/menubar/install.h"

namespace tidemark::menubar {

void install(core::App&) {}

}  // namespace tidemark::menubar
