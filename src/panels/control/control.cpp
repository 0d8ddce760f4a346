/*
 * Registers the Control Center's commands with the dispatcher and ties its panel window to the
 * core's hooks. An asynchronous command checks its arguments in the handler, then a job on the
 * blocking pool answers through the reply; a synchronous one returns its result directly. One
 * shared panel stands behind the hit command and the window hooks, so all of them act on the same
 * window. Several handlers keep a reference to the app, which must outlive them.
 */
#include "panels/control/control.h"

#include <cmath>
#include <limits>

#include "core/language.h"
#include "core/lifecycle.h"

namespace tidemark::control {

namespace {

// Argument errors of this panel name the key and the expected type, never the value (a Wi-Fi
// password must not come back in an error text or a log).
std::unexpected<std::string> bad_arg(const std::string& command, const std::string& key,
                                     const std::string& expected) {
  // The text is built from the key and the expected type alone, so no caller can pass the
  // offending value in by accident.
  return fail("invalid args `" + key + "` for command `" + command + "`: expected " + expected);
}

using Check = bool (*)(const json&);
bool is_text(const json& v) {
  return v.is_string();
}
bool is_number(const json& v) {
  return v.is_number();
}
bool is_bool(const json& v) {
  return v.is_boolean();
}
// Unsigned numbers are compared as 64-bit unsigned first, since a huge one would turn negative
// when read as int64_t. So 2147483647 passes and 2147483648 fails, and a floating-point 1.0 fails
// because it is not stored as an integer.
bool is_i32(const json& v) {
  if (v.is_number_unsigned())
    return v.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()};
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
  }
  return false;
}

// One expected argument: its key, the test it must pass and the words for the error. Both strings
// are kept as bare pointers, so they must outlive every use; string literals do.
struct Want {
  const char* key;
  Check check;
  const char* expected;
};

// Stops at the first argument that fails, so the order of `wants` decides which key the error
// names. A missing key and an explicit null are refused alike, before the type test runs.
Status check_args(const std::string& command, const core::Args& a,
                  std::initializer_list<Want> wants) {
  for (const auto& w : wants) {
    // The const reference keeps the temporary null alive for the rest of the loop body.
    const json& v = a.all().contains(w.key) ? a.value(w.key) : json(nullptr);
    if (v.is_null() || !w.check(v)) return bad_arg(command, w.key, w.expected);
  }
  return ok();
}

// Declares the argument as a raw value, so that its type is judged by check_args and a mismatch
// gets this panel's wording.
core::ArgDecl any(const char* key) {
  return {key, core::ArgType::Value, true};
}

// The asynchronous frame: arguments checked, then the work as one job on the blocking pool, which
// answers the call; no worker waits for it.
core::DeferredHandler blocking(core::App& app, std::string name, std::initializer_list<Want> wants,
                               std::function<Result<json>()> job,
                               std::function<Result<json>()> on_fault) {
  // The handler runs long after this call returns, when the storage behind the initializer list is
  // gone, so the entries are copied into a vector that the lambda owns.
  std::vector<Want> w(wants);
  return
      [&app, name, w, job, on_fault](const core::Args& a, const core::Caller&, core::Reply reply) {
        // Runs before anything is queued: a bad argument is answered at once and takes no pool
        // thread.
        for (const auto& want : w) {
          if (auto ok = check_args(name, a, {want}); !ok) return reply(fail(ok.error()));
        }
        // The job takes no parameters, so work started through this frame never sees the argument
        // values. A command that needs one must queue its own job, as control_set does.
        app.runtime.spawn_blocking([job, on_fault, reply] {
          try {
            reply(job());
          } catch (...) {
            // Without this catch a job that throws would leave the call unanswered; `on_fault`
            // supplies the answer in its place.
            reply(on_fault());
          }
        });
      };
}

}  // namespace

panels::TopPanelSpec control_spec() {
  panels::TopPanelSpec s;
  s.label = "control";
  s.page = "control.html";
  s.title = "Tidemark Centro de control";
  s.width = 380;
  s.height = 640;
  s.constants = &panels::kControlConstants;
  s.hover_event = "control:hover";
  s.visible_event = "control:visible";
  s.main_key = "pill";
  s.second_key = "panel";
  s.probe_at = {0.2, 0.5, 0.8};
  s.right = true;
  s.enabled = [](const core::Config& c) { return c.controlCenter; };
  // The slack grows with the scale: 8 at a scale of 1.5 gives 12.
  s.top_slack = [](double m, double scale) { return m * scale; };
  return s;
}

// Each key is written even when nothing can be read, so the receiver finds a null instead of a
// missing key. Only "muted" has a definite value.
json control_status() {
  json out = json::object();
  out["volume"] = nullptr;
  out["muted"] = false;
  out["wifi"] = nullptr;
  out["wifiName"] = nullptr;
  out["bluetooth"] = nullptr;
  out["brightness"] = nullptr;
  out["battery"] = nullptr;
  return out;
}

