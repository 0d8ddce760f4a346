// Small text helpers.
#pragma once

#include <string>
#include <string_view>

namespace tidemark::core {

// `text` without white space (in the Unicode sense, UTF-8 encoded) at either end.
std::string_view trim_space(std::string_view text);

}  // namespace tidemark::core
