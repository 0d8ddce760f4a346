// The now-playing record: what plays, built from the adapter's payload or from the AppleScript
// sources, and its JSON form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "nowplaying/adapter.h"

namespace tidemark::nowplaying {

struct NowPlaying {
  std::string title;   // never empty
  std::string artist;  // may be empty
  std::string app;     // display name of the playing application
  bool playing = false;
  double position = 0;             // whole seconds
  double duration = 0;             // whole seconds, 0 when unknown
  std::optional<std::string> art;  // data URL, web address or none
  bool operator==(const NowPlaying&) const = default;
};

// {"title","artist","app","playing","position","duration","art"} in that order, or null.
json serialize_now_playing(const std::optional<NowPlaying>& record);

// The display name of an application from its bundle identifier: the known table, else the last
// dot-separated part with its first character in upper case.
std::string app_name_for(std::string_view bundle_id);

// Turns base64 cover data into a JPEG data URL; none when it cannot.
using ArtConverter = std::function<std::optional<std::string>(std::string_view base64)>;

// The record from the adapter's state at wall-clock time `now` (seconds since the epoch). The
// artwork is converted only when its key (title, artist, length of the data) changed; the result
// is kept in the state for the next call. Caller holds the state's lock.
std::optional<NowPlaying> record_from_adapter(MediaAdapterState& state, double now,
                                              const ArtConverter& convert);

}  // namespace tidemark::nowplaying
