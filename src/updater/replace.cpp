/*
 * Swaps a set of named entries in a folder for those in a staging folder, using a temporary backup
 * folder. Each old entry is moved to the backup before its successor is moved in, and a list of
 * steps records how far each name got. On failure the list is walked backwards to undo the moves.
 */
#include "updater/replace.h"

#include <stdlib.h>

#include <system_error>

namespace tidemark::updater {
namespace fs = std::filesystem;

Result<TempDir> TempDir::make(const fs::path& parent, const std::string& prefix) {
  // mkdtemp writes the chosen name over the six X's in this very buffer, so the string must be
  // writable and holds the real path afterwards.
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail("cannot create a folder in " + parent.string() + ": " +
                std::generic_category().message(errno));
  return TempDir(fs::path(pattern));
}

TempDir::~TempDir() {
  // The path is empty after a move or keep(), and then there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Status replace_entries(const fs::path& dir, const fs::path& staging,
                       const std::vector<std::string>& names, const RenameFn& rename_fn) {
  RenameFn rename = rename_fn ? rename_fn
                              : RenameFn([](const fs::path& a, const fs::path& b,
                                            std::error_code& ec) { fs::rename(a, b, ec); });
  auto backup = TempDir::make(dir, ".tidemark-old-");
  if (!backup) return fail(backup.error());

  struct Step {
    std::string name;
    bool moved_old = false;
    bool placed_new = false;
  };
  std::vector<Step> done;
  std::string error;
  for (const auto& name : names) {
    Step step{name};
    std::error_code ec;
    const fs::path current = dir / name;
    // symlink_status looks at the link itself, so a dangling link still counts as an entry and is
    // moved aside.
    if (fs::exists(fs::symlink_status(current, ec))) {
      rename(current, backup->path() / name, ec);
      if (ec) {
        error = "cannot move " + current.string() + " aside: " + ec.message();
        break;
      }
      step.moved_old = true;
    }
    // Recorded before the new entry is placed, so that if placing fails the undo still finds the
    // old one to put back.
    done.push_back(step);
    rename(staging / name, current, ec);
    if (ec) {
      error = "cannot put " + current.string() + " in place: " + ec.message();
      break;
    }
    done.back().placed_new = true;
  }
  if (error.empty()) return ok();  // the backup folder goes with the old files

  // Undo in reverse order: new entries back to the staging folder, old ones back in place.
  bool old_left_aside = false;
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    std::error_code out_ec, back_ec;
    if (it->placed_new) fs::rename(dir / it->name, staging / it->name, out_ec);
    // The old entry goes back only if the new one is out of its way.
    if (it->moved_old && !out_ec) fs::rename(backup->path() / it->name, dir / it->name, back_ec);
    if (out_ec || back_ec)
      error += "; could not restore " + (dir / it->name).string() + ": " +
               (out_ec ? out_ec : back_ec).message();
    if (it->moved_old && (out_ec || back_ec)) old_left_aside = true;
  }
  if (old_left_aside) {
    // The old files that could not go back stay where they are rather than being deleted.
    error += "; the old files are kept in " + backup->path().string();
    // The message above must be built first, because keep() clears the path.
    backup->keep();
  }
  return fail(error);
}

}  // namespace tidemark::updater
