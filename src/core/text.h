// Small text helpers.
#pragma once

#include <string>
#include <string_view>

namespace tidemark::core {

// `text` without white space (in the Unicode sense, UTF-8 encoded) at either end.
std::string_view trim_space(std::string_view text);
std::string trim_text(std::string_view text);

// `bytes` as UTF-8, every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The number of characters (code points) of a valid UTF-8 text, and its first `count` characters.
size_t utf8_length(std::string_view text);
std::string utf8_prefix(std::string_view text, size_t count);

}  // namespace tidemark::core
