// The page-side scripts embedded into the program (sources in src/shell/js/).
#pragma once

#include <string_view>

#include "context/generated_context.h"

namespace tidemark::shell {

// The pure helpers and the shell's start-up script; the bridge wraps both in one closure per
// page load, with that load's configuration.
std::string_view helpers_script();
std::string_view channel_script();
// The relay between the page's channel and the message handler, for the program's own script
// world; the bridge wraps it in a closure with its configuration.
std::string_view relay_script();

// The three global page scripts, in order: the page interface, the dialog part, the updater part.
context::PageScripts global_page_scripts();

}  // namespace tidemark::shell
