// The generated application context: the description, package information, icon and slots.
#include <gtest/gtest.h>

#include "context/generated_context.h"

using namespace tidemark::context;

// Builds the context from the embedded asset table and compares literal settings, so a deliberate
// change to the description has to be made here too.
TEST(GeneratedContext, HoldsTheDescriptionOfTheSettingsWindow) {
  auto ctx = generated_context(AssetTable::embedded());
  // The result holds either a context or an error text; the assertion ends the test before the
  // dereference below when there is no context.
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  const ShellConfig& d = ctx->description;
  EXPECT_EQ(d.identity.product_name, "Quenby OS Tidemark");
  EXPECT_EQ(d.identity.executable_name, "tidemark");
  EXPECT_EQ(d.identity.version, "0.9.0");
  EXPECT_EQ(d.identity.identifier, "com.brackwell.farrow");
  // Fatal, because the next line takes the first window by index.
  ASSERT_EQ(d.app.windows.size(), 1u);
  const WindowDefinition& w = d.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quenby OS Tidemark");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  // An upper limit that is not set is an empty optional, not a zero.
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.create && w.visible && w.focus && w.resizable && w.drag_drop_enabled);
  EXPECT_FALSE(w.transparent || w.always_on_top || w.skip_taskbar);
  EXPECT_EQ(d.app.security.asset_scope.allow, std::vector<std::string>{"$APPDATA/**"});
  EXPECT_TRUE(d.app.security.asset_scope.deny.empty());
  EXPECT_FALSE(d.app.security.csp.has_value());
  // Fatal, because the description is const here, and looking up an absent key in a const JSON
  // object is undefined.
  ASSERT_TRUE(d.plugins.contains("updater"));
  EXPECT_EQ(d.plugins["updater"]["endpoints"].size(), 1u);
  EXPECT_EQ(d.plugins["updater"]["pubkey"].get<std::string>().size(), 152u);

  // The conversion must carry the label, sizes and flags over unchanged; a window that is not
  // always on top comes out at the normal level.
  auto spec = w.to_spec();
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.width, 1200);
  EXPECT_EQ(spec.min_width, 900);
  EXPECT_TRUE(spec.center);
  EXPECT_FALSE(spec.decorations);
  EXPECT_EQ(spec.level, tidemark::platform::WindowLevel::Normal);
}

TEST(GeneratedContext, PackageIconsAndSlots) {
  PageScripts scripts{"one", "two", "three"};
  auto ctx = generated_context(AssetTable::embedded(), scripts);
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  EXPECT_EQ(ctx->package_info.name, "Quenby OS Tidemark");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ctx->package_info.version, (SemVer{0, 9, 0, "", ""}));
  EXPECT_EQ(ctx->package_info.description.size(), 72u);
  EXPECT_EQ(ctx->package_info.internal_name, "farrow");
  EXPECT_EQ(ctx->package_info.authors, "");

  EXPECT_FALSE(ctx->application_icon.has_value());
  EXPECT_FALSE(ctx->tray_icon.has_value());
  ASSERT_TRUE(ctx->default_window_icon.has_value());
  const Icon& icon = *ctx->default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 x 32 pixels of four bytes each make 4096; fatal, so that the two index reads below stay in
  // range.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Transparent corners, an opaque middle: a drawn icon, not an empty buffer.
  EXPECT_EQ(icon.rgba[3], 0);
  // The alpha byte of pixel (16, 16): (16 * 32 + 16) * 4 + 3 = 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);

  ASSERT_NE(ctx->asset_provider, nullptr);
  EXPECT_EQ(ctx->asset_provider->size(), AssetTable::embedded().size());
  EXPECT_EQ(ctx->page_scripts[0], "one");
  EXPECT_EQ(ctx->page_scripts[2], "three");
}

TEST(SemVer, ParsesAndRejects) {
  struct Case {
    const char* text;
    bool good;
    SemVer value;
  };
  // A leading zero is refused in a core number and in a numeric pre-release part, yet accepted in
  // build data (+001). The twenty-digit number does not fit in 64 bits, so it must be refused
  // rather than wrapped.
  const Case cases[] = {
      {"0.9.0", true, {0, 9, 0, "", ""}},
      {"1.22.333", true, {1, 22, 333, "", ""}},
      {"1.0.0-beta.2", true, {1, 0, 0, "beta.2", ""}},
      {"1.0.0-rc.1+build.5", true, {1, 0, 0, "rc.1", "build.5"}},
      {"1.0.0+001", true, {1, 0, 0, "", "001"}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"1.0.0-01", false, {}},
      {"1.0.0-", false, {}},
      {"a.b.c", false, {}},
      {"", false, {}},
      {"1..0", false, {}},
      {"99999999999999999999.0.0", false, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    EXPECT_EQ(v.has_value(), c.good) << c.text;
    if (v && c.good) {
      EXPECT_EQ(*v, c.value) << c.text;
      // Writing the parsed version out again must give back the same text.
      EXPECT_EQ(v->text(), c.text);
    }
  }
}
