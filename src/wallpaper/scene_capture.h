// Pictures of the built-in scenes for the settings window's grid. Each scene is drawn in a window
// that is never on screen and has a web process of its own: three of the scenes draw with WebGL,
// which loads the software GL renderer (tens of megabytes) into the process that runs them, and a
// process of its own gives all of it back when the picture is taken and the window closed.
#pragma once

#include <chrono>

#include "core/app.h"

namespace tidemark::wallpaper {

// The label of the window a scene is drawn in; one capture runs at a time.
inline constexpr const char* kCaptureLabel = "capture";

// "capture_scene" {id}: draws the built-in scene `id` and answers its picture as a JPEG data URL,
// or an error saying why there is none: none came within `limit`, the scene drew none, or what
// came is no JPEG or too large; the capture also ends when the page that asked is gone.
// "scene_captured" {picture} is the capture page's answer, taken from that window only.
void install_scene_capture(core::App& app,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(6000));

}  // namespace tidemark::wallpaper
