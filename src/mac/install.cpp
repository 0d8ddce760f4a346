/*
 * Adapts this subsystem's functions to the two interfaces the core uses. Commands go into the
 * dispatcher, where each handler reads its arguments by name, calls one function and turns the
 * result into JSON. Hooks run the other way: the core calls them for the launch agent, clipboard
 * history, notch, tray and final exit, so it needs no direct link to this code.
 */
#include "mac/install.h"

#include "core/disk_image.h"
#include "core/tray.h"
#include "mac/clipboard_history.h"
#include "mac/login_item.h"
#include "mac/mac_tools.h"
#include "mac/probes.h"

namespace tidemark::mac {
namespace {

using core::Args;
using core::ArgType;
using core::Caller;
using core::Command;
using core::Kind;

// For commands with nothing to return: success becomes JSON null, and a failure keeps its error
// text.
Result<json> null_or(const Status& s) {
  if (!s) return fail(s.error());
  return json(nullptr);
}

// A known reading becomes a pair of mains flag and percentage, so mains power at 80 percent gives
// [true, 80]. An unknown source gives null instead of a made-up level.
json battery_json(const BatteryReading& r) {
  if (r.state == PowerSource::Unknown) return nullptr;
  return json::array({r.state == PowerSource::Mains, r.percent});
}

}  // namespace

void install(core::App& app) {
  auto& d = app.dispatcher;
  auto sync = [&d](std::string name, std::vector<core::ArgDecl> args, core::Handler run) {
    d.add(Command{std::move(name), Kind::Sync, std::move(args), std::move(run)});
  };

  sync("mac_do", {{"action", ArgType::Text}, {"arg", ArgType::Number, true}},
       [](const Args& a, const Caller&) {
         return null_or(mac_do(a.text("action"), a.opt_number("arg")));
       });
  sync("mac_open_pref", {{"pane", ArgType::Text}},
       [](const Args& a, const Caller&) { return null_or(mac_open_pref(a.text("pane"))); });
  sync("mac_state", {}, [](const Args&, const Caller&) -> Result<json> { return mac_state(); });
  // Holds app by reference, so app must outlive the registered command. Without the hook, adapter
  // stays empty and mac_info reports music as "off".
  sync("mac_info", {}, [&app](const Args&, const Caller&) -> Result<json> {
    std::optional<MediaAdapterInfo> adapter;
    if (app.hooks.media_adapter_status) adapter = app.hooks.media_adapter_status(app);
    return mac_info(adapter);
  });
  sync("mac_install", {},
       [](const Args&, const Caller&) { return null_or(core::move_to_applications()); });
  sync("reveal_file", {{"path", ArgType::Text}},
       [](const Args& a, const Caller&) { return null_or(reveal_file(a.text("path"))); });
  sync("mac_clip_list", {}, [](const Args&, const Caller&) -> Result<json> { return clip_list(); });
  sync("mac_clip_clear", {}, [](const Args&, const Caller&) -> Result<json> {
    clip_clear();
    return json(nullptr);
  });
  sync("mac_clip_copy", {{"i", ArgType::UInt}},
       [](const Args& a, const Caller&) { return null_or(clip_copy(a.uint("i"))); });
  sync("battery_state", {},
       [](const Args&, const Caller&) -> Result<json> { return battery_json(battery_status()); });

  auto& h = app.hooks;
  h.set_launch_agent = [](core::App&, bool on) { return set_launch_agent(on); };
  h.set_clip_history = [](core::App&, bool on) { set_clip_history(on); };
  h.read_notch = [](core::App& a) { init_notch(a.shell.probes().notch()); };
  h.build_tray = [](core::App& a) { return core::build_tray(a); };
  h.set_tray_autostart_check = [](core::App& a, bool on) { core::set_tray_autostart_check(a, on); };
  h.retitle_tray = [](core::App& a) { core::retitle_tray(a); };
  // Appended, not assigned like the hooks above, so exit handlers already in the list are kept.
  h.on_final_exit.push_back([](core::App&) { mac_exit_cleanup(); });
}

}  // namespace tidemark::mac
