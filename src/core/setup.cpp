#include "core/setup.h"

namespace tidemark::core {

Status setup_app(App&) { return ok(); }

}  // namespace tidemark::core
