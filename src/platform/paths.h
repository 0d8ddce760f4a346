// Well-known folders.
#pragma once

#include <filesystem>
#include <optional>

namespace tidemark::platform {

inline constexpr const char* kIdentifier = "com.brackwell.farrow";

// The application data folder: $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>).
// None without HOME and XDG_DATA_HOME.
std::optional<std::filesystem::path> app_data_dir();

// The running executable's path (empty when unknown).
std::filesystem::path executable_path();

}  // namespace tidemark::platform
