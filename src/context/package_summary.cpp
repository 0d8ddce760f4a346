#include "context/package_summary.h"

#include <charconv>

#include "context/shell_config.h"

namespace tidemark::context {
namespace {

bool valid_ident_list(std::string_view s, bool numeric_leading_zero_rule) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!alnum && c != '-') return false;
      if (c < '0' || c > '9') numeric = false;
    }
    if (numeric_leading_zero_rule && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Result<uint64_t> number(std::string_view part, const char* what) {
  if (part.empty()) return fail(std::string("empty ") + what + " number");
  if (part.size() > 1 && part[0] == '0') {
    return fail(std::string("invalid leading zero in ") + what + " number");
  }
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc() || p != part.data() + part.size()) {
    return fail(std::string("invalid ") + what + " number");
  }
  return v;
}

}  // namespace

std::string SemVer::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_ident_list(v.build, false)) return fail("invalid build metadata");
    text = text.substr(0, plus);
  }
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_ident_list(v.pre, true)) return fail("invalid pre-release identifier");
    text = text.substr(0, dash);
  }
  size_t d1 = text.find('.');
  if (d1 == std::string_view::npos)
    return fail("unexpected end of input while parsing minor version");
  size_t d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos)
    return fail("unexpected end of input while parsing patch version");
  auto major = number(text.substr(0, d1), "major");
  if (!major) return fail(major.error());
  auto minor = number(text.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return fail(minor.error());
  auto patch = number(text.substr(d2 + 1), "patch");
  if (!patch) return fail(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

Result<PackageSummary> package_summary() {
  auto version = parse_semver(kVersion);
  if (!version) return fail(version.error());
  return PackageSummary{kProductName, std::move(*version), "",
                        "Quenby OS Tidemark - fondos de pantalla animados, ligeros e inteligentes",
                        "farrow"};
}

}  // namespace tidemark::context
