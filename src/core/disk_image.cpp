/*
 * Works out from the executable's path whether the program runs from a disk image, asks in an
 * AppleScript dialog whether to move, then installs and opens the copy. Copying, deleting, ending
 * a process and detaching run as external commands, while the swap itself is done by renames. The
 * machine's values and checks arrive through MoveEnv, and the overloads without arguments fill it
 * from the running system. Failures come back as text, which the offer shows in a second dialog
 * before start-up goes on.
 */
#include "core/disk_image.h"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/instance_lock.h"
#include "core/language.h"
#include "core/process.h"
#include "core/run_capture.h"
#include "platform/paths.h"

namespace tidemark::core {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> parent_of(const fs::path& p) {
  // The parent of the root is the root itself, so without this stop a short path would appear to
  // have endless ancestors.
  if (p.empty() || p == p.root_path()) return std::nullopt;
  return p.parent_path();
}

// Quotes `text` for the shell: single quotes around it, each inner single quote as '\''.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote
    // and opens again: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string as_literal(std::string_view text) {
  return "\"" + applescript_quote(text) + "\"";
}

// The executable of process `pid`, as the system reports it.
std::optional<fs::path> process_executable(pid_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  std::string text = exe.string();
  // Linux adds this suffix to the link target once the executable's file has been removed; left in
  // place, it would spoil the file name comparison in default_move_env.
  const std::string deleted = " (deleted)";
  if (text.size() > deleted.size() && text.ends_with(deleted)) {
    text.resize(text.size() - deleted.size());
  }
  return fs::path(text);
}

