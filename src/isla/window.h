// The Island window: creating, placing, styling and closing it, and the style event.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "core/app.h"

namespace tidemark::isla {

// Creates, places, styles and shows the window; nothing when it exists. Any thread (the shell work
// runs on the main thread).
Status create_isla_window(core::App& app);
// Gives the window its size and its place at the top centre of the primary display.
Status place_isla(core::App& app);
// Destroys the window if it exists. The window counts as open afterwards only if it still exists.
Status close_isla_window(core::App& app);
// Places the window again and sends "isla:style" with the current shape.
void emit_isla_style(core::App& app);
// Sends "isla:files" with the paths to the Island page.
Status emit_isla_files(core::App& app, const std::vector<std::string>& paths);

// Marks the window open or closed for other threads (the Island's own create and close do this).
void set_isla_window_open(bool open);

}  // namespace tidemark::isla
