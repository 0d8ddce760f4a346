#include "context/window_icon.h"

#include <array>

namespace tidemark::context {
namespace {

constexpr int kSize = 32;

// A rounded tile with a sea-blue gradient and a white wave across its lower half.
constexpr std::array<uint8_t, kSize * kSize * 4> draw() {
  std::array<uint8_t, kSize * kSize * 4> px{};
  constexpr int r = 7;  // corner radius
  // The wave's centre line per column: a gentle curve sampled from a small table.
  constexpr int wave[kSize] = {19, 18, 17, 16, 16, 15, 15, 15, 16, 16, 17, 18, 19, 20, 20, 21,
                               21, 21, 20, 20, 19, 18, 17, 16, 16, 15, 15, 15, 16, 16, 17, 18};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = &px[(y * kSize + x) * 4];
      // Inside the rounded square?
      int cx = x < r ? r : (x > kSize - 1 - r ? kSize - 1 - r : x);
      int cy = y < r ? r : (y > kSize - 1 - r ? kSize - 1 - r : y);
      int dx = x - cx, dy = y - cy;
      int d2 = dx * dx + dy * dy;
      if (d2 > r * r) continue;  // transparent corner
      uint8_t alpha = d2 > (r - 1) * (r - 1) ? 160 : 255;
      // Gradient from teal (top) to deep blue (bottom).
      p[0] = static_cast<uint8_t>(20 + y * 1);
      p[1] = static_cast<uint8_t>(190 - y * 3);
      p[2] = static_cast<uint8_t>(200 + y * 1);
      p[3] = alpha;
      int dist = y - wave[x];
      if (dist >= 0 && dist <= 2) {  // the wave stroke
        p[0] = 250;
        p[1] = 252;
        p[2] = 255;
      } else if (dist > 2 && y < kSize - 3 && y > kSize - 10 && (x % 6 == 1) && (y % 3 == 0)) {
        p[0] = 200;  // a few specks of foam under the wave
        p[1] = 235;
        p[2] = 250;
      }
    }
  }
  return px;
}

constexpr auto kIcon = draw();
static_assert(kIcon.size() == 4096);

}  // namespace

Icon default_window_icon() {
  return Icon{kIcon, kSize, kSize};
}

}  // namespace tidemark::context