// With -f a path that does not exist is no error, so callers can clear a place without testing it
// first.
void remove_tree(const fs::path& p) {
  (void)run_process("rm", {"-rf", p.string()});
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  // Looks at the link itself, so a dangling symbolic link at the destination still counts as
  // something to move aside.
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::optional<fs::path> bundle_path_of(const fs::path& executable) {
  if (executable.empty()) return std::nullopt;
  std::optional<fs::path> p = executable;
  // For /Applications/X.app/Contents/MacOS/x the three steps give MacOS, Contents and X.app. A
  // path that runs out of parents earlier ends the loop with none.
  for (int i = 0; i < 3 && p; ++i) p = parent_of(*p);
  if (!p || p->extension() != ".app") return std::nullopt;
  return p;
}

std::optional<fs::path> bundle_path() {
  return bundle_path_of(platform::executable_path());
}

bool is_disk_image_path(std::string_view bundle) {
  return (bundle.size() >= 9 && bundle.starts_with("/Volumes/")) ||
         bundle.find("/AppTranslocation/") != std::string_view::npos;
}

bool running_from_disk_image() {
  auto b = bundle_path();
  return b && is_disk_image_path(lossy_utf8(b->string()));
}

std::string move_offer_text() {
  return L(
      "Tidemark is running from the installer disk. I'll copy it to your Applications folder "
      "and open it from there, so you only grant permissions once.",
      "Tidemark se est\u00E1 abriendo desde el disco de instalaci\u00F3n. La copio a tu "
      "carpeta Aplicaciones y la abro desde all\u00ED; as\u00ED los permisos se dan una sola "
      "vez.",
      "Tidemark s'ouvre depuis le disque d'installation. Je la copie dans Applications et "
      "je l'ouvre de l\u00E0 : les autorisations ne se donnent qu'une fois.");
}
std::string move_accept_text() {
  return L("Move and open", "Mover y abrir", "D\u00E9placer et ouvrir");
}
std::string move_decline_text() {
  return L("Not now", "Ahora no", "Pas maintenant");
}
std::string copy_failed_text() {
  return L("Couldn't copy to Applications. Drag the app there by hand.",
           "No pude copiarla a Aplicaciones. Arr\u00E1strala t\u00FA a esa carpeta.",
           "Copie impossible vers Applications. Faites-la glisser \u00E0 la main.");
}

std::optional<pid_t> lock_holder_pid(std::string_view lock_text, pid_t self_pid) {
  std::string first = trim_text(lock_text.substr(0, lock_text.find('\n')));
  // Ten digits are enough for the largest pid_t, 2147483647, and keep the sum below far from
  // overflowing a long long.
  if (first.empty() || first.size() > 10) return std::nullopt;
  long long v = 0;
  for (char c : first) {
    // Refusing signs matters because kill reads a negative number as a process group.
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v <= 1 || v > std::numeric_limits<pid_t>::max() || v == self_pid) return std::nullopt;
  return static_cast<pid_t>(v);
}

MoveEnv default_move_env() {
  MoveEnv env;
  env.executable = platform::executable_path();
  env.lock_path = instance_lock_path();
  env.self_pid = ::getpid();
  // Compares file names rather than full paths, because the installed copy and the one on the
  // image lie in different folders. The name is captured by value, so the function does not depend
  // on env's lifetime.
  env.runs_this_program = [self = env.executable](pid_t pid) {
    auto exe = process_executable(pid);
    return exe && !self.empty() && exe->filename() == self.filename();
  };
  env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return env;
}

Status move_to_applications(const MoveEnv& env) {
  auto bundle = bundle_path_of(env.executable);
  if (!bundle) return fail("no encuentro la app");
  fs::path name = bundle->filename();
  if (name.empty() || name == "." || name == "..") return fail("sin nombre");
  fs::path dest = env.applications / name;
  // The bundle already sits at its destination; going on would move the running copy aside and
  // replace it for nothing.
  if (dest == *bundle) return ok();

  // End the instance that holds the single-instance lock, but only a process id that checks out.
  if (env.lock_path) {
    std::ifstream in(*env.lock_path, std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      auto pid = lock_holder_pid(text.str(), env.self_pid);
      if (pid && env.runs_this_program && env.runs_this_program(*pid)) {
        (void)run_process("kill", {std::to_string(*pid)});
        // Gives the ended instance time to exit before its bundle is replaced and the new copy
        // starts.
        if (env.sleep) env.sleep(std::chrono::milliseconds(900));
      }
    }
  }

  // Copy beside the installed copy; the installed one is replaced only by a complete copy.
  fs::path staging = env.applications / ("." + name.string() + ".incoming");
  fs::path previous = env.applications / ("." + name.string() + ".previous");
  // Clears what an interrupted run may have left, since ditto merges into an existing folder and
  // old files would end up in the new copy. Staging in the destination's own folder lets the later
  // rename stay a move rather than a second copy.
  remove_tree(staging);
  auto copy = run_process("ditto", {bundle->string(), staging.string()});
  if (!copy || copy->exit_code != 0) {
    remove_tree(staging);
    return fail(copy_failed_text());
  }
  (void)run_process("xattr", {"-cr", staging.string()});

  std::error_code ec;
  bool had_previous = exists_no_follow(dest);
  if (had_previous) {
    // A leftover folder under this name would make the rename fail, because a rename cannot
    // replace a directory that has contents.
    remove_tree(previous);
    fs::rename(dest, previous, ec);
    if (ec) {
      remove_tree(staging);
      return fail(copy_failed_text());
    }
  }
  fs::rename(staging, dest, ec);
  if (ec) {
    std::error_code back;
    // Tries to put the earlier copy back under its name. The separate error code leaves the cause
    // of the failed swap in ec.
    if (had_previous) fs::rename(previous, dest, back);
    remove_tree(staging);
    return fail(copy_failed_text());
  }
  if (had_previous) remove_tree(previous);

  (void)start_detached("open", {"-n", dest.string()}, Streams::Inherit);

  std::string text = lossy_utf8(bundle->string());
  if (text.size() >= 9 && text.starts_with("/Volumes/")) {
    // For /Volumes/Tidemark/Tidemark.app the text after the prefix is cut at its first slash,
    // giving the mount point /Volumes/Tidemark. A translocated bundle does not match the prefix,
    // so nothing is detached for it.
    std::string rest = text.substr(9);
    std::string mount = "/Volumes/" + rest.substr(0, rest.find('/'));
    (void)start_detached(
        "sh", {"-c", "sleep 4; hdiutil detach " + shell_quote(mount) + " -force >/dev/null 2>&1"},
        Streams::Null);
  }
  return ok();
}

Status move_to_applications() {
  return move_to_applications(default_move_env());
}

bool offer_move_to_applications(const MoveEnv& env) {
  auto bundle = bundle_path_of(env.executable);
  if (!bundle || !is_disk_image_path(lossy_utf8(bundle->string()))) return false;

  // The same string labels the button and is compared with the answer, so both must come from one
  // call.
  std::string accept = move_accept_text();
  std::string script = "button returned of (display dialog " + as_literal(move_offer_text()) +
                       " with title " + as_literal("Tidemark") + " buttons {" +
                       as_literal(move_decline_text()) + ", " + as_literal(accept) +
                       "} default button " + as_literal(accept) + " with icon note)";
  auto answer = run_automation_script(script);
  // A dialog that could not run counts as a refusal, and start-up goes on from the image.
  if (!answer || *answer != accept) return false;

  auto moved = move_to_applications(env);
  if (moved) return true;
  std::string failed = "display dialog " + as_literal(moved.error()) + " with title " +
                       as_literal("Tidemark") + " buttons {" + as_literal("OK") +
                       "} default button " + as_literal("OK") + " with icon caution";
  (void)run_automation_script(failed);
  return false;
}

bool offer_move_to_applications() {
  return offer_move_to_applications(default_move_env());
}

}  // namespace tidemark::core
