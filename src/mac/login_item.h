// The login item: a per-user launch agent that starts the program with "--tray" at login.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace tidemark::mac {

// ~/Library/LaunchAgents/com.brackwell.farrow.plist (from HOME); the error text without HOME.
Result<std::filesystem::path> launch_agent_path();

// The agent's property list for an executable path.
std::string launch_agent_plist(const std::string& executable);

// Writes the agent for `executable` (on) or removes it (off). Removing a missing file is no
// error; any other failure is reported and the file is left as it was.
Status set_launch_agent_for(bool on, const std::filesystem::path& executable);
// The same for the running executable.
Status set_launch_agent(bool on);

}  // namespace tidemark::mac
