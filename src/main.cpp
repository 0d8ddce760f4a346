// Process entry: everything happens in app_main; the subsystems are installed from here so that
// the program links them all.
#include "core/entry.h"
#include "core/install.h"
#include "mac/install.h"
#include "updater/install.h"
#include "wallpaper/install.h"

int main(int argc, char** argv) {
  using namespace tidemark;
  return core::app_main(argc, argv, [](core::App& app) {
    core::install(app);
    mac::install(app);
    updater::install(app);
    wallpaper::install(app);
  });
}
