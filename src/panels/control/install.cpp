/*
 * Forwards to install_control with its default time source and drops the returned pointer.
 */
#include "panels/control/install.h"

#include "panels/control/control.h"

namespace tidemark::control {

void install(core::App& app) {
  install_control(app);
}

}  // namespace tidemark::control
