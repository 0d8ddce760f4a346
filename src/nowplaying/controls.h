// The Island's media buttons and its Spotify / Apple Music buttons.
#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"
#include "nowplaying/adapter.h"

namespace tidemark::nowplaying {

// "prev", "toggle" or "next" for whatever plays: through the adapter when it is usable, else
// through AppleScript to Spotify or Music.
Result<json> media_control(MediaAdapterService& adapter, const std::string& action);

// Opens Spotify ("spotify") or Music ("apple"), or its web player when it is not installed.
Result<json> open_music(const std::string& app);

}  // namespace tidemark::nowplaying
