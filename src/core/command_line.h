// The process's command-line options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tidemark::core {

// The process's arguments (without the program name), read afresh from /proc/self/cmdline.
std::vector<std::string> process_args();

// True when any argument is exactly `option`.
bool has_arg(const std::vector<std::string>& args, std::string_view option);

// "--tray": start with the settings window hidden. Reads the arguments afresh on each call.
bool has_tray_flag();

}  // namespace tidemark::core
