/*
 * Checks how label patterns match, and how access to commands is decided from the caller and the
 * command key. Patterns are compiled first, which can fail, and a compiled pattern is then asked
 * about whole labels. The access tests build an authority and pass it a command with a call site,
 * whose origin decides whether the grant table is consulted at all.
 */
#include "context/label_pattern.h"

#include <gtest/gtest.h>

#include "context/permissions.h"

namespace tidemark::context {
namespace {

TEST(LabelPattern, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // A star matches any run, even an empty one, and crosses slashes; a question mark needs exactly
  // one character. In a*b*c against acb no c is left after the b, so it fails.
  const Case cases[] = {
      {"wall-*", "wall-0", true},
      {"wall-*", "wall-12", true},
      {"wall-*", "wall-", true},
      {"wall-*", "wall", false},
      {"wall-*", "Wall-0", false},
      {"wall-*", "xwall-0", false},
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"dock", "dock-1", false},
      {"*", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "acb", false},
      {"*.html", ".html", true},
      {"a/*", "a/b/c", true},
      {"w?ll", "wall", true},
      {"w?ll", "wll", false},
      {"wall-[0-9]", "wall-7", true},
      {"wall-[!0-9]", "wall-7", false},
      {"wall-[ab]", "wall-b", true},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
  };
  for (const auto& c : cases) {
    auto p = LabelPattern::compile(c.pattern);
    // Fatal, because the compiled pattern is dereferenced next.
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
    EXPECT_EQ(p->text(), c.pattern);
  }
}

TEST(LabelPattern, BrokenPatternsDoNotCompile) {
  // An unclosed class, a backslash with nothing to escape, and a range that runs backwards.
  for (const char* bad : {"wall-[0-9", "a\\", "[z-a]"}) {
    auto p = LabelPattern::compile(bad);
    EXPECT_FALSE(p) << bad;
  }
}

TEST(AccessCheck, OriginDecidesWhetherTheTableIsAsked) {
  auto authority = build_access_authority();
  ASSERT_TRUE(authority);
  CallSite local{"anything", "anything", OriginKind::Local, {}};
  CallSite remote{"main", "main", OriginKind::Remote, "https://example.org/"};
  // A local call to a plain program command passes without a table lookup, even from an unknown
  // label, while the same command from a remote page is refused although its label is main.
  EXPECT_EQ(authority->check("get_state", local).kind, Verdict::Unchecked);
  auto refused = authority->check("get_state", remote);
  EXPECT_EQ(refused.kind, Verdict::Refused);
  EXPECT_EQ(refused.error, "Command get_state not allowed by ACL");
  EXPECT_EQ(authority->check("plugin:event|listen", remote).kind, Verdict::Refused);
  CallSite main{"main", "main", OriginKind::Local, {}};
  auto twice = authority->check("plugin:window|is_maximized", main);
  EXPECT_EQ(twice.kind, Verdict::Granted);
  // Two grants cover this command for the main window, and the verdict returns both rather than
  // the first.
  EXPECT_EQ(twice.grants.size(), 2u);
}

TEST(AccessCheck, SplitsPluginKeys) {
  auto k = split_plugin_key("plugin:window|start_dragging|extra");
  // The key is cut at the second bar: the command ends there and the extra part is dropped.
  ASSERT_TRUE(k);
  EXPECT_EQ(k->plugin, "window");
  EXPECT_EQ(k->command, "start_dragging");
  EXPECT_FALSE(split_plugin_key("plugin:window"));
  EXPECT_FALSE(split_plugin_key("get_state"));
}

}  // namespace
}  // namespace tidemark::context
