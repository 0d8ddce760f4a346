/*
 * Changes and reads system settings by running macOS command-line tools and AppleScript. mac_do
 * maps an action name to one such call, and mac_state reads the resulting settings back for
 * display. Two process-wide records link the calls: the running caffeinate child, guarded by its
 * mutex, and a flag for desktop icons hidden from here. mac_exit_cleanup uses both to undo what
 * would otherwise outlast the program. Actions report a tool's failure as an error, while
 * mac_state falls back to default values.
 */
#include "mac/mac_tools.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>

#include "core/disk_image.h"
#include "core/language.h"
#include "core/run_capture.h"
#include "mac/probes.h"

namespace tidemark::mac {
namespace {

// Tracks only hiding done through mac_do. Icons hidden some other way leave it false, so exit does
// not bring them back.
std::atomic<bool> g_icons_hidden{false};

struct KeepAwake {
  std::mutex mutex;
  std::optional<core::ChildProcess> child;
};

KeepAwake& keep_awake() {
  static KeepAwake record;
  return record;
}

Status as_status(const Result<std::string>& r) {
  if (!r) return fail(r.error());
  return ok();
}

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// An unsigned decimal number, a leading plus allowed; none when it cannot be read.
std::optional<uint64_t> read_unsigned(const std::string& text) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, so that v * 10 + 9 still fits: the largest v let through is
    // 1844674407370955160.
    if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

constexpr const char* kDarkOn =
    "tell application \"System Events\" to tell appearance preferences to set dark mode to true";
constexpr const char* kDarkOff =
    "tell application \"System Events\" to tell appearance preferences to set dark mode to false";
// Answers with volume and mute state in one line, such as "50,false", which mac_state splits at
// the comma.
constexpr const char* kVolumeScript =
    "set v to get volume settings\n"
    "return ((output volume of v) as string) & \",\" & ((output muted of v) as string)";

}  // namespace

// The product is taken in 64 bits, then capped to the 32-bit maximum. 71582788 minutes still gives
// an exact 4294967280 seconds; one minute more is capped to 4294967295.
uint64_t keep_awake_seconds(uint32_t minutes) {
  return std::min<uint64_t>(uint64_t{minutes} * 60, std::numeric_limits<uint32_t>::max());
}

// An earlier child is always stopped first, so at most one runs and a new duration replaces the
// old one. If the new start fails, nothing is left keeping the machine awake.
Status set_keep_awake(bool on, uint32_t minutes) {
  auto& rec = keep_awake();
  std::lock_guard lock(rec.mutex);
  if (rec.child) {
    rec.child->kill_and_wait();
    rec.child.reset();
  }
  if (!on) return ok();
  // With -w, caffeinate ends when this process does, even after a crash that skips
  // mac_exit_cleanup. Zero minutes adds no -t and so sets no time limit.
  std::vector<std::string> args = {"-d", "-i", "-w", std::to_string(::getpid())};
  if (minutes > 0) {
    args.push_back("-t");
    args.push_back(std::to_string(keep_awake_seconds(minutes)));
  }
  auto child = core::ChildProcess::start("caffeinate", args, core::Streams::Null);
  if (!child) return fail(child.error());
  rec.child.emplace(std::move(*child));
  return ok();
}

// Finder reads these preferences at launch, so it is killed and macOS starts it again. If only the
// killall fails, an error comes back although the preference is already written.
Status set_finder_bool(const std::string& key, bool on) {
  auto w = core::run_capture("defaults",
                             {"write", "com.apple.finder", key, "-bool", on ? "true" : "false"});
  if (!w) return fail(w.error());
  return as_status(core::run_capture("killall", {"Finder"}));
}

// Reading a key that was never set fails, so fallback should be the value Finder itself assumes in
// that case.
bool get_finder_bool(const std::string& key, bool fallback) {
  auto r = core::run_capture("defaults", {"read", "com.apple.finder", key});
  if (!r) return fallback;
  std::string v = lower_ascii(*r);
  return v == "true" || v == "yes" || v == "1";
}

Status mac_do(const std::string& action, std::optional<double> arg) {
  // Puts the display to sleep; whether a password is then asked for depends on the user's system
  // settings.
  if (action == "lock") return as_status(core::run_capture("pmset", {"displaysleepnow"}));
  if (action == "mute") {
    return as_status(core::run_automation_script("set volume with output muted"));
  }
  if (action == "unmute") {
    return as_status(core::run_automation_script("set volume without output muted"));
  }
  if (action == "volume") {
    double n = arg.value_or(50.0);
    // NaN is handled first because converting it to int is undefined. Otherwise 150 becomes 100,
    // 72.9 becomes 72, and a missing argument has already become 50.
    n = std::isnan(n) ? 0.0 : std::trunc(std::clamp(n, 0.0, 100.0));
    return as_status(core::run_automation_script("set volume output volume " +
                                                 std::to_string(static_cast<int>(n))));
  }
  if (action == "dark_on") return as_status(core::run_automation_script(kDarkOn));
  if (action == "dark_off") return as_status(core::run_automation_script(kDarkOff));
  if (action == "awake_on") {
    uint32_t minutes = 0;
    if (arg && *arg > 0) {
      // Capped before the cast, since a double beyond the uint32_t range has no defined
      // conversion. A missing, negative or NaN amount skips this block and leaves 0, meaning no
      // time limit.
      double m = std::trunc(std::min(*arg, 4294967295.0));
      minutes = static_cast<uint32_t>(m);
    }
    return set_keep_awake(true, minutes);
  }
  if (action == "awake_off") return set_keep_awake(false, 0);
  if (action == "icons_show") {
    g_icons_hidden.exchange(false);
    return set_finder_bool("CreateDesktop", true);
  }
  if (action == "icons_hide") {
    // Set before the command runs, so exit still restores the icons if the preference was written
    // but restarting Finder failed.
    g_icons_hidden.exchange(true);
    return set_finder_bool("CreateDesktop", false);
  }
  if (action == "hidden_show") return set_finder_bool("AppleShowAllFiles", true);
  if (action == "hidden_hide") return set_finder_bool("AppleShowAllFiles", false);
  if (action == "screensaver") {
    return as_status(core::run_capture("open", {"-a", "ScreenSaverEngine"}));
  }
  return fail("acci\u00F3n desconocida");
}

// The pane name only selects one of the fixed addresses, so the caller's text never reaches open.
Status mac_open_pref(const std::string& pane) {
  const char* address = nullptr;
  if (pane == "login") {
    address = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
  } else if (pane == "automation") {
    address = "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";
  } else if (pane == "accessibility") {
    address = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  } else if (pane == "notifications") {
    address = "x-apple.systempreferences:com.apple.Notifications-Settings.extension";
  } else {
    return fail("panel desconocido");
  }
  return as_status(core::run_capture("open", {address}));
}

json mac_state() {
  std::string out = core::run_automation_script(kVolumeScript).value_or("");
  // Without a comma the whole text is tried as the volume and muted stays false. A failed script
  // gives empty text, hence volume 0.
  size_t comma = out.find(',');
  std::string before = core::trim_text(out.substr(0, comma));
  uint64_t volume = std::min<uint64_t>(read_unsigned(before).value_or(0), 100);
  bool muted = false;
  if (comma != std::string::npos) {
    std::string rest = out.substr(comma + 1);
    muted = core::trim_text(rest.substr(0, rest.find(','))) == "true";
  }

  bool awake = false;
  {
    auto& rec = keep_awake();
    std::lock_guard lock(rec.mutex);
    if (rec.child) {
      awake = rec.child->running();
      // A child started with a time limit may have ended by itself; its record is dropped here.
      if (!awake) rec.child.reset();
    }
  }

  // macOS sets this key only in dark mode, so a failed read counts as light.
  auto style = core::run_capture("defaults", {"read", "-g", "AppleInterfaceStyle"});
  bool dark = style && lower_ascii(*style) == "dark";

  json state = json::object();
  state["awake"] = awake;
  state["dark"] = dark;
  state["desktopIcons"] = get_finder_bool("CreateDesktop", true);
  state["hiddenFiles"] = get_finder_bool("AppleShowAllFiles", false);
  state["volume"] = volume;
  state["muted"] = muted;
  return state;
}

bool in_applications(const std::string& bundle) {
  namespace fs = std::filesystem;
  // Compares whole path components, so "/Applications2/X.app" does not count as inside
  // "/Applications", while "/Applications/Tools/X.app" does. Links and ".." are not resolved.
  auto under = [&](const fs::path& folder) {
    fs::path p(bundle);
    auto it = p.begin();
    for (const auto& part : folder) {
      if (it == p.end() || *it != part) return false;
      ++it;
    }
    return true;
  };
  if (under("/Applications")) return true;
  const char* home = std::getenv("HOME");
  // An empty HOME is ruled out because it would leave the relative folder "Applications".
  return home != nullptr && *home != '\0' && under(fs::path(home) / "Applications");
}

json mac_info(const std::optional<MediaAdapterInfo>& adapter) {
  NotchInfo notch = notch_size();
  std::string music = "off", detail;
  if (adapter) {
    // Failure is tested before has_data, so an adapter that delivered data and then failed is
    // shown as "fallback" with its last error.
    if (adapter->failed) {
      music = "fallback";
      detail = adapter->last_error;
    } else if (adapter->has_data) {
      music = "ok";
    } else {
      music = "starting";
      detail = adapter->last_error;
    }
  }
  auto bundle = core::bundle_path();
  auto version = core::run_capture("sw_vers", {"-productVersion"});

  json info = json::object();
  info["mac"] = true;
  info["hasNotch"] = notch.known;
  info["notchW"] = notch.width;
  info["notchH"] = notch.height;
  info["music"] = music;
  info["musicDetail"] = detail;
  info["inApplications"] = bundle ? in_applications(bundle->string()) : false;
  info["fromDiskImage"] = core::running_from_disk_image();
  info["bundle"] = bundle ? json(core::lossy_utf8(bundle->string())) : json(nullptr);
  info["macos"] = version ? json(*version) : json(nullptr);
  info["arch"] = "x86_64";
  return info;
}

Status reveal_file(const std::string& path) {
  // A page's path is used only when it is absolute: it then begins with "/" and can never be
  // read as an option.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return fail(core::L("The path must be absolute", "La ruta debe ser absoluta",
                        "Le chemin doit \u00EAtre absolu"));
  }
  // Only a failure to start is reported; the exit status of open is not looked at.
  auto pid = core::start_detached("open", {"-R", path}, core::Streams::Inherit);
  if (!pid) return fail(pid.error());
  return ok();
}

bool desktop_icons_hidden() {
  return g_icons_hidden.load();
}

void mac_exit_cleanup() {
  // The exchange clears the flag as it reads it, so a second call does not restart Finder again.
  if (g_icons_hidden.exchange(false)) (void)set_finder_bool("CreateDesktop", true);
  (void)set_keep_awake(false, 0);
}

}  // namespace tidemark::mac
