// Process entry: everything happens in app_main; the subsystems are installed from here so that
// the program links them all.
#include "core/entry.h"
#include "subsystems.h"

int main(int argc, char** argv) {
  using namespace tidemark;
  return core::app_main(argc, argv, [](core::App& app) { install_subsystems(app); });
}
