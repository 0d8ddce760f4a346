// The default window icon: 32 by 32 pixels, RGBA, rows from the top (4,096 bytes), drawn at
// compile time into the program's read-only data.
#pragma once

#include <cstdint>
#include <span>

namespace tidemark::context {

struct Icon {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

Icon default_window_icon();

}  // namespace tidemark::context
