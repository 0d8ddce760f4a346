#include "core/state.h"

#include "common/log.h"
#include "core/app.h"
#include "core/files.h"

namespace tidemark::core {

void to_json(json& out, const MonitorInfo& m) {
  out = json::object();
  out["index"] = m.index;
  out["name"] = m.name;
  out["x"] = m.x;
  out["y"] = m.y;
  out["w"] = m.w;
  out["h"] = m.h;
  out["scale"] = m.scale;
  out["primary"] = m.primary;
}

void to_json(json& out, const MonitorStatus& s) {
  out = json::object();
  out["playing"] = s.playing;
  out["reason"] = s.reason;
  out["visible"] = s.visible;
}

void to_json(json& out, const StateSnapshot& s) {
  out = json::object();
  out["library"] = items_to_json(s.library);
  out["config"] = s.config;
  out["monitors"] = s.monitors;
  out["statuses"] = s.statuses;
  out["platform"] = s.platform;
}

StateSnapshot state_snapshot(AppState& state) {
  StateSnapshot snap;
  {
    auto lock = state.lock();
    snap.library = state.library;
    snap.config = state.config;
    snap.monitors = state.monitors;
    snap.statuses = state.statuses;
  }
  return snap;
}

void save_state(const AppState& state) {
  // Each file is replaced whole; a failed write leaves the previous file and is not reported.
  if (state.hold_library_file) {
    log::debug("library.json not saved: the unreadable file is kept as it is");
  } else if (auto s = write_file_atomic(state.data_dir / "library.json",
                                        library_file_text(state.library));
             !s) {
    log::debug("library.json not saved: " + s.error());
  }
  if (state.hold_config_file) {
    log::debug("config.json not saved: the unreadable file is kept as it is");
    return;
  }
  // The commands refuse a change that would make config.json larger than the next start reads;
  // should one slip through, the file keeps its last readable contents.
  const std::string config = pretty_config(state.config);
  if (config.size() > kMaxConfigBytes) {
    log::error("config.json not saved: " + std::to_string(config.size()) + " bytes");
  } else if (auto s = write_file_atomic(state.data_dir / "config.json", config); !s) {
    log::debug("config.json not saved: " + s.error());
  }
}

void emit_config(App& app, const Config& config) {
  app.events.emit_all("farrow:config", json(config));
  // The watchers read the settings on every pass: a resting one looks at the new ones now.
  app.shell.activity().poke();
}

}  // namespace tidemark::core
