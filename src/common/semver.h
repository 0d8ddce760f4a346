// Semantic versions (major.minor.patch, optional pre-release and build parts) and their order.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tidemark {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
  std::string build;             // build metadata; plays no part in the order

  std::string text() const;
};

// Parses "1.2.3", "1.2.3-beta.2", "1.2.3+build.5"; a leading "v" is accepted.
Result<Version> parse_version(std::string_view text);

// Precedence: numbers first, a pre-release below its release, pre-release identifiers compared
// one by one (numeric ones as numbers and below alphanumeric ones, a shorter list first).
std::strong_ordering compare(const Version& a, const Version& b);

inline bool newer(const Version& candidate, const Version& current) {
  return compare(candidate, current) == std::strong_ordering::greater;
}

}  // namespace tidemark
