// The page side of the native video players (platform::Video): a page that has them keeps a
// transparent stand-in element per video and mirrors its state through messages of the shell's
// own (no program command is involved):
//   page → shell  {"secret":S,"kind":"video","op":"open","id":N,"path":P,"state":{...}}
//                 {"secret":S,"kind":"video","op":"set","id":N,"state":{...},"fadeMs":F}
//                 {"secret":S,"kind":"video","op":"close","id":N}
//   shell → page  {"kind":"video","id":N,"event":"ready"|"failed"}
// "state" may hold "fit" (a CSS object-fit value), "muted", "volume" (0..1), "playing" and
// "opacity" (0..1, reached over "fadeMs" milliseconds with the CSS ease curve). Only files inside
// the asset scope (the data folder) are played. Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "common/json.h"
#include "platform/shell.h"

namespace tidemark::shell {

class VideoRouter {
 public:
  VideoRouter(platform::Shell& shell, std::filesystem::path scope);
  ~VideoRouter();
  VideoRouter(const VideoRouter&) = delete;
  VideoRouter& operator=(const VideoRouter&) = delete;

  // Whether pages of `label` get native players.
  bool available(const std::string& label) const;
  // One "video" message of the current page of `label` (its secret already checked).
  void handle(const std::string& label, const json& message);
  // The page of `label` was replaced or its window closed: its players go.
  void page_gone(const std::string& label);

 private:
  void tell(const std::string& label, uint64_t id, const char* event);

  platform::Shell& shell_;
  std::filesystem::path scope_;
};

// Reads the "state" object of a video message (unknown keys and mistyped values are skipped).
platform::VideoChange read_video_change(const json& state, const json& fade_ms);

}  // namespace tidemark::shell
