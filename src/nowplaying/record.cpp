/*
 * Builds the now-playing record from the adapter's payload and turns records into JSON.
 * record_from_adapter reads loosely typed fields through number_of and text_of, which treat a
 * missing or mistyped field as absent, then works out the current position, the application name
 * and the art. Without a title there is no record. Converted art is cached in the adapter state,
 * which is why that state is passed as changeable and its lock must be held.
 */
#include "nowplaying/record.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/text.h"

namespace tidemark::nowplaying {
namespace {

// Matched by the whole identifier, so the order is free and several identifiers may share one
// name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kAppNames{{
    {"io.mpv", "mpv"},
    {"com.apple.TV", "Apple TV"},
    {"com.apple.Music", "Apple Music"},
    {"com.apple.Safari", "Safari"},
    {"org.videolan.vlc", "VLC"},
    {"com.amazon.music", "Amazon Music"},
    {"com.google.Chrome", "Chrome"},
    {"com.brave.Browser", "Brave"},
    {"com.tidal.desktop", "TIDAL"},
    {"com.spotify.client", "Spotify"},
    {"com.apple.podcasts", "Podcasts"},
    {"org.mozilla.firefox", "Firefox"},
    {"com.microsoft.edgemac", "Edge"},
    {"com.soundcloud.desktop", "SoundCloud"},
    {"com.operasoftware.Opera", "Opera"},
    {"com.google.Chrome.canary", "Chrome"},
    {"com.deezer.deezer-desktop", "Deezer"},
    {"company.thebrowser.Browser", "Arc"},
    {"com.apple.QuickTimePlayerX", "QuickTime"},
    {"com.apple.WebKit.WebContent", "Safari"},
}};

std::optional<double> number_of(const json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::string text_of(const json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return {};
  return core::trim_text(it->get_ref<const std::string&>());
}

// The first character of `text` by the full Unicode upper-case mapping, the rest unchanged.
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const char* start = text.data();
  // GLib returns null when no further character starts before the end, so a one-character text is
  // taken whole. The upper-case form can be longer than the original, as with "ß" and "SS", hence
  // the separate string.
  const char* next = g_utf8_find_next_char(start, start + text.size());
  size_t len = next ? static_cast<size_t>(next - start) : text.size();
  gchar* up = g_utf8_strup(start, static_cast<gssize>(len));
  std::string out(up);
  g_free(up);
  out.append(text.substr(len));
  return out;
}

}  // namespace

json serialize_now_playing(const std::optional<NowPlaying>& record) {
  if (!record) return nullptr;
  json j = json::object();
  j["title"] = record->title;
  j["artist"] = record->artist;
  j["app"] = record->app;
  j["playing"] = record->playing;
  j["position"] = record->position;
  j["duration"] = record->duration;
  j["art"] = record->art ? json(*record->art) : json(nullptr);
  return j;
}

std::string app_name_for(std::string_view id) {
  for (const auto& [bundle, name] : kAppNames) {
    if (bundle == id) return std::string(name);
  }
  // "com.example.player" becomes "Player"; an identifier without a dot is used whole. Invalid
  // UTF-8 is replaced first because the GLib calls in upper_first need valid text.
  size_t dot = id.rfind('.');
  std::string_view last = dot == std::string_view::npos ? id : id.substr(dot + 1);
  return upper_first(core::lossy_utf8(last));
}

std::optional<NowPlaying> record_from_adapter(MediaAdapterState& state, double now,
                                              const ArtConverter& convert) {
  const json& p = state.payload;
  NowPlaying r;
  r.title = text_of(p, "title");
  if (r.title.empty()) return std::nullopt;
  auto playing = p.find("playing");
  r.playing = playing != p.end() && playing->is_boolean() && playing->get<bool>();
  double duration = number_of(p, "durationMicros").value_or(0) / 1'000'000.0;
  double position = number_of(p, "elapsedTimeMicros").value_or(0) / 1'000'000.0;
  if (r.playing) {
    // The payload tells where playback stood at its timestamp, so the time since is added: 10 s
    // elapsed, stamped 5 s ago at rate 1, gives 15 s. Paused media keeps its stored position.
    if (auto ts = number_of(p, "timestampEpochMicros")) {
      double rate = number_of(p, "playbackRate").value_or(0);
      // Written as a negation so that a rate that is not a number also becomes 1, along with zero
      // and negative rates.
      if (!(rate > 0)) rate = 1;
      // A timestamp ahead of the clock counts as no time passed, not as a step back.
      position += rate * std::max(now - *ts / 1'000'000.0, 0.0);
    }
  }
  // Stops the estimate at the end of the track; a duration of 0 means unknown and must not pull
  // the position to 0.
  if (duration > 0) position = std::min(position, duration);
  r.artist = text_of(p, "artist");
  std::string id = text_of(p, "parentApplicationBundleIdentifier");
  if (id.empty()) id = text_of(p, "bundleIdentifier");
  r.app = app_name_for(id);
  // Whole seconds keep small timing differences from making two records unequal.
  r.position = std::floor(std::max(position, 0.0));
  r.duration = std::floor(duration);
  // Numbers the adapter cannot mean (infinite, not a number) count as none.
  if (!std::isfinite(r.position)) r.position = 0;
  if (!std::isfinite(r.duration)) r.duration = 0;

  auto art = p.find("artworkData");
  const std::string* artwork =
      art != p.end() && art->is_string() ? &art->get_ref<const std::string&>() : nullptr;
  // The length stands in for the image data, which would be costly to keep and compare every
  // second. New art of the same length under the same title and artist therefore keeps the earlier
  // picture.
  std::string key = r.title + "|" + r.artist + "|" + std::to_string(artwork ? artwork->size() : 0);
  if (key != state.art_key) {
    // A failed conversion is cached as none too, so bad art is not decoded again on each tick.
    state.art = artwork && convert ? convert(*artwork) : std::nullopt;
    state.art_key = std::move(key);
  }
  r.art = state.art;
  return r;
}

}  // namespace tidemark::nowplaying
