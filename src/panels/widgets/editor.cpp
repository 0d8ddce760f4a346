#include "panels/widgets/editor.h"

#include <cmath>

#include "core/config.h"
#include "core/json_read.h"
#include "core/language.h"
#include "core/state.h"

namespace tidemark::widgets {

namespace {

// Reading errors of page arguments, as the dispatcher words its own.
std::unexpected<std::string> invalid_arg(const std::string& command, const std::string& key,
                                         const std::string& reason) {
  return fail("invalid args `" + key + "` for command `" + command + "`: " + reason);
}

}  // namespace

Result<json> Widgets::edit() {
  if (app_.shell.has_window("wedit")) {
    (void)app_.shell.focus("wedit");
    return nullptr;
  }
  auto m = app_.shell.primary_monitor();
  if (!m) return fail(core::L("No display", "Sin pantalla", "Aucun écran"));
  const double s = m->scale > 0 ? m->scale : 1.0;
  platform::WindowSpec spec;
  spec.label = "wedit";
  spec.url = "widgets_edit.html";
  spec.title = core::L("Edit widgets", "Editar widgets", "Modifier les widgets");
  spec.width = m->w / s;
  spec.height = m->h / s;
  spec.x = m->x;
  spec.y = m->y;
  spec.decorations = false;
  spec.shadow = false;
  spec.resizable = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.close_on_escape = true;
  if (auto made = app_.shell.create_window(spec); !made) return fail(made.error());
  editor_open_ = true;
  (void)app_.shell.focus("wedit");
  return nullptr;
}

Result<json> Widgets::save(const json& layout_arg, const json& grid_arg) {
  std::optional<std::vector<core::WidgetItem>> layout;
  if (!layout_arg.is_null()) {
    auto read = core::widget_layout_from_value(layout_arg);
    if (!read) return invalid_arg("widgets_save", "layout", read.error());
    // A position that is not a finite number would be written as null and make the whole
    // configuration unreadable at the next start.
    for (const auto& w : *read) {
      if (!std::isfinite(w.x) || !std::isfinite(w.y)) {
        return invalid_arg("widgets_save", "layout", "widget positions must be finite numbers");
      }
    }
    if (auto storable = core::storable_widget_layout(*read); !storable) {
      return invalid_arg("widgets_save", "layout", storable.error());
    }
    layout = std::move(*read);
  }
  std::optional<bool> grid;
  if (!grid_arg.is_null()) {
    if (!grid_arg.is_boolean()) {
      return invalid_arg("widgets_save", "grid",
                         core::jsonread::invalid_type(grid_arg, "a boolean"));
    }
    grid = grid_arg.get<bool>();
  }
  if (layout) {
    core::Config copy;
    {
      auto lock = app_.state->lock();
      core::Config next = app_.state->config;
      if (grid) next.widgetsGrid = *grid;
      next.widgets.clear();
      for (const auto& w : *layout) next.widgets.push_back(w.kind);
      next.widgetLayout = std::move(*layout);
      // Refused whole, the editor stays open with the user's work in it.
      if (auto fits = core::config_fits(next); !fits) {
        return invalid_arg("widgets_save", "layout", fits.error());
      }
      app_.state->config = std::move(next);
      core::save_state(*app_.state);
      copy = app_.state->config;
    }
    core::emit_config(app_, copy);
  }
  if (app_.shell.has_window("wedit")) (void)app_.shell.close("wedit");
  editor_open_ = false;
  return nullptr;
}

Result<json> Widgets::hit(const json& items) {
  auto zones = zones_from_value(items);
  if (!zones) return invalid_arg("widgets_hit", "items", zones.error());
  zones_.replace(std::move(*zones));
  return nullptr;
}

void Widgets::on_window_event(const platform::WindowEvent& event) {
  if (event.label == "wedit" && event.kind == platform::WindowEventKind::Destroyed) {
    editor_open_ = false;
  }
}

std::shared_ptr<Widgets> install_widgets(core::App& app) {
  auto widgets = std::make_shared<Widgets>(app);
  using core::ArgType;
  using core::Kind;
  auto& d = app.dispatcher;
  d.add({"widgets_edit",
         Kind::Async,
         {},
         [widgets, &app](const core::Args&, const core::Caller&) -> Result<json> {
           return platform::call_on_main(app.shell, [&] { return widgets->edit(); });
         }});
  d.add({"widgets_save",
         Kind::Sync,
         {{"layout", ArgType::Value, true}, {"grid", ArgType::Value, true}},
         [widgets](const core::Args& a, const core::Caller&) -> Result<json> {
           return widgets->save(a.value("layout"), a.value("grid"));
         }});
  d.add({"widgets_hit",
         Kind::Sync,
         {{"items", ArgType::Value}},
         [widgets](const core::Args& a, const core::Caller&) -> Result<json> {
           return widgets->hit(a.value("items"));
         }});
  app.hooks.start_widget_watcher = [widgets](core::App&) { widgets->watcher().start(); };
  app.hooks.window_event_handlers.push_back(
      [widgets](core::App&, const platform::WindowEvent& ev) { widgets->on_window_event(ev); });
  return widgets;
}

}  // namespace tidemark::widgets
