/*
 * Deletes, renames and marks as favourite the items of the library. Each command body takes the
 * state's lock, changes the library or the configuration and saves before it lets go. Removal goes
 * further once the lock is released: it closes the displays' windows, deletes the stored files and
 * has the engine recompute the play states. Every file deletion first passes a path check that
 * keeps it within the library folder.
 */
#include "wallpaper/edits.h"

#include <algorithm>
#include <system_error>

#include "core/language.h"
#include "core/state.h"
#include "core/text.h"
#include "wallpaper/engine.h"
#include "wallpaper/wall_windows.h"

namespace tidemark::wallpaper {

namespace fs = std::filesystem;

namespace {

// `path` made absolute with its folders' links and ".." resolved; the final name kept as it is.
std::optional<fs::path> resolve_folders(const fs::path& path) {
  // A relative path is refused, since its meaning would depend on the working directory.
  if (!path.is_absolute()) return std::nullopt;
  fs::path normal = path.lexically_normal();
  // A trailing slash leaves no final name: "/lib/a/" is cut to "/lib/a", so the name becomes "a".
  if (normal.has_filename() == false) normal = normal.parent_path();
  auto name = normal.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::error_code ec;
  // Only the parent is resolved against the disk, and it need not exist. A link as the final name
  // therefore stays the link itself, which is also what a removal acts on.
  auto parent = fs::weakly_canonical(normal.parent_path(), ec);
  if (ec) return std::nullopt;
  return parent / name;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

bool lies_inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  auto base = fs::weakly_canonical(folder, ec);
  if (ec || base.empty()) return false;
  auto resolved = resolve_folders(path);
  if (!resolved) return false;
  // With base "/lib", "/lib/a/b" gives "a/b" and passes. "/lib" itself gives "." and "/other/a"
  // gives "../other/a"; both are refused.
  auto rel = resolved->lexically_relative(base);
  if (rel.empty() || rel == ".") return false;
  return *rel.begin() != "..";
}

void delete_item_files(const core::Item& item, const fs::path& library) {
  fs::path src(item.src);
  if (item.kind == "scene" && src.filename() == "index.html") {
    // An imported scene folder goes whole, but never the library folder or its thumbnails.
    fs::path folder = src.parent_path();
    // An index.html lying directly in the library makes `folder` the library itself, which is not
    // strictly inside, so nothing is deleted.
    if (lies_inside(folder, library) &&
        resolve_folders(folder) != resolve_folders(library / "thumbs")) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } else if (lies_inside(src, library)) {
    remove_quietly(src);
  }
  // An imported image is its own thumbnail, so equal paths mean the file was already dealt with
  // above.
  if (item.thumb && *item.thumb != item.src && lies_inside(*item.thumb, library)) {
    remove_quietly(*item.thumb);
  }
}

Result<json> remove_item(Engine& engine, const std::string& id,
                         const std::function<void()>& after_save) {
  auto& app = engine.app();
  core::Item removed;
  std::vector<uint64_t> displays;
  fs::path library;
  {
    // The lock covers the edit and the save only. It has to be released before recompute(), which
    // takes the same lock again to read the configuration.
    auto lock = app.state->lock();
    auto& items = app.state->library;
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
    if (it == items.end()) return fail(core::L("Not found", "No existe", "Introuvable"));
    if (it->builtin) {
      return fail(core::L("Built-in wallpapers can't be deleted",
                          "Los fondos incluidos no se pueden borrar",
                          "Les fonds inclus ne peuvent pas être supprimés"));
    }
    // Moved out before the erase, because the paths are still needed for deleting the files after
    // the lock is gone.
    removed = std::move(*it);
    items.erase(it);
    auto& assignments = app.state->config.assignments;
    // The displays are collected first and unassigned afterwards, so the assignments are not
    // changed while they are searched. The list also tells which windows to close later.
    displays = displays_showing(assignments, id);
    for (auto index : displays) assignments.erase(std::to_string(index));
    core::save_state(*app.state);
    library = app.state->data_dir / "library";
  }
  if (after_save) after_save();
  // The windows close before their file goes; a display given another wallpaper in the meantime
  // keeps its window, which shows that one.
  for (auto index : displays) close_unless_assigned(app, index);
  delete_item_files(removed, library);
  engine.recompute();
  return json(nullptr);
}

Result<json> rename_item(core::App& app, const std::string& id, std::string_view name) {
  auto lock = app.state->lock();
  auto& items = app.state->library;
  // Built-in items are skipped in the search, so they give the same error as an unknown id.
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const auto& i) { return i.id == id && !i.builtin; });
  if (it == items.end()) {
    return fail(core::L("Can't be renamed", "No se puede renombrar", "Impossible de renommer"));
  }
  // Trimmed before the cut, so blanks at the start do not use up the limit of 60.
  it->name = core::utf8_prefix(core::trim_space(name), 60);
  core::save_state(*app.state);
  return json(nullptr);
}

Result<json> toggle_favorite(core::App& app, const std::string& id) {
  auto lock = app.state->lock();
  auto& favorites = app.state->config.favorites;
  if (auto it = std::find(favorites.begin(), favorites.end(), id); it != favorites.end()) {
    // Also the id of an item removed since: taking it out is always possible.
    favorites.erase(it);
  } else {
    // Only an item of the library becomes a favourite, so the list never holds more than the
    // library's ids.
    if (!core::find_item(app.state->library, id)) {
      return fail(std::string(
          "invalid args `id` for command `toggle_favorite`: no library item has this id"));
    }
    favorites.push_back(id);
  }
  core::save_state(*app.state);
  // Replies with the whole list after the change, not just with the new state of this one id.
  return json(favorites);
}

void install_edits(core::App& app, const std::shared_ptr<Engine>& engine) {
  using core::ArgType;
  using core::Kind;
  // Each handler holds a shared pointer to the engine, so the engine lives at least as long as the
  // registered commands.
  auto& d = app.dispatcher;
  d.add({"remove_item",
         Kind::Async,
         {{"id", ArgType::Text}},
         [engine](const core::Args& a, const core::Caller&) -> Result<json> {
           return remove_item(*engine, a.text("id"));
         }});
  d.add({"rename_item",
         Kind::Sync,
         {{"id", ArgType::Text}, {"name", ArgType::Text}},
         [engine](const core::Args& a, const core::Caller&) -> Result<json> {
           return rename_item(engine->app(), a.text("id"), a.text("name"));
         }});
  d.add({"toggle_favorite",
         Kind::Sync,
         {{"id", ArgType::Text}},
         [engine](const core::Args& a, const core::Caller&) -> Result<json> {
           return toggle_favorite(engine->app(), a.text("id"));
         }});
}

}  // namespace tidemark::wallpaper
