#include "nowplaying/install.h"

namespace tidemark::nowplaying {

void install(core::App&) {}

}  // namespace tidemark::nowplaying
