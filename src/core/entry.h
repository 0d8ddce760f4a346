// The program entry.
#pragma once

#include <functional>

#include "core/app.h"

namespace tidemark::core {

// Runs the program: crash log, options, single instance, the application context on its own
// 8 MiB thread, then the window shell's loop on the calling (main) thread. Answers the process's
// exit status. `install_subsystems` registers every subsystem's commands and seams, in order
// (core, mac, updater, wallpaper); it runs once the shell exists, before its loop starts.
int app_main(int argc, char** argv, const std::function<void(App&)>& install_subsystems);

}  // namespace tidemark::core
