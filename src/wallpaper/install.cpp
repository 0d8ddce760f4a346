#include "wallpaper/install.h"

namespace tidemark::wallpaper {

void install(core::App&) {}

}  // namespace tidemark::wallpaper
