/*
 * Asks two music players what they are playing by running AppleScript through osascript and
 * turning the printed text into a NowPlaying record. Each script returns its values in a fixed
 * order joined by ASCII character 31, and the parsers read them by index, so a script and its
 * parser must change together. The code keeps no state between calls.
 */
#include "nowplaying/applescript.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/text.h"

namespace tidemark::nowplaying {
namespace {

constexpr std::string_view kSpotifyScript =
    "tell application \"Spotify\"\n"
    "  set t to current track\n"
    "  set AppleScript's text item delimiters to (ASCII character 31)\n"
    "  return {player state as string, name of t, artist of t, player position as string, "
    "(duration of t) as string, artwork url of t} as text\n"
    "end tell";

// The empty text for a stopped player splits into one empty field, which the parser's size check
// turns into no result.
constexpr std::string_view kMusicScript =
    "tell application \"Music\"\n"
    "  if player state is stopped then return \"\"\n"
    "  set t to current track\n"
    "  set AppleScript's text item delimiters to (ASCII character 31)\n"
    "  return {player state as string, name of t, artist of t, player position as string, "
    "(duration of t) as string} as text\n"
    "end tell";

// Empty fields are kept so that the indexes stay aligned: two separators in a row give an empty
// field between them. The views point into `text`, which must outlive them.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t sep = text.find('\x1f', start);
    out.push_back(text.substr(start, sep == std::string_view::npos ? sep : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return out;
}

// Reads fields 0 to 3 unchecked, so the callers test the field count first.
NowPlaying base_record(const std::vector<std::string_view>& f, const char* app) {
  NowPlaying r;
  r.title = std::string(f[1]);
  r.artist = std::string(f[2]);
  r.app = app;
  r.playing = f[0] == "playing";
  r.position = std::floor(field_number(f[3]));
  return r;
}

}  // namespace

std::string_view spotify_script() {
  return kSpotifyScript;
}
std::string_view music_script() {
  return kMusicScript;
}

std::optional<std::string> run_osascript(std::string_view script) {
  auto r = core::run_process("osascript", {"-e", std::string(script)});
  if (!r || r->exit_code != 0) return std::nullopt;
  return core::trim_text(core::lossy_utf8(r->out));
}

bool app_running(std::string_view name) {
  auto r = core::run_process("pgrep", {"-x", std::string(name)});
  return r && r->exit_code == 0;
}

// Accepts a decimal comma: "12,5" becomes 12.5. The whole field must parse, so "1,234.5" turns
// into "1.234.5", leaves a rest and gives 0.
double field_number(std::string_view field) {
  std::string text(field);
  for (auto& c : text) {
    if (c == ',') c = '.';
  }
  double v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return 0;
  return v;
}

std::optional<NowPlaying> parse_spotify(std::string_view output) {
  auto f = split_fields(output);
  if (f.size() < 6 || f[1].empty()) return std::nullopt;
  NowPlaying r = base_record(f, "Spotify");
  // The field is divided by 1000 and rounded down, so "215400" is stored as 215.
  r.duration = std::floor(field_number(f[4]) / 1000);
  // Other text in the artwork field leaves `art` as it was, without rejecting the record.
  if (f[5].starts_with("http")) r.art = std::string(f[5]);
  return r;
}

// Needs five fields, as its script returns no artwork, and takes the duration without dividing it.
std::optional<NowPlaying> parse_music(std::string_view output) {
  auto f = split_fields(output);
  if (f.size() < 5 || f[1].empty()) return std::nullopt;
  NowPlaying r = base_record(f, "Apple Music");
  r.duration = std::floor(field_number(f[4]));
  return r;
}

std::optional<NowPlaying> spotify_now_playing() {
  auto out = run_osascript(kSpotifyScript);
  return out ? parse_spotify(*out) : std::nullopt;
}

std::optional<NowPlaying> music_now_playing() {
  auto out = run_osascript(kMusicScript);
  return out ? parse_music(*out) : std::nullopt;
}

}  // namespace tidemark::nowplaying
