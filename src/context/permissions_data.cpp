// The shell's plugins as data: their commands, default sets and which permissions are granted.
#include <algorithm>

#include "context/permissions.h"

namespace tidemark::context {
namespace {

// One row of the table. build_manifests() files a manifest under name and gives each entry of
// commands an "allow-" and a "deny-" permission. An entry of defaults must also stand in commands:
// its derived identifier is looked up among the plugin's permissions, and one not found there
// names no plugin either, so expand() drops it without an error.
struct PluginData {
  const char* name;
  std::vector<std::string> commands;
  // Default set members given by command name ("allow-" form is derived).
  std::vector<std::string> defaults;
};

// Built on the first call and shared by later ones. Command names keep their underscores here,
// because this is the form that ends up in the grant keys; identifiers use hyphens instead.
const std::vector<PluginData>& plugin_data() {
  static const std::vector<PluginData> data = {
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener",
        "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "shell_version", "supports_multiple_windows", "version"},
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"core:resources", {"close"}, {"close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"},
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
        "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_fullscreen_on_monitor",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize"},
       {"get_all_windows",    "scale_factor",
        "inner_position",     "outer_position",
        "inner_size",         "outer_size",
        "is_fullscreen",      "is_minimized",
        "is_maximized",       "is_focused",
        "is_decorated",       "is_resizable",
        "is_maximizable",     "is_minimizable",
        "is_closable",        "is_visible",
        "is_enabled",         "title",
        "current_monitor",    "primary_monitor",
        "monitor_from_point", "available_monitors",
        "cursor_position",    "theme",
        "is_always_on_top",   "activity_name",
        "scene_identifier",   "internal_toggle_maximize"}},
      {"dialog", {"message", "open", "save"}, {"message", "save", "open"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"check", "download", "install", "download_and_install"}},
  };
  return data;
}

// Permissions granted to the program's windows: sets are "<plugin>:<set>", single permissions
// "<plugin>:<identifier>". Each allowed command of each permission gives its key one grant.
const std::vector<std::string>& granted_permissions() {
  // The two sets open most of what the windows may call. The window defaults contain queries and
  // internal_toggle_maximize, so close, minimize, start_dragging and toggle_maximize need entries
  // of their own. is_maximized and internal_toggle_maximize are in the defaults too, and their
  // keys therefore collect two grants each. No updater permission is listed, so the table gets no
  // key for that plugin.
  static const std::vector<std::string> list = {
      "core:default",
      "dialog:default",
      "core:window:allow-close",
      "core:window:allow-minimize",
      "core:window:allow-start-dragging",
      "core:window:allow-toggle-maximize",
      "core:window:allow-is-maximized",
      "core:window:allow-internal-toggle-maximize",
  };
  return list;
}

// Ties one identifier to one command: id is the hyphenated name a set refers to, command the
// underscored name that becomes part of the grant key.
Permission allow_permission(const std::string& id, const std::string& command) {
  Permission p;
  p.identifier = id;
  p.allowed = {command};
  return p;
}

// The mirror of allow_permission(): the command goes into denied and allowed stays untouched.
// build_grant_table() reads allowed, so a deny permission named in a granted reference would add
// no key.
Permission deny_permission(const std::string& id, const std::string& command) {
  Permission p;
  p.identifier = id;
  p.denied = {command};
  return p;
}

// Splits "<plugin>:<last part>" at its last colon.
std::pair<std::string, std::string> split_ref(const std::string& ref) {
  // The last colon is the right one because plugin names can contain a colon themselves:
  // "core:window:allow-close" gives "core:window" and "allow-close", while "core:default" gives
  // "core" and "default". Without a colon, npos + 1 wraps to 0 and both halves are the whole text.
  auto colon = ref.rfind(':');
  return {ref.substr(0, colon), ref.substr(colon + 1)};
}

// Grant keys leave out the "core:" prefix, whose length is the 5 here: "core:window" becomes
// "window", and "dialog" stays as it is.
std::string short_plugin(const std::string& plugin) {
  return plugin.starts_with("core:") ? plugin.substr(5) : plugin;
}

// Collects (plugin, permission) pairs named by `ref`, expanding sets recursively.
void expand(const ManifestTable& manifests, const std::string& ref,
            std::vector<std::pair<std::string, const Permission*>>& out, int depth = 0) {
  // Bounds the recursion, so sets that name each other in a circle come to an end. The present
  // data needs depth 1: "core:default" is read at depth 0 and its member "core:path:default" at
  // depth 1, where the members are permissions and are appended directly.
  if (depth > 4) return;
  auto [plugin, id] = split_ref(ref);
  auto m = manifests.find(plugin);
  // An unknown plugin adds nothing and raises no error, so a misspelt reference shows up as a
  // missing grant.
  if (m == manifests.end()) return;
  const PermissionManifest& manifest = m->second;
  const PermissionSet* set = nullptr;
  // The default set is tried first, then the named sets, and a single permission last. A set
  // therefore hides a permission with the same identifier.
  if (manifest.default_set && manifest.default_set->identifier == id) {
    set = &*manifest.default_set;
  } else if (auto s = manifest.permission_sets.find(id); s != manifest.permission_sets.end()) {
    set = &s->second;
  }
  if (set) {
    for (const auto& member : set->members) {
      // A member is either an identifier of this same manifest, such as "allow-listen", or a full
      // reference to another plugin, such as "core:event:default", which has to be expanded in its
      // turn.
      if (manifest.permissions.count(member)) {
        // The stored pointer leads into manifests, so that table must outlive the list and keep
        // its entries in place. Nothing is checked for duplicates: a permission reached by two
        // references is appended twice.
        out.emplace_back(plugin, &manifest.permissions.at(member));
      } else {
        expand(manifests, member, out, depth + 1);
      }
    }
    return;
  }
  if (auto p = manifest.permissions.find(id); p != manifest.permissions.end()) {
    out.emplace_back(plugin, &p->second);
  }
}

// Compiles the whole label list or nothing: the first pattern that fails ends the work, and its
// error goes up through build_grant_table() to build_access_authority().
Result<std::vector<LabelPattern>> compile_window_patterns() {
  std::vector<LabelPattern> patterns;
  for (const auto& text : window_label_patterns()) {
    auto compiled = LabelPattern::compile(text);
    if (!compiled) return fail(compiled.error());
    patterns.push_back(std::move(*compiled));
  }
  return patterns;
}

}  // namespace

