#include "core/setup.h"

#include <algorithm>
#include <filesystem>

#include "common/log.h"
#include "core/files.h"
#include "core/language.h"
#include "core/monitors.h"
#include "core/state.h"
#include "core/text.h"

namespace tidemark::core {
namespace fs = std::filesystem;
namespace {

// What reading a state file gave.
template <typename T>
struct StateFile {
  std::optional<T> value;  // none when missing or unusable
  bool held = false;       // unusable and kept nowhere else: it must not be saved over
};

// A reason on one line of bounded length, for the message at start.
std::string one_line(std::string_view reason) {
  constexpr size_t kMax = 300;
  std::string text = lossy_utf8(reason);
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  if (utf8_length(text) <= kMax) return text;
  return utf8_prefix(text, kMax) + "...";
}

// Reads a state file. A missing file is simply absent; one that exists but cannot be used is set
// aside under a name of its own, so that the next save, which writes the file afresh, loses
// nothing; where it cannot be set aside it is held: left as it is and never saved over.
template <typename T, typename Reader>
StateFile<T> read_state_file(const fs::path& path, Reader reader, std::size_t limit) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  auto text = read_text_file(path, limit);
  std::string why;
  if (text) {
    auto value = reader(*text);
    if (value) return {std::move(*value), false};
    why = value.error();
  } else {
    why = text.error();
  }
  const std::string head = "tidemark: " + path.string() + " could not be read (" + one_line(why);
  auto kept = keep_aside(path, text);
  if (kept) {
    log::error(head + "); " + (kept->copied ? "copied to " : "moved to ") + kept->where.string());
    return {};
  }
  log::error(head +
             "); left as it is and not saved over while the program runs, as it could not "
             "be set aside (" +
             kept.error() + ")");
  return {std::nullopt, true};
}

bool file_exists(const std::string& src) {
  std::error_code ec;
  return fs::exists(fs::status(src, ec));
}

std::vector<Item> builtin_library(App& app) {
  std::vector<Item> out;
  if (!app.hooks.builtin_items) return out;
  json table = app.hooks.builtin_items();
  if (!table.is_array()) return out;
  for (const auto& entry : table) {
    if (auto item = item_from_value(entry)) out.push_back(std::move(*item));
  }
  return out;
}

template <typename Hook>
void open_or_report(App& app, const Hook& hook, const std::string& prefix) {
  if (!hook) return;
  if (auto s = hook(app); !s) log::error(prefix + s.error());
}

template <typename Hook, typename... A>
void call_if(const Hook& hook, A&&... args) {
  if (hook) hook(std::forward<A>(args)...);
}

}  // namespace

Status setup_app(App& app) {
  auto& h = app.hooks;
  // 1-2. The data folder and its library/thumbs folder.
  fs::path data_dir = app.shell.app_data_dir();
  if (data_dir.empty()) return fail("no application data folder");
  std::error_code ec;
  fs::create_directories(data_dir / "library" / "thumbs", ec);
  remove_stale_temporaries(data_dir, "library.json");
  remove_stale_temporaries(data_dir, "config.json");

  // 3. Stored items: not built in, and their file still there.
  std::vector<Item> stored;
  auto library_file = read_state_file<std::vector<Item>>(data_dir / "library.json", read_library,
                                                         kMaxStateFileBytes);
  if (auto& items = library_file.value) {
    for (auto& item : *items) {
      if (!item.builtin && file_exists(item.src)) stored.push_back(std::move(item));
    }
  }

  // 4-5. The configuration, then the language that every later text uses.
  auto config_file =
      read_state_file<Config>(data_dir / "config.json", read_config, kMaxConfigBytes);
  Config config = std::move(config_file.value).value_or(default_config());
  resolve_language(config.lang);

  // 6. The built-in scenes, named in the settled language, then the stored items.
  std::vector<Item> library = builtin_library(app);
  library.insert(library.end(), std::make_move_iterator(stored.begin()),
                 std::make_move_iterator(stored.end()));

  // 7-10. Displays, their statuses, and assignments that name a listed display.
  std::vector<MonitorInfo> monitors = build_monitor_list(app.shell);
  std::vector<MonitorStatus> statuses(monitors.size());
  drop_foreign_assignments(config, monitors.size());

  // 11. Displays with an assigned item.
  std::vector<unsigned> assigned;
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (assigned_item(config, library, i)) assigned.push_back(static_cast<unsigned>(i));
  }

  // 12. The one state.
  auto state = std::make_shared<AppState>();
  state->library = std::move(library);
  state->config = std::move(config);
  state->monitors = std::move(monitors);
  state->statuses = std::move(statuses);
  state->data_dir = data_dir;
  state->hold_library_file = library_file.held;
  state->hold_config_file = config_file.held;
  app.state = std::move(state);
  auto read_flag = [&](bool Config::*member) {
    auto lock = app.state->lock();
    return app.state->config.*member;
  };

  // 13-14. Notch, wallpaper windows.
  call_if(h.read_notch, app);
  if (h.open_wallpaper_window) {
    for (unsigned index : assigned) {
      if (auto s = h.open_wallpaper_window(app, index); !s) {
        log::error("No pude poner el fondo en la pantalla " + std::to_string(index) + ": " +
                   s.error());
      }
    }
  }

  // 15. The tray; its failure ends setup.
  if (h.build_tray) {
    if (auto s = h.build_tray(app); !s) return s;
  }

  // 16-20. The windows the settings call for.
  if (read_flag(&Config::isla)) open_or_report(app, h.create_isla_window, "Isla: ");
  if (app.tray_flag && app.shell.has_window("main")) (void)app.shell.hide("main");
  if (read_flag(&Config::dock)) open_or_report(app, h.open_dock_window, "Dock: ");
  call_if(h.dock_runtime_init, app);
  if (read_flag(&Config::controlCenter)) {
    open_or_report(app, h.open_control_window, "Centro de control: ");
  }
  call_if(h.start_control_watcher, app);
  if (read_flag(&Config::menuBar)) open_or_report(app, h.open_menubar_window, "Barra de menús: ");
  if (read_flag(&Config::clipHistory)) call_if(h.set_clip_history, app, true);

  // 21. The remaining watcher threads.
  call_if(h.start_menubar_watcher, app);
  call_if(h.start_dock_watcher, app);
  call_if(h.start_updater, app);
  call_if(h.start_widget_watcher, app);
  call_if(h.start_isla_threads, app);
  call_if(h.start_monitor, app);
  return ok();
}

}  // namespace tidemark::core
