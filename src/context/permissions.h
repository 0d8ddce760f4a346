// What the shell's own commands ("plugin:" keys) may be called by which window: the permission
// manifests of the shell's plugins, the granted-command table, and the authority that tests a
// page's call against them. All of it is fixed data, built once at start and only read afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "context/label_pattern.h"

namespace tidemark::context {

// ---- permission manifests ----

struct Permission {
  std::optional<uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed;  // command names
  std::vector<std::string> denied;   // command names
  std::optional<std::vector<json>> scope_allowed;
  std::optional<std::vector<json>> scope_denied;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Permission identifiers of the same manifest, or "<plugin>:<set>" of another manifest.
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // by identifier, byte order
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<json> global_scope;
};

// Plugin name ("core", "core:app", ..., "dialog", "updater") to its manifest, byte order.
using ManifestTable = std::map<std::string, PermissionManifest>;

// The twelve manifests.
ManifestTable build_manifests();

// "allow-" / "deny-" identifier of a command: underscores become hyphens.
std::string allow_id(std::string_view command);
std::string deny_id(std::string_view command);

// ---- granted commands ----

enum class OriginKind { Local, Remote };

// Which calling pages a grant applies to: the program's own pages, or remote pages whose address
// matches `url`.
struct GrantOrigin {
  OriginKind kind = OriginKind::Local;
  std::optional<LabelPattern> url;
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<uint64_t> scope_ref;
};

struct GrantScopes {
  std::map<uint64_t, json> by_ref;
  std::vector<json> global;
};

struct CommandGrantTable {
  // Key "plugin:<plugin>|<command>" to its grants (never empty).
  std::map<std::string, std::vector<CommandGrant>> granted;
  std::map<std::string, std::vector<CommandGrant>> refused;
  GrantScopes scopes;
  // Whether the program's own commands from local pages are tested too.
  bool covers_program_commands = false;
};

// The nine window label patterns every grant carries, in order.
const std::vector<std::string>& window_label_patterns();

// The 99 keys with their 101 grants; fails only when a pattern does not compile.
Result<CommandGrantTable> build_grant_table();

// ---- testing a call ----

// Where a call comes from.
struct CallSite {
  std::string window;   // the calling window's label
  std::string webview;  // the calling web view's label
  OriginKind origin = OriginKind::Local;
  std::string url;  // the calling page's address (remote pages)
};

struct Verdict {
  enum Kind {
    Unchecked,  // a program command from a local page: goes to the dispatcher untested
    Granted,
    Refused,
  } kind = Unchecked;
  std::vector<const CommandGrant*> grants;  // Granted: the admitting grants, in list order
  std::string error;                        // Refused: the text the page gets
};

// A scope's decoded values, filled on first use (no scope is used in this program).
struct ScopeCache {
  std::mutex mutex;
  std::optional<json> values;
};

struct AccessAuthority {
 public:
  AccessAuthority(ManifestTable manifests, CommandGrantTable grants);

  // Tests a call of `key` from `site`. Shell commands ("plugin:" keys) and every call from a
  // remote page are tested against the table; refusals answer "Command <key> not allowed by ACL".
  Verdict check(std::string_view key, const CallSite& site) const;

  const ManifestTable& manifests() const { return manifests_; }
  const CommandGrantTable& grants() const { return grants_; }
  size_t scope_cache_size() const { return scope_cache_.size(); }

  static std::string refusal_text(std::string_view key);

 private:
  ManifestTable manifests_;
  CommandGrantTable grants_;
  // One cache per scope reference in the table's scopes.
  std::map<uint64_t, std::unique_ptr<ScopeCache>> scope_cache_;
  std::unique_ptr<ScopeCache> global_scope_cache_;
};

// The whole authority: manifests plus grant table.
Result<AccessAuthority> build_access_authority();

// A "plugin:<plugin>|<command>[|...]" key split into plugin and command; nothing for other keys.
struct PluginKey {
  std::string plugin;
  std::string command;
};
std::optional<PluginKey> split_plugin_key(std::string_view key);

}  // namespace tidemark::context
