/*
 * Splits a descriptor's bytes into lines, holding an unfinished line between reads and never more
 * than max_line bytes of it.
 */
#include "nowplaying/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tidemark::nowplaying {

void read_lines(int fd, size_t max_line,
                const std::function<void(std::string_view text, bool cut)>& line) {
  std::string pending;
  bool cut = false;
  auto deliver = [&] {
    // This view points into pending, which is cleared right after the call, so a receiver that
    // keeps the text must copy it.
    std::string_view text = pending;
    if (!cut && text.ends_with('\r')) text.remove_suffix(1);
    line(text, cut);
    pending.clear();
    cut = false;
  };
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      if (pending.size() + part.size() > max_line) {
        // With a limit of 5 and "abc" pending, "defg" adds just "de"; later parts of that line add
        // nothing, and the difference cannot go below zero.
        part = part.substr(0, max_line - pending.size());
        cut = true;
      }
      pending.append(part);
      if (nl == std::string_view::npos) break;
      deliver();
      chunk.remove_prefix(nl + 1);
    }
  }
  // The cut test matters for a limit of 0, where pending stays empty.
  if (!pending.empty() || cut) deliver();
}

}  // namespace tidemark::nowplaying
