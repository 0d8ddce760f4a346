// Registers the commands of the Dock and fills its seams in the core.
#pragma once

#include <memory>

#include "core/app.h"

namespace tidemark::dock {

class Dock;

// The same, answering the Dock's records (tests).
std::shared_ptr<Dock> install_dock(core::App& app);
void install(core::App& app);

}  // namespace tidemark::dock
