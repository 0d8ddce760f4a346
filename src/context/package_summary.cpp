/*
 * Turns the built-in version text into the package record, using the shared version parser under a
 * stricter rule for the prefix. Unlike the shared type, this one keeps the pre-release as one
 * dotted string.
 */
#include "context/package_summary.h"

#include "common/semver.h"
#include "context/shell_config.h"

namespace tidemark::context {

std::string SemVer::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

Result<SemVer> parse_semver(std::string_view text) {
  // The program's own version is written without the "v" that update manifests may carry.
  if (!text.empty() && text.front() == 'v') return fail("a version does not begin with \"v\"");
  auto parsed = parse_version(text);
  if (!parsed) return fail(parsed.error());
  SemVer v{parsed->major, parsed->minor, parsed->patch, "", parsed->build};
  // Joins the identifiers again, so "beta" and "2" become "beta.2"; the hyphen is added only when
  // printing.
  for (size_t i = 0; i < parsed->pre.size(); ++i) v.pre += (i == 0 ? "" : ".") + parsed->pre[i];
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
