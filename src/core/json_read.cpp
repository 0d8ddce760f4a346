#include "core/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace tidemark::core::jsonread {
namespace {

constexpr int kMaxDepth = 128;

std::string strip_exception_prefix(std::string what) {
  // nlohmann messages start with "[json.exception.<kind>.<id>] ".
  if (!what.empty() && what.front() == '[') {
    auto end = what.find("] ");
    if (end != std::string::npos) what.erase(0, end + 2);
  }
  return what;
}

// Builds the value from the parser's events in one pass: each value is appended to the open
// container on top of the stack, each object keeps the set of its keys while it is open. Work per
// event is constant (amortised), so the reading is linear in the size of the text.
class StrictBuilder : public nlohmann::json_sax<json> {
 public:
  explicit StrictBuilder(json& root) : root_(root) {}

  bool null() override { return add(nullptr); }
  bool boolean(bool v) override { return add(v); }
  bool number_integer(number_integer_t v) override { return add(v); }
  bool number_unsigned(number_unsigned_t v) override { return add(v); }
  bool number_float(number_float_t v, const string_t&) override { return add(v); }
  bool string(string_t& v) override { return add(std::move(v)); }
  bool binary(binary_t& v) override { return add(json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Open& top = stack_.back();
    if (!top.keys.insert(key).second) return stop("duplicate field `" + key + "`");
    // The key is new (checked above), so it is appended without the map's own linear search.
    auto& members = top.value->get_ref<json::object_t&>();
    members.json::object_t::Container::emplace_back(std::move(key), nullptr);
    top.slot = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return stop(strip_exception_prefix(e.what()));
  }

  const std::string& error() const { return error_; }

 private:
  struct Open {
    json* value;
    json* slot = nullptr;                  // objects: the member whose key was read last
    std::unordered_set<std::string> keys;  // objects: the keys read so far
  };

  json* place(json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Open& top = stack_.back();
    if (top.value->is_array()) {
      auto& items = top.value->get_ref<json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *top.slot = std::move(v);
    return top.slot;
  }
  bool add(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& container) {
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) return stop("recursion limit exceeded");
    // A container's parent never grows while the container is open, so the pointer holds.
    stack_.push_back(Open{place(std::move(container))});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool stop(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  json& root_;
  std::vector<Open> stack_;
  std::string error_;
};

}  // namespace

Result<json> parse_strict(std::string_view text) {
  // The parser takes a NUL byte for the end of the input; anything after it would be ignored.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("parse error at byte " + std::to_string(nul + 1) +
                ": unexpected NUL byte; expected end of input");
  }
  json root;
  StrictBuilder builder(root);
  try {
    bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return fail(builder.error().empty() ? "parse error" : builder.error());
  } catch (const json::exception& e) {
    return fail(strip_exception_prefix(e.what()));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return root;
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
  double d = v.get<double>();
  constexpr double kMax = std::numeric_limits<float>::max();
  if (!(d <= kMax)) return std::numeric_limits<float>::max();  // also NaN, which JSON cannot hold
  if (d < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(d);
}

Result<uint64_t> u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0)
    return static_cast<uint64_t>(v.get<int64_t>());
  if (v.is_number_integer()) {
    return fail("invalid value: integer `" + v.dump() + "`, expected u64");
  }
  return fail(invalid_type(v, "u64"));
}

Result<uint32_t> u32(const json& v) {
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
    if (!e.is_string()) return fail(invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

json float_value(float f) {
  if (!std::isfinite(f))
    f = std::isnan(f) ? 0.0f : std::copysign(std::numeric_limits<float>::max(), f);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return json(static_cast<double>(f));
  // The shortest text for the float, read back as a double, prints as that same text.
  double d = 0;
  std::from_chars(buf, end, d);
  return json(d);
}

}  // namespace tidemark::core::jsonread
