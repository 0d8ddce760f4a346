// Moving out of an installer disk image: the bundle path, the test, the offer at start-up and the
// copy into the Applications folder (also used by the Mac tools' install command).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tidemark::core {

// The application bundle that holds `executable` (three levels up, named "*.app"), or none.
std::optional<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable);
// The bundle of the running executable, or none.
std::optional<std::filesystem::path> bundle_path();

// Whether a bundle path lies on a mounted disk image ("/Volumes/...") or in a translocation folder.
bool is_disk_image_path(std::string_view bundle);

// True when the executable runs from a mounted disk image or a translocation folder.
bool running_from_disk_image();

// What the move reads of the machine; tests stand in for each part.
struct MoveEnv {
  std::filesystem::path executable;
  std::filesystem::path applications = "/Applications";
  // The single-instance lock file (first line: the process id of the instance that holds it).
  std::optional<std::filesystem::path> lock_path;
  pid_t self_pid = 0;
  // Whether process `pid` runs this program.
  std::function<bool(pid_t)> runs_this_program;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The machine's own values.
MoveEnv default_move_env();

// Copies the bundle into the Applications folder and opens the copy. The copy is made beside the
// installed one and swapped in only when complete; an instance recorded in the lock file is ended
// first, but only when its process id checks out as this program. On a disk image the image is
// detached a few seconds later. The error text on failure.
Status move_to_applications(const MoveEnv& env);
Status move_to_applications();

// Offers the move in a dialog. True when the copy was made and opened, so the caller ends the
// process with status 0; false when start-up goes on (declined, no dialog, or a failed copy, which
// is reported in a second dialog).
bool offer_move_to_applications(const MoveEnv& env);
bool offer_move_to_applications();

// The texts of the offer and of the failed copy, in the current language.
std::string move_offer_text();
std::string move_accept_text();
std::string move_decline_text();
std::string copy_failed_text();

// The process id in the first line of a lock file's text, when it is a plain decimal number
// above 1 that differs from `self_pid`; none otherwise.
std::optional<pid_t> lock_holder_pid(std::string_view lock_text, pid_t self_pid);

}  // namespace tidemark::core
