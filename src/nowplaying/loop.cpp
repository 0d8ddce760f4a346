/*
 * Makes one pass per tick: it finds out what plays, sends the record if needed, then looks at the
 * power source. The record comes from the adapter's shared state under its lock, or from the
 * AppleScript fallback when no adapter is usable. What was last sent and last read is kept in the
 * members without a lock of their own, so ticks must not overlap. With the Island off or its
 * window absent, neither music nor power is handled.
 */
#include "nowplaying/loop.h"

#include <string>
#include <utility>

#include "common/log.h"
#include "core/language.h"
#include "core/process.h"
#include "nowplaying/applescript.h"

namespace tidemark::nowplaying {
namespace {

std::string fill(const char* text, unsigned pct) {
  std::string out = text;
  auto at = out.find("{pct}");
  if (at != std::string::npos) out.replace(at, 5, std::to_string(pct));
  return out;
}

core::IslaAlert charging_alert(unsigned pct) {
  return {"plug", core::L("Charging", "Cargando", "En charge"),
          fill(core::L("{pct} % battery", "{pct} % de batería", "{pct} % de batterie"), pct), 3500};
}

core::IslaAlert unplugged_alert(unsigned pct) {
  return {"battery", core::L("Unplugged", "Sin cargador", "Débranché"),
          fill(core::L("{pct} % · wallpapers pause to save power",
                       "{pct} % · los fondos se pausan para ahorrar",
                       "{pct} % · les fonds se mettent en pause pour économiser"),
               pct),
          3500};
}

core::IslaAlert low_alert(unsigned pct) {
  return {"battery-low", core::L("Low battery", "Batería baja", "Batterie faible"),
          fill(core::L("{pct} % left", "Queda {pct} %", "Il reste {pct} %"), pct), 6000};
}

}  // namespace

void NowPlayingLoop::tick() {
  if (!deps_.isla_on()) {
    // Nothing is followed meanwhile, so the record last sent goes stale: the first tick back on
    // sends what plays then, equal or not, to an Island page that stayed open through it (one
    // that was handed files while the setting was off).
    was_off_ = true;
    return;
  }
  // Returns without touching was_off_, so the forced send waits until there is a window to receive
  // it.
  if (!deps_.isla_window()) return;
  std::optional<NowPlaying> current;
  if (auto adapter = deps_.usable_adapter()) {
    // Held while the record is built, including any artwork conversion, because that updates the
    // cached art in the shared state; released before sending.
    std::lock_guard lock(adapter->shared->mutex);
    current = record_from_adapter(adapter->shared->state, deps_.wall_now(), deps_.convert);
  } else {
    current = from_applescript();
  }
  send_if_changed(current, std::exchange(was_off_, false));
  power();
}

// Asks the players on even ticks and estimates on odd ones: a track at 30 seconds is shown at 31
// on the next tick, then replaced by a fresh answer. A playing Spotify comes first, then a playing
// Music, then a paused Spotify, then whatever Music said.
std::optional<NowPlaying> NowPlayingLoop::from_applescript() {
  uint32_t t = tick_++;
  if (t % 2 != 0) {
    if (fallback_ && fallback_->playing) fallback_->position += 1;
    return fallback_;
  }
  if (!core::program_found("osascript")) {
    // Nothing can be asked of the players, so nothing plays: no need to look for them either.
    fallback_.reset();
    return fallback_;
  }
  std::optional<NowPlaying> sp;
  if (app_running("Spotify")) sp = spotify_now_playing();
  if (sp && sp->playing) {
    fallback_ = sp;
  } else {
    std::optional<NowPlaying> mu;
    if (app_running("Music")) mu = music_now_playing();
    if (mu && mu->playing) {
      fallback_ = mu;
    } else if (sp) {
      fallback_ = sp;
    } else {
      fallback_ = mu;
    }
  }
  return fallback_;
}

void NowPlayingLoop::send_if_changed(const std::optional<NowPlaying>& current, bool force) {
  if (current == previous_) {
    // The exchange comes first so that a forced send also uses up a pending resend request.
    if (!deps_.resend->exchange(false) && !force) return;
  }
  json payload = serialize_now_playing(current);
  if (log::debug_enabled()) {
    // Shortens the art in a copy for the log; the payload that is sent keeps it whole.
    json shown = payload;
    if (shown.is_object() && shown["art"].is_string()) {
      auto art = shown["art"].get<std::string>();
      shown["art"] = art.substr(0, 30) + "... (" + std::to_string(art.size()) + " bytes)";
    }
    log::debug("[nowplaying] " + shown.dump());
  }
  deps_.events->emit_to("isla", "isla:media", payload);
  // Set before the broadcast, so a window that answers it by calling media_now gets this record.
  deps_.slot->set(current);
  deps_.events->emit_all("farrow:media", payload);
  // Updated last: if sending throws, a changed record still differs on the next tick and is tried
  // again.
  previous_ = current;
}

void NowPlayingLoop::power() {
  auto reading = deps_.battery();
  int state = static_cast<int>(reading.state);
  uint8_t pct = reading.percent;
  // Alerts need two known readings in a row, so the first tick raises none. Starting on battery at
  // 15 % shows the low alert on the second tick.
  if (state < 2 && power_prev_ < 2) {
    bool low = false;
    if (state != power_prev_) {
      if (state == 1) {
        deps_.alert(charging_alert(pct));
        low_shown_ = false;
      } else {
        deps_.alert(unplugged_alert(pct));
        // Unplugging at 20 % or less raises both alerts in the same tick.
        low = pct < 21 && !low_shown_;
      }
    } else {
      low = state == 0 && pct < 21 && !low_shown_;
    }
    if (low) {
      deps_.alert(low_alert(pct));
      // Keeps the low alert from repeating every second; plugging in, seen above, arms it again.
      low_shown_ = true;
    }
  }
  bool send = false;
  if (state != 2) {
    if (power_prev_ == 2) {
      send = true;
    } else {
      send = state != power_prev_ || pct != pct_prev_ || deps_.resend->load();
    }
  }
  if (send) {
    json payload = json::object();
    payload["ac"] = state == 1;
    payload["pct"] = pct;
    deps_.events->emit_to("isla", "isla:power", payload);
  }
  power_prev_ = state;
  pct_prev_ = pct;
}

}  // namespace tidemark::nowplaying