// The closures below hold the panel by shared pointer, so it stays alive as long as the dispatcher
// or the hooks keep them, even when the caller drops the returned pointer.
std::shared_ptr<panels::TopPanel> install_control(core::App& app, panels::TopPanel::NowFn now) {
  auto panel = std::make_shared<panels::TopPanel>(app, control_spec(), std::move(now));
  using core::Kind;
  auto& d = app.dispatcher;
  auto windows_only = []() -> Result<json> { return core::windows_only_error(); };
  auto fault_text = []() -> Result<json> { return fail("the task failed"); };

  // "brightness" is checked for its type but does not change the reply. A fault gives the same
  // status as success, so a bad argument is the only error produced here.
  d.add({"control_state",
         Kind::Async,
         {any("brightness")},
         nullptr,
         blocking(
             app, "control_state", {{"brightness", is_bool, "a boolean"}},
             []() -> Result<json> { return control_status(); },
             []() -> Result<json> { return control_status(); })});
  // Answers null rather than an error, on a fault as well.
  d.add({"control_battery",
         Kind::Async,
         {},
         nullptr,
         blocking(
             app, "control_battery", {}, []() -> Result<json> { return nullptr; },
             []() -> Result<json> { return nullptr; })});
  // Written out instead of using blocking(), because the job needs the text of "what". "value"
  // must be a number but is not read after the check.
  d.add({"control_set",
         Kind::Async,
         {any("what"), any("value")},
         nullptr,
         [&app](const core::Args& a, const core::Caller&, core::Reply reply) {
           if (auto ok =
                   check_args("control_set", a,
                              {{"what", is_text, "a string"}, {"value", is_number, "a number"}});
               !ok) {
             return reply(fail(ok.error()));
           }
           // The arguments are only borrowed from the call, so the text is copied into the job
           // before the handler returns.
           app.runtime.spawn_blocking([what = a.text("what"), reply] {
             // Separates a setting that exists but cannot be changed here from a name nobody
             // knows: "volume" gives the platform error, "contrast" the "unknown" text.
             for (const char* known : {"mute", "wifi", "volume", "bluetooth", "brightness"}) {
               if (what == known) return reply(core::windows_only_error());
             }
             reply(fail(core::L("unknown", "desconocido", "inconnu")));
           });
         }});
  // The type of "scan" is still checked, so a malformed call gets an argument error and not the
  // platform error.
  d.add({"control_wifi_list",
         Kind::Async,
         {any("scan")},
         nullptr,
         blocking(app, "control_wifi_list", {{"scan", is_bool, "a boolean"}}, windows_only,
                  fault_text)});
  // The password goes nowhere: not stored, not logged, not in any error text.
  d.add({"control_wifi_connect",
         Kind::Async,
         {any("ssid"), any("profile"), any("password"), any("auth"), any("secure")},
         nullptr,
         blocking(app, "control_wifi_connect",
                  {{"ssid", is_text, "a string"},
                   {"profile", is_text, "a string"},
                   {"password", is_text, "a string"},
                   {"auth", is_i32, "a 32-bit integer"},
                   {"secure", is_bool, "a boolean"}},
                  windows_only, fault_text)});
  // With no wanted arguments the check loop is empty and the call goes straight to the pool.
  d.add({"control_wifi_disconnect",
         Kind::Async,
         {},
         nullptr,
         blocking(app, "control_wifi_disconnect", {}, windows_only, fault_text)});
  d.add({"control_audio_list",
         Kind::Async,
         {},
         nullptr,
         blocking(app, "control_audio_list", {}, windows_only, fault_text)});
  d.add({"control_bt_list",
         Kind::Async,
         {},
         nullptr,
         blocking(app, "control_bt_list", {}, windows_only, fault_text)});
  d.add({"control_audio_default",
         Kind::Async,
         {any("id")},
         nullptr,
         blocking(app, "control_audio_default", {{"id", is_text, "a string"}}, windows_only,
                  fault_text)});
  d.add({"control_action",
         Kind::Sync,
         {{"name", core::ArgType::Text}},
         [&app](const core::Args& a, const core::Caller&) -> Result<json> {
           if (a.text("name") != "settings") return core::windows_only_error();
           // The main window is shown first and then told where to go; a caller that names another
           // action never gets this far.
           core::show_main_window(app);
           app.events.emit_to("main", "farrow:goto", "dock");
           return nullptr;
         }});
  d.add({"control_focus",
         Kind::Sync,
         {{"on", core::ArgType::Bool}},
         [&app](const core::Args& a, const core::Caller&) -> Result<json> {
           const bool on = a.boolean("on");
           // A window that is not there is no error: there is simply nothing to focus.
           if (!app.shell.has_window("control")) return nullptr;
           (void)app.shell.set_focusable("control", on);
           // Focus is requested only after the window was made focusable above. Switching off only
           // withdraws that permission. Both results are dropped, so a failure in the shell still
           // answers null.
           if (on) (void)app.shell.focus("control");
           return nullptr;
         }});
  // Either argument may be left out; it then reaches the panel as null instead of being refused
  // here.
  d.add({"control_hit",
         Kind::Sync,
         {any("pill"), any("panel")},
         [panel](const core::Args& a, const core::Caller&) -> Result<json> {
           const json& pill = a.all().contains("pill") ? a.value("pill") : json(nullptr);
           const json& second = a.all().contains("panel") ? a.value("panel") : json(nullptr);
           return panel->hit(pill, second);
         }});

  // The hooks ignore the app they are given, because the panel received its own at construction.
  app.hooks.open_control_window = [panel](core::App&) { return panel->open(); };
  app.hooks.close_control_window = [panel](core::App&) { panel->close(); };
  app.hooks.start_control_watcher = [panel](core::App&) { panel->start(); };
  // The watcher ends with the program's orderly exit, before the records it reads go away.
  app.hooks.on_final_exit.push_back([panel](core::App&) { panel->stop(); });
  return panel;
}

}  // namespace tidemark::control
