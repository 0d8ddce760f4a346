/*
 * Switches start-at-login on or off by writing or deleting one property list in the user's
 * LaunchAgents folder. Nothing here talks to launchd, so the running session is unchanged and the
 * file counts from the next login. Both directions resolve the path first, so a missing HOME fails
 * either way.
 */
#include "mac/login_item.h"

#include <cstdlib>
#include <system_error>

#include "core/files.h"
#include "core/run_capture.h"
#include "platform/paths.h"

namespace tidemark::mac {
namespace {

namespace fs = std::filesystem;

std::string os_error(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// The executable path lands in XML element text, where a raw ampersand or less-than sign would
// make the property list unreadable.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<fs::path> launch_agent_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return fail("environment variable not found");
  return fs::path(home) / "Library/LaunchAgents" / "com.brackwell.farrow.plist";
}

// Invalid bytes in the path are replaced before escaping, because the document declares UTF-8. The
// path is its own array element, so spaces in it need no quoting.
std::string launch_agent_plist(const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>\n"
         "  <key>Label</key><string>com.brackwell.farrow</string>\n"
         "  <key>ProgramArguments</key><array><string>" +
         escape(core::lossy_utf8(executable)) +
         "</string><string>--tray</string></array>\n"
         "  <key>RunAtLoad</key><true/>\n"
         "</dict></plist>\n";
}

Status set_launch_agent_for(bool on, const fs::path& executable) {
  auto path = launch_agent_path();
  if (!path) return fail(path.error());
  if (!on) {
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(os_error(ec));
    return ok();
  }
  // Checked before any folder is created, so an unknown executable leaves the disk untouched.
  if (executable.empty()) return fail("No such file or directory (os error 2)");
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(os_error(ec));
  return core::write_file_atomic(*path, launch_agent_plist(executable.string()));
}

Status set_launch_agent(bool on) {
  return set_launch_agent_for(on, platform::executable_path());
}

}  // namespace tidemark::mac
