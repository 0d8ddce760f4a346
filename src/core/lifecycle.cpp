#include "core/lifecycle.h"

namespace tidemark::core {

bool on_window_event(App&, const platform::WindowEvent&) { return false; }
void on_exit(App&, int) {}
void quit_app(App& app) { app.shell.exit(0); }

}  // namespace tidemark::core
