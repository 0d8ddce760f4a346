// Strict typed reading of JSON values: the helpers behind the configuration and library readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace tidemark::core::jsonread {

// Parses one JSON value from text: white space only around it, no key twice in one object
// ("duplicate field `key`"), at most 128 levels of nesting.
Result<json> parse_strict(std::string_view text);

// Describes a value for error texts: "null", "boolean `true`", "string \"x\"", "integer `3`",
// "floating point `1.5`", "sequence", "map".
std::string describe(const json& value);
std::string invalid_type(const json& value, std::string_view expected);

Result<bool> boolean(const json& value);
// Any number, to the nearest 32-bit float; beyond the float range it saturates at the largest
// finite float.
Result<float> f32(const json& value);
Result<double> f64(const json& value);
// Integers only (no fraction part, no exponent), within range.
Result<uint32_t> u32(const json& value);
Result<uint64_t> u64(const json& value);
Result<std::string> text(const json& value);
Result<std::vector<std::string>> texts(const json& value);

// Numbers that pages send are brought into their valid range before any arithmetic.
// Places and sizes on screen, in logical pixels: no display reaches this far, and scaled by a
// display's factor and added to a window's position such a value stays far inside 32-bit
// integers.
inline constexpr double kMaxScreenPixels = 32768;
// `v` within [lo, hi]; NaN gives lo.
double clamp_number(double v, double lo, double hi);
// Any JSON number, brought within [lo, hi]; the type error for anything else.
Result<double> f64_within(const json& value, double lo, double hi);
// A place or size on screen (within ±kMaxScreenPixels).
Result<double> screen_pixels(const json& value);

// A 32-bit float as the JSON number whose shortest text reads back as the same float
// (0.5f -> 0.5, 1.8f -> 1.8, 1.0f -> 1.0).
json float_value(float f);

}  // namespace tidemark::core::jsonread
