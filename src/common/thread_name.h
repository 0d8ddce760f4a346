// Names the calling thread as the system shows it (/proc/PID/task/TID/comm, debuggers, top -H):
// at most 15 bytes are kept.
#pragma once

#include <string_view>

namespace tidemark {

void name_this_thread(std::string_view name);

}  // namespace tidemark
