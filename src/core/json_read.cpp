/*
 * Reads JSON values into C++ types without coercion: a reader checks the JSON type first and
 * answers the value or an error text that invalid_type builds from describe. Range handling sits
 * on top: screen_pixels calls f64_within, which calls f64 and then clamp_number, so a wrong type
 * is an error but a number out of range is pulled to the nearest bound. f32 saturates as well,
 * while u32 and u64 refuse what does not fit. float_value goes the other way, from a float to
 * JSON.
 */
#include "core/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/json_strict.h"

namespace tidemark::core::jsonread {
namespace {

constexpr int kMaxDepth = 128;

}  // namespace

Result<json> parse_strict(std::string_view text) {
  return json_strict::parse(text, kMaxDepth);
}

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string:
      return "string " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Reading the JSON string "x" with f64 gives: invalid type: string "x", expected f64.
std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Result<bool> boolean(const json& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<double> f64(const json& v) {
  if (!v.is_number()) return fail(invalid_type(v, "f64"));
  return v.get<double>();
}

double clamp_number(double v, double lo, double hi) {
  // NaN is caught first because std::clamp would hand it back unchanged. The caller must pass lo
  // no greater than hi.
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

Result<double> f64_within(const json& v, double lo, double hi) {
  auto n = f64(v);
  if (!n) return n;
  return clamp_number(*n, lo, hi);
}

Result<double> screen_pixels(const json& v) {
  return f64_within(v, -kMaxScreenPixels, kMaxScreenPixels);
}

Result<float> f32(const json& v) {
  if (!v.is_number()) return fail(invalid_type(v, "f32"));
  // The range tests come before the cast, since casting a double beyond the float range is
  // undefined: 1e39 is above about 3.4e38 and becomes the largest float.
  double d = v.get<double>();
  constexpr double kMax = std::numeric_limits<float>::max();
  if (!(d <= kMax)) return std::numeric_limits<float>::max();  // also NaN, which JSON cannot hold
  if (d < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(d);
}

Result<uint64_t> u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // A non-negative integer can also be stored as signed, for instance when the value was built in
  // code from an int. -1 goes on to the value error, and 1.0 to the type error.
  if (v.is_number_integer() && v.get<int64_t>() >= 0)
    return static_cast<uint64_t>(v.get<int64_t>());
  if (v.is_number_integer()) {
    return fail("invalid value: integer `" + v.dump() + "`, expected u64");
  }
  return fail(invalid_type(v, "u64"));
}

Result<uint32_t> u32(const json& v) {
  // The unsigned test must come first, so that a value above the int64_t range is not read as a
  // negative one. 4294967296 passes here, fails the limit below and ends in the value error.
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
    uint64_t n = v.get<uint64_t>();
    if (n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
  }
  if (v.is_number_integer() || v.is_number_unsigned()) {
    return fail("invalid value: integer `" + v.dump() + "`, expected u32");
  }
  return fail(invalid_type(v, "u32"));
}

Result<std::string> text(const json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::vector<std::string>> texts(const json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    // One wrong element fails the whole list, and the error describes that element, not the array.
    if (!e.is_string()) return fail(invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

json float_value(float f) {
  // JSON has no NaN or infinity, so NaN becomes 0 and an infinity the largest float of its sign.
  if (!std::isfinite(f))
    f = std::isnan(f) ? 0.0f : std::copysign(std::numeric_limits<float>::max(), f);
  char buf[64];
  // Widening 1.8f directly would print as 1.7999999523162842; going through the text "1.8" gives
  // the double 1.8.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return json(static_cast<double>(f));
  // The shortest text for the float, read back as a double, prints as that same text.
  double d = 0;
  std::from_chars(buf, end, d);
  return json(d);
}

}  // namespace tidemark::core::jsonread
