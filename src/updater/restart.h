// Starting the freshly installed program before this one quits.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tidemark::updater {

// The arguments this process was started with, without the program name.
std::vector<std::string> own_arguments();

// Starts `program` with `args` in a session of its own, with only the standard streams inherited
// (so it cannot hold on to this process's instance lock), and does not wait for it.
Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tidemark::updater
