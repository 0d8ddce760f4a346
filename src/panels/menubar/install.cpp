/*
 * Forwards to install_menubar with its default time source and drops the returned pointer.
 */
#include "panels/menubar/install.h"

#include "panels/menubar/menubar.h"

namespace tidemark::menubar {

void install(core::App& app) {
  install_menubar(app);
}

}  // namespace tidemark::menubar
