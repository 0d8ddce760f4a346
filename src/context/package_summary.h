// Package information: the application's name, version and description.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tidemark::context {

// A semantic version: MAJOR.MINOR.PATCH with optional "-pre" and "+build" parts.
struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;
  std::string build;

  std::string text() const;
  bool operator==(const SemVer&) const = default;
};

// Parses a semantic version; an error text naming what is wrong.
Result<SemVer> parse_semver(std::string_view text);

struct PackageSummary {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string internal_name;
};

// The program's package information ("0.9.0" parsed; a failure here is a build fault).
Result<PackageSummary> package_summary();

}  // namespace tidemark::context
