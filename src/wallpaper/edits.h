// Library edits after import: removing an imported item (its stored copy, its thumbnail and its
// displays), renaming one, and the favourites list.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "core/app.h"
#include "core/item.h"

namespace tidemark::wallpaper {

class Engine;

// True when `path`, with ".." and symbolic links of its folders resolved, lies strictly inside
// `folder` (itself resolved). The final name is not followed: a link inside the folder counts as
// inside, whatever it points at.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Deletes the stored copy of a removed item and its thumbnail, but only what lies inside the
// library folder `library` (a tampered library.json cannot make it delete anything else). An
// imported scene folder (kind "scene", src ending in "index.html") goes whole. Failures are
// ignored.
void delete_item_files(const core::Item& item, const std::filesystem::path& library);

// The commands' bodies.
// `after_save` runs between the save and the windows' closing (tests step in there).
Result<json> remove_item(Engine& engine, const std::string& id,
                         const std::function<void()>& after_save = {});
Result<json> rename_item(core::App& app, const std::string& id, std::string_view name);
Result<json> toggle_favorite(core::App& app, const std::string& id);

// Registers remove_item, rename_item and toggle_favorite.
void install_edits(core::App& app, const std::shared_ptr<Engine>& engine);

}  // namespace tidemark::wallpaper
