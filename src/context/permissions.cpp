/*
 * Decides whether a page's call to a command may go ahead. The call's key selects its refusals and
 * grants, and each is tested against the calling page's origin; grants also need a matching
 * web-view or window label. A verdict either skips testing, carries every grant that admitted the
 * call, or holds the refusal text.
 */
#include "context/permissions.h"

namespace tidemark::context {
namespace {

bool origin_matches(const GrantOrigin& origin, const CallSite& site) {
  if (origin.kind != site.origin) return false;
  if (origin.kind == OriginKind::Local) return true;
  // A remote grant without an address pattern matches no page.
  return origin.url && origin.url->matches(site.url);
}

// A grant admits the call when a web-view pattern matches the web view's label or a window
// pattern matches the window's label.
bool admits(const CommandGrant& grant, const CallSite& site) {
  if (!origin_matches(grant.origin, site)) return false;
  for (const auto& p : grant.webview_patterns) {
    if (p.matches(site.webview)) return true;
  }
  for (const auto& p : grant.window_patterns) {
    if (p.matches(site.window)) return true;
  }
  return false;
}

}  // namespace

AccessAuthority::AccessAuthority(ManifestTable manifests, CommandGrantTable grants)
    : manifests_(std::move(manifests)),
      grants_(std::move(grants)),
      global_scope_cache_(std::make_unique<ScopeCache>()) {
  // Reads the member, not the parameter, which has already been moved from.
  for (const auto& [ref, value] : grants_.scopes.by_ref) {
    scope_cache_.emplace(ref, std::make_unique<ScopeCache>());
  }
}

std::string AccessAuthority::refusal_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

Verdict AccessAuthority::check(std::string_view key, const CallSite& site) const {
  // The table never changes after it is built, so reading it needs no lock.
  bool local = site.origin == OriginKind::Local;
  // Local program commands normally stop here. The same key from a remote page goes on and needs a
  // grant.
  if (!key.starts_with("plugin:") && local && !grants_.covers_program_commands) {
    return {Verdict::Unchecked, {}, {}};
  }
  auto refused = [&] { return Verdict{Verdict::Refused, {}, refusal_text(key)}; };

  // Refusals come before grants and look at the origin alone, so one entry blocks the command for
  // every window of that origin, whatever its label patterns say.
  if (auto r = grants_.refused.find(std::string(key)); r != grants_.refused.end()) {
    for (const auto& grant : r->second) {
      if (origin_matches(grant.origin, site)) return refused();
    }
  }
  auto g = grants_.granted.find(std::string(key));
  if (g == grants_.granted.end()) return refused();
  Verdict verdict{Verdict::Granted, {}, {}};
  for (const auto& grant : g->second) {
    // Points into this authority's own table, so a verdict must not outlive it.
    if (admits(grant, site)) verdict.grants.push_back(&grant);
  }
  if (verdict.grants.empty()) return refused();
  return verdict;
}

std::optional<PluginKey> split_plugin_key(std::string_view key) {
  if (!key.starts_with("plugin:")) return std::nullopt;
  key.remove_prefix(7);
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  PluginKey out;
  out.plugin = std::string(key.substr(0, bar));
  auto rest = key.substr(bar + 1);
  // Anything after a second bar is dropped: "plugin:dialog|open|x" gives "dialog" and "open".
  out.command = std::string(rest.substr(0, rest.find('|')));
  return out;
}

}  // namespace tidemark::context
