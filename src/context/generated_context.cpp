/*
 * Gathers the shell settings, page table, package information, access authority, window icon and
 * page scripts into one record. The first step that fails ends the assembly with a prefixed error,
 * and no partial context is returned.
 */
#include "context/generated_context.h"

#include "context/permissions.h"

namespace tidemark::context {

Result<GeneratedContext> generated_context(AssetTable pages, PageScripts scripts) {
  GeneratedContext ctx;
  ctx.description = shell_config();
  ctx.asset_provider = std::make_unique<const AssetTable>(std::move(pages));
  auto package = package_summary();
  if (!package) return fail("version of the package information: " + package.error());
  ctx.package_info = std::move(*package);
  // The access authority (permission manifests and grant table).
  auto access = build_access_authority();
  if (!access) return fail("window label pattern: " + access.error());
  ctx.access = std::make_shared<const AccessAuthority>(std::move(*access));
  ctx.default_window_icon = default_window_icon();
  // Copies only the views; the script text must outlive the context.
  ctx.page_scripts = scripts;
  return ctx;
}

}  // namespace tidemark::context
