// What plays in Spotify or Music, asked through AppleScript (the source when the adapter is not
// usable), and whether an application runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nowplaying/record.h"

namespace tidemark::nowplaying {

// osascript -e SCRIPT: its output as UTF-8 (invalid sequences replaced), trimmed; none when it
// cannot start or fails.
std::optional<std::string> run_osascript(std::string_view script);

// pgrep -x NAME succeeded.
bool app_running(std::string_view name);

// A field's number: "," read as ".", a decimal number, anything else 0.
double field_number(std::string_view field);

// The answers of the Spotify and Music scripts (fields separated by character 31).
std::optional<NowPlaying> parse_spotify(std::string_view output);
std::optional<NowPlaying> parse_music(std::string_view output);

std::optional<NowPlaying> spotify_now_playing();
std::optional<NowPlaying> music_now_playing();

// The scripts themselves.
std::string_view spotify_script();
std::string_view music_script();

}  // namespace tidemark::nowplaying
