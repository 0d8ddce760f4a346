/*
 * Checks how version texts are parsed, written back and ordered, which is what decides whether a
 * release counts as newer.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace tidemark::updater {
namespace {

TEST(Version, ParsesAndRejects) {
  auto v = parse_version("v1.20.3-rc.1+build.7");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  // The pre-release is split at its dots for comparison, while the build part stays one string.
  // text() drops the leading "v".
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "build.7");
  EXPECT_EQ(v->text(), "1.20.3-rc.1+build.7");

  // The last number exceeds 64 bits and must be refused, not wrapped.
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+",
        "1.2.3-a$", " 1.2.3", "1.2.-3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(Version, Precedence) {
  // Each is lower than the next.
  const char* ordered[] = {"0.9.0-alpha", "0.9.0-alpha.1", "0.9.0-alpha.beta",
                           "0.9.0-beta",  "0.9.0-beta.2",  "0.9.0-beta.11",
                           "0.9.0-rc.1",  "0.9.0",         "0.9.1",
                           "0.10.0",      "1.0.0",         "2.0.0",
                           "10.0.0"};
  // Compares neighbours in both directions. Numeric parts compare as numbers, so beta.2 is below
  // beta.11, and rank below words, so alpha.1 is below alpha.beta.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]);
    auto b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(newer(*b, *a)) << ordered[i + 1] << " > " << ordered[i];
    EXPECT_FALSE(newer(*a, *b)) << ordered[i] << " < " << ordered[i + 1];
  }
  // Build metadata and the "v" prefix play no part.
  EXPECT_EQ(compare(*parse_version("1.0.0+a"), *parse_version("v1.0.0+b")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace tidemark::updater
