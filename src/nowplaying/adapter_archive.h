// The now-playing adapter this program ships: a gzip-compressed tar archive holding the script
// and its framework folder, built from src/nowplaying/adapter and embedded at build time.
#pragma once

#include <string_view>

namespace tidemark::nowplaying {

std::string_view adapter_archive();
// The SHA-256 of the shipped script, in lower-case hex.
std::string_view adapter_script_sha256();

}  // namespace tidemark::nowplaying
