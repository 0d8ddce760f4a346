/*
 * Parses version texts into numbers and identifier lists, prints them back and ranks them. The
 * parser peels the text from the right, build part first, then pre-release, and what remains must
 * be three numbers. The ordering relies on what parsing has refused, namely empty identifiers and
 * leading zeros.
 */
#include "common/semver.h"

#include <charconv>

namespace tidemark {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_chars(std::string_view s) {
  // An empty identifier is refused here, which is how "1.2.3-" and "1.2.3-a..b" fail.
  if (s.empty()) return false;
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<uint64_t> number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return fail("the " + std::string(what) + " part is not a number");
  if (s.size() > 1 && s[0] == '0')
    return fail("the " + std::string(what) + " part has a leading zero");
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits are already certain, so only overflow gets here: 18446744073709551616 is one above the
  // 64-bit limit.
  if (ec != std::errc() || p != s.data() + s.size())
    return fail("the " + std::string(what) + " part is too large");
  return v;
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and an empty text gives one empty piece, so
// callers see missing parts. The pieces are views into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    out.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

std::string Version::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

Result<Version> parse_version(std::string_view text) {
  // Copied before the text is narrowed, so errors quote the whole input, "v" included.
  const std::string original(text);
  auto bad = [&](const std::string& why) {
    return fail("\"" + original + "\" is not a semantic version (" + why + ")");
  };
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  Version v;
  // Must come before the search for "-", because build metadata may hold hyphens: in "1.2.3+a-b"
  // there is no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!identifier_chars(id)) return bad("bad build metadata");
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; "1.2.3-a-b" has the single identifier "a-b".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!identifier_chars(id)) return bad("bad pre-release identifier");
      if (all_digits(id) && id.size() > 1 && id[0] == '0')
        return bad("pre-release number with a leading zero");
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return bad("expected major.minor.patch");
  auto major = number(core[0], "major");
  if (!major) return bad(major.error());
  auto minor = number(core[1], "minor");
  if (!minor) return bad(minor.error());
  auto patch = number(core[2], "patch");
  if (!patch) return bad(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // The operands are swapped on purpose: for 1.0.0 against 1.0.0-beta.2 this compares 2 with 0 and
  // answers greater. Two releases give 0 against 0, equal.
  if (a.pre.empty() || b.pre.empty()) return b.pre.size() <=> a.pre.size();  // release ranks higher
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Comparing lengths and then digits avoids converting identifiers that may not fit 64 bits:
      // "2" ranks below "11" because 1 < 2 digits.
      if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so "beta" ranks below "beta.1".
  return a.pre.size() <=> b.pre.size();
}

}  // namespace tidemark
