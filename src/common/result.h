// Results as values: every fallible operation answers Result<T>, an expected value or an error text.
#pragma once

#include <expected>
#include <string>

namespace tidemark {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

inline Status ok() { return {}; }

}  // namespace tidemark
