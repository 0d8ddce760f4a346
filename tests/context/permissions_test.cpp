/*
 * Pins the permission manifests of the plugins and the grant table derived from them. The
 * manifests list, per plugin, single permissions and a default set; the grant table maps command
 * keys to the grants that allow them for certain windows. The authority bundles both and starts
 * with an empty scope cache. The expected counts are literal, so adding a plugin, a permission or
 * a grant means changing the numbers here as well.
 */
#include "context/permissions.h"

#include <gtest/gtest.h>

namespace tidemark::context {
namespace {

// Walks the manifests next to a table of expected counts, relying on both being in the same order.
TEST(Manifests, TwelvePluginsWithTheirCounts) {
  auto table = build_manifests();
  struct Row {
    const char* plugin;
    size_t permissions;
    size_t defaults;
  };
  // Rows stand in byte order of the plugin names, because the loop pairs them with the map by
  // position.
  const Row rows[] = {
      {"core", 0, 9},           {"core:app", 32, 8},   {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 16, 8},
      {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
      {"core:window", 158, 28}, {"dialog", 10, 3},     {"updater", 8, 4},
  };
  // Fatal, because the loop indexes the rows by its own counter: a thirteenth plugin would read
  // past the end.
  ASSERT_EQ(table.size(), 12u);
  size_t i = 0;
  for (const auto& [name, manifest] : table) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name, rows[i].plugin);  // byte order of plugin names
    EXPECT_EQ(manifest.permissions.size(), rows[i].permissions);
    // Fatal, because the default set is optional and is dereferenced below.
    ASSERT_TRUE(manifest.default_set);
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    EXPECT_EQ(manifest.default_set->members.size(), rows[i].defaults);
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope);
    size_t allows = 0;
    for (const auto& [id, p] : manifest.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description);
      EXPECT_FALSE(p.version);
      EXPECT_FALSE(p.platforms);
      // A permission names exactly one command, either allowed or denied.
      EXPECT_EQ(p.allowed.size() + p.denied.size(), 1u) << id;
      if (id.starts_with("allow-")) ++allows;
    }
    // Half of the permissions are allow entries, so each count is even: 158 for core:window means
    // 79 allow entries and 79 others.
    EXPECT_EQ(allows * 2, manifest.permissions.size());
    ++i;
  }
}

TEST(Manifests, SampleEntries) {
  auto table = build_manifests();
  // The core plugin has a default set but no permissions of its own.
  EXPECT_FALSE(table.at("core").permissions.count("allow-version"));
  EXPECT_EQ(table.at("core:app").permissions.at("allow-version").allowed,
            std::vector<std::string>{"version"});
  EXPECT_EQ(table.at("core:app").permissions.at("allow-exit").allowed,
            std::vector<std::string>{"exit"});
  EXPECT_EQ(table.at("core:resources").permissions.size(), 2u);
  EXPECT_EQ(table.at("core:menu").permissions.at("allow-set-as-windows-menu-for-nsapp").allowed,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_EQ(table.at("core:tray").permissions.at("deny-set-show-menu-on-left-click").denied,
            std::vector<std::string>{"set_show_menu_on_left_click"});
  EXPECT_EQ(table.at("core:window").permissions.at("allow-maximize").allowed,
            std::vector<std::string>{"maximize"});
  // A permission belongs to one plugin's manifest; the window permission must not turn up in
  // others.
  for (const char* other : {"core:webview", "dialog", "updater"}) {
    EXPECT_FALSE(table.at(other).permissions.count("allow-maximize")) << other;
  }
  // Three permission names lead to the same command, message, so allowing or denying one of them
  // concerns all three.
  for (const char* id : {"allow-ask", "allow-confirm", "allow-message"}) {
    EXPECT_EQ(table.at("dialog").permissions.at(id).allowed, std::vector<std::string>{"message"});
  }
  for (const char* id : {"deny-ask", "deny-confirm", "deny-message"}) {
    EXPECT_EQ(table.at("dialog").permissions.at(id).denied, std::vector<std::string>{"message"});
  }

  // Stored order of default sets, not byte order.
  const auto& path = table.at("core:path").default_set->members;
  // In byte order the shorter allow-resolve would come first.
  EXPECT_EQ(path[0], "allow-resolve-directory");
  EXPECT_EQ(path[1], "allow-resolve");
  EXPECT_EQ(table.at("dialog").default_set->members,
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
  EXPECT_EQ(table.at("updater").default_set->members,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}));
  // Members of this set are not permissions but references to the default sets of other plugins.
  EXPECT_EQ(table.at("core").default_set->members.front(), "core:path:default");
  EXPECT_EQ(table.at("core").default_set->members.back(), "core:tray:default");
  EXPECT_EQ(table.at("core:window").default_set->members.back(), "allow-internal-toggle-maximize");
}

// Counts keys and grants apart, since one key may hold several grants.
TEST(GrantTable, NinetyNineKeysAndOneHundredOneGrants) {
  auto table = build_grant_table();
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->granted.size(), 99u);
  size_t grants = 0;
  std::map<std::string, size_t> keys_per_plugin;
  for (const auto& [key, list] : table->granted) {
    ASSERT_FALSE(list.empty());
    grants += list.size();
    // Counts under the name inside the command key, which lacks the core: prefix of the manifests:
    // core:app is counted as app.
    keys_per_plugin[split_plugin_key(key)->plugin]++;
    for (const auto& grant : list) {
      EXPECT_EQ(grant.origin.kind, OriginKind::Local);
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope_ref);
      // Fatal, because the eighth pattern is read next.
      ASSERT_EQ(grant.window_patterns.size(), 9u);
      EXPECT_EQ(grant.window_patterns[7].text(), "wall-*");
    }
  }
  // 99 keys with one grant each, plus a second grant on two of them, the two window keys checked
  // below.
  EXPECT_EQ(grants, 101u);
  EXPECT_EQ(keys_per_plugin, (std::map<std::string, size_t>{{"app", 8},
                                                            {"dialog", 3},
                                                            {"event", 4},
                                                            {"image", 5},
                                                            {"menu", 22},
                                                            {"path", 8},
                                                            {"resources", 1},
                                                            {"tray", 12},
                                                            {"webview", 4},
                                                            {"window", 32}}));
  // The map is ordered by key, so its first and last entries show the range of the table.
  EXPECT_EQ(table->granted.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(table->granted.rbegin()->first, "plugin:window|toggle_maximize");
  EXPECT_EQ(table->granted.at("plugin:window|is_maximized").size(), 2u);
  EXPECT_EQ(table->granted.at("plugin:window|internal_toggle_maximize").size(), 2u);
  // The manifest of core:app does have allow-exit, as tested above: a permission that exists
  // grants nothing until it is put to use.
  EXPECT_FALSE(table->granted.count("plugin:app|exit"));
  EXPECT_FALSE(table->granted.count("plugin:window|maximize"));
  EXPECT_TRUE(table->refused.empty());
  EXPECT_TRUE(table->scopes.by_ref.empty());
  EXPECT_FALSE(table->covers_program_commands);
}

TEST(AccessAuthority, BuildsWithEmptyCaches) {
  auto authority = build_access_authority();
  ASSERT_TRUE(authority);
  EXPECT_EQ(authority->manifests().size(), 12u);
  EXPECT_EQ(authority->grants().granted.size(), 99u);
  // Building alone must not fill the cache.
  EXPECT_EQ(authority->scope_cache_size(), 0u);
}

}  // namespace
}  // namespace tidemark::context
