/*
 * Wires the Start window to the steady clock and the app's runtime scheduler.
 */
#include "panels/start/install.h"

#include "panels/start/start_window.h"

namespace tidemark::start {

void install(core::App& app) {
  install_start(
      app, [] { return std::chrono::steady_clock::now(); }, spot::runtime_scheduler(app));
}

}  // namespace tidemark::start
