// Reading a child's output line by line.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tidemark::nowplaying {

// Reads `fd` until its end or a read failure, calling `line` for every line without its "\n" or
// "\r\n" (a last line without an end counts too). A line longer than `max_line` bytes is cut to
// its first `max_line` bytes and reported with `cut` set. Does not close `fd`.
void read_lines(int fd, size_t max_line,
                const std::function<void(std::string_view text, bool cut)>& line);

}  // namespace tidemark::nowplaying