// Derives the identifier of a command's allow permission: "set_app_theme" gives
// "allow-set-app-theme". Default sets and permission keys both go through this function, which is
// what makes them match.
std::string allow_id(std::string_view command) {
  std::string id = "allow-" + std::string(command);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

// Follows the same rule as allow_id(): "set_app_theme" gives "deny-set-app-theme". A change to the
// spelling in one of the two belongs in the other as well.
std::string deny_id(std::string_view command) {
  std::string id = "deny-" + std::string(command);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

// Labels of the windows that receive the grants; each grant carries the full list. "main" is the
// label settings_window_definition() gives its window, so renaming it there means changing it
// here. "wall-*" is the one entry with a star.
const std::vector<std::string>& window_label_patterns() {
  static const std::vector<std::string> patterns = {"control", "dock",  "isla",   "main", "menubar",
                                                    "spot",    "start", "wall-*", "wedit"};
  return patterns;
}

ManifestTable build_manifests() {
  ManifestTable table;

  PermissionManifest core;
  // "core" has no permissions of its own. Its nine members are references to the default sets of
  // the "core:" plugins, so a new core plugin's defaults reach the windows through "core:default"
  // only once it is added here.
  core.default_set =
      PermissionSet{"default",
                    "",
                    {"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}};
  table.emplace("core", std::move(core));

  for (const auto& plugin : plugin_data()) {
    PermissionManifest manifest;
    PermissionSet defaults{"default", "", {}};
    // Members are stored as bare identifiers without a plugin prefix, because expand() first looks
    // them up in the manifest that holds the set.
    for (const auto& command : plugin.defaults) defaults.members.push_back(allow_id(command));
    manifest.default_set = std::move(defaults);

    // The shared table is const, so a copy is sorted. Permissions are then entered by command
    // name, allow forms before deny forms, however the table happens to be ordered.
    std::vector<std::string> commands = plugin.commands;
    std::sort(commands.begin(), commands.end());
    for (const auto& command : commands) {
      manifest.permissions.emplace(allow_id(command), allow_permission(allow_id(command), command));
    }
    if (std::string_view(plugin.name) == "dialog") {
      // Asking and confirming are messages with a pair of buttons.
      for (const char* id : {"allow-ask", "allow-confirm"}) {
        // The identifier and the command differ here: "allow-ask" allows "message", so granting it
        // would lead to the key "plugin:dialog|message". There is no "ask" or "confirm" command in
        // the table.
        manifest.permissions.emplace(id, allow_permission(id, "message"));
      }
    }
    for (const auto& command : commands) {
      manifest.permissions.emplace(deny_id(command), deny_permission(deny_id(command), command));
    }
    if (std::string_view(plugin.name) == "dialog") {
      for (const char* id : {"deny-ask", "deny-confirm"}) {
        // Denying either one denies "message" itself, and with it plain messages as well.
        manifest.permissions.emplace(id, deny_permission(id, "message"));
      }
    }
    // The full name, "core:" included, is the key, since that is what split_ref() hands to the
    // lookup in expand().
    table.emplace(plugin.name, std::move(manifest));
  }
  return table;
}

// Expands the granted references into permissions, then files one grant per allowed command under
// the command's key. If a label pattern does not compile, the caller gets the error and no partial
// table.
Result<CommandGrantTable> build_grant_table() {
  // The keys come from the permissions granted to the program's windows.
  ManifestTable manifests = build_manifests();
  // These pointers lead into the local manifests, which is why that table is kept in a variable
  // until the loop is done. The finished grants hold strings and patterns, and none of the
  // pointers.
  std::vector<std::pair<std::string, const Permission*>> permissions;
  for (const auto& ref : granted_permissions()) expand(manifests, ref, permissions);

  CommandGrantTable table;
  for (const auto& [plugin, permission] : permissions) {
    for (const auto& command : permission->allowed) {
      // Compiled afresh for each command because the list is moved into the grant below.
      auto patterns = compile_window_patterns();
      if (!patterns) return fail(patterns.error());
      CommandGrant grant;
      grant.origin.kind = OriginKind::Local;
      grant.window_patterns = std::move(*patterns);
      // For "core:window" and "start_dragging" the key is "plugin:window|start_dragging".
      // Appending instead of assigning keeps the earlier grant when a command is reached twice, as
      // is_maximized is through "core:default" and its own entry.
      table.granted["plugin:" + short_plugin(plugin) + "|" + command].push_back(std::move(grant));
    }
  }
  // Each key made above begins with "plugin:", so the table says nothing about the program's own
  // commands, and this flag tells its reader so.
  table.covers_program_commands = false;
  return table;
}

// Joins the two halves of access control. The manifests are built a second time because the set
// used for the grants was local to build_grant_table(); both come from the same constant data and
// so agree.
Result<AccessAuthority> build_access_authority() {
  auto grants = build_grant_table();
  if (!grants) return fail(grants.error());
  return AccessAuthority(build_manifests(), std::move(*grants));
}

}  // namespace tidemark::context
