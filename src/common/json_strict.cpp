#include "common/json_strict.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace tidemark::json_strict {
namespace {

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
  StrictBuilder(json& root, int max_depth) : root_(root), max_depth_(max_depth) {}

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
    if (stack_.size() >= static_cast<size_t>(max_depth_)) return stop("recursion limit exceeded");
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
  int max_depth_;
  std::vector<Open> stack_;
  std::string error_;
};

}  // namespace

Result<json> parse(std::string_view text, int max_depth) {
  // The parser takes a NUL byte for the end of the input; anything after it would be ignored.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("parse error at byte " + std::to_string(nul + 1) +
                ": unexpected NUL byte; expected end of input");
  }
  json root;
  StrictBuilder builder(root, max_depth);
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

}  // namespace tidemark::json_strict
