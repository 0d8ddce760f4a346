/*
 * Works out the data folder from environment variables and the executable's location from procfs,
 * creating nothing on disk.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

namespace tidemark::platform {

std::optional<std::filesystem::path> app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME falls through to HOME, as the XDG specification requires.
  if (xdg != nullptr && *xdg == '/') return std::filesystem::path(xdg) / kIdentifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / ".local/share" / kIdentifier;
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace tidemark::platform
