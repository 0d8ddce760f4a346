// The generated application context: the one record the window shell is built from. Built once
// per start on a thread of its own (see core/entry), then handed over whole.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "context/asset_table.h"
#include "context/package_summary.h"
#include "context/shell_config.h"
#include "context/window_icon.h"

namespace tidemark::context {

// Which shell commands each window may call: the permission manifests and the grant table.
// Defined with the permission data (context/permissions.h).
struct AccessAuthority;

// The three global page scripts, in order: the page interface script, the dialog interface
// script and the updater interface script. Program data, referred to and never copied.
using PageScripts = std::array<std::string_view, 3>;

struct GeneratedContext {
  ShellConfig description;
  PackageSummary package_info;
  std::optional<Icon> application_icon;  // absent
  std::optional<Icon> default_window_icon;
  std::optional<Icon> tray_icon;  // absent: the tray icon is made from the window icon at set-up
  std::unique_ptr<const AssetTable> asset_provider;
  std::shared_ptr<const AccessAuthority> access;  // set by the permission data when it is built
  PageScripts page_scripts{};
};

// Assembles the context from the page table and the page scripts. Fails only on a build fault
// (a version text or label pattern that does not parse).
Result<GeneratedContext> generated_context(AssetTable pages, PageScripts scripts = {});

}  // namespace tidemark::context
