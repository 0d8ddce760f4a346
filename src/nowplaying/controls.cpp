/*
 * Carries out the media buttons and opens the music applications. media_control sends a numbered
 * command through the adapter when one is usable; otherwise it picks a running player and tells it
 * what to do through osascript. The two paths do not mix: a failed adapter send is reported, not
 * retried by script. open_music tries the installed application first and then its web player.
 */
#include "nowplaying/controls.h"

#include <optional>

#include "core/language.h"
#include "core/run_capture.h"
#include "nowplaying/applescript.h"
#include "nowplaying/spawn.h"

namespace tidemark::nowplaying {
namespace {

constexpr const char* kUnknownAction = "acción desconocida";
constexpr const char* kUnknownApp = "app desconocida";
constexpr const char* kAppleWebPlayer = "https://music.apple.com";
constexpr const char* kSpotifyWebPlayer = "https://open.spotify.com";

std::string failure_text() {
  return core::L("Couldn't control the music", "No se pudo controlar la música",
                 "Impossible de contrôler la musique");
}

std::optional<int> command_number(const std::string& action) {
  if (action == "next") return 4;
  if (action == "prev") return 5;
  if (action == "toggle") return 2;
  return std::nullopt;
}

std::optional<const char*> script_command(const std::string& action) {
  if (action == "next") return "next track";
  if (action == "prev") return "previous track";
  if (action == "toggle") return "playpause";
  return std::nullopt;
}

// Spotify when it plays (or cannot say and Music does not run), else Music when it runs, else
// Spotify when it runs; none when neither does.
std::optional<const char*> choose_player() {
  bool spotify = app_running("Spotify");
  if (spotify) {
    auto sp = spotify_now_playing();
    if (sp && sp->playing) return "Spotify";
    if (!sp && !app_running("Music")) return "Spotify";
  }
  // A running Music wins over a Spotify that is paused, even if Music is paused too, because its
  // state is not asked here.
  if (app_running("Music")) return "Music";
  if (spotify) return "Spotify";
  return std::nullopt;
}

}  // namespace

Result<json> media_control(MediaAdapterService& service, const std::string& action) {
  if (auto adapter = service.usable()) {
    auto n = command_number(action);
    if (!n) return fail(kUnknownAction);
    if (!adapter->send(*n)) return fail(failure_text());
    return json(nullptr);
  }
  auto player = choose_player();
  if (!player) return fail(core::L("Nothing is playing", "No hay nada sonando", "Rien en lecture"));
  // The action is checked after the player on this path, so an unknown action with no player
  // running reports that nothing is playing.
  auto command = script_command(action);
  if (!command) return fail(kUnknownAction);
  // Both inserted parts come from fixed strings in this code; the caller's action text never
  // reaches the script.
  std::string script = std::string("tell application \"") + *player + "\" to " + *command;
  if (!run_osascript(script)) return fail(failure_text());
  return json(nullptr);
}

Result<json> open_music(const std::string& app) {
  const char* name = nullptr;
  const char* web = nullptr;
  if (app == "apple") {
    name = "Music";
    web = kAppleWebPlayer;
  } else if (app == "spotify") {
    name = "Spotify";
    web = kSpotifyWebPlayer;
  } else {
    return fail(kUnknownApp);
  }
  // Waits for the exit status because "open" itself starts fine even when the application is
  // missing, and reports that with a non-zero status.
  auto opened = run_and_wait("open", {"-a", name}, core::Streams::Inherit);
  if (opened && *opened == 0) return json(nullptr);
  auto started = core::start_detached("open", {web}, core::Streams::Inherit);
  if (!started) return fail(started.error());
  return json(nullptr);
}

}  // namespace tidemark::nowplaying
