#include "panels/widgets/install.h"

namespace tidemark::widgets {

void install(core::App&) {}

}  // namespace tidemark::widgets
