/*
 * Splits the NUL-separated command line that the kernel exposes into strings and tests them for
 * exact options.
 */
#include "core/command_line.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tidemark::core {

std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // A NUL ends each argument, so "app\0--tray\0" yields two entries, and an empty argument
  // survives as an empty string.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  // An unreadable file leaves the list empty, and erasing begin() of an empty vector is undefined.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

bool has_arg(const std::vector<std::string>& args, std::string_view option) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == option; });
}

bool has_tray_flag() {
  return has_arg(process_args(), "--tray");
}

}  // namespace tidemark::core
