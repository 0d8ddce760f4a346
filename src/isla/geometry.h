// The Island's shape (pill or notch), its place at the top centre of the primary display, and the
// integer rounding the placement and the hover watcher share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "core/app.h"
#include "mac/probes.h"

namespace tidemark::isla {

// The Island window: label, page, title and inner size in logical pixels.
inline constexpr const char* kLabel = "isla";
inline constexpr const char* kPage = "isla.html";
inline constexpr const char* kTitle = "Tidemark Isla";
inline constexpr double kWinW = 420.0;
inline constexpr double kWinH = 340.0;

struct IslaGeometry {
  std::string style = "pill";  // "pill" or "notch"
  double notch_w = 0;
  double notch_h = 0;
  bool hardware = false;
  bool sides = false;
  bool mac = true;
  bool operator==(const IslaGeometry&) const = default;
};

// The primary monitor in physical pixels of the desktop.
struct PrimaryDisplay {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  double scale = 1.0;
  bool operator==(const PrimaryDisplay&) const = default;
};

// Nearest integer, halves away from zero; clamped to the 32-bit range; NaN gives 0.
int64_t rnd(double v);
// Integer part toward zero, with the same clamping.
int64_t tr(double v);

// The scale the Island works with: a display that reports none that is usable (zero, negative, NaN
// or infinite) counts as scale 1 for the size, the place and the hover box alike.
double usable_scale(double scale);

// The shape for a style setting, the notch reading and the sides setting.
IslaGeometry decide_geometry(const std::string& style, const mac::NotchInfo& notch, bool sides);
// The distance from the top edge in logical px: 0 for the notch shape, 6 for the pill.
double top_gap_of(const IslaGeometry& g);

// The window's top-left corner (physical px) on display `d` for a top gap in logical px.
struct PixelPos {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const PixelPos&) const = default;
};
PixelPos isla_position(const PrimaryDisplay& d, double gap);

json to_json_value(const IslaGeometry& g);
std::string serialize_isla_geometry(const IslaGeometry& g);

// Readings against the program: the configuration (two short AppState locks) and the notch record.
IslaGeometry isla_geometry(core::App& app);
double isla_top_gap(core::App& app);
// The shell's primary monitor. Main thread (it asks the windowing system).
std::optional<PrimaryDisplay> primary_display_rect(core::App& app);

}  // namespace tidemark::isla
