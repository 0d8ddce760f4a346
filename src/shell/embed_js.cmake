# Writes the page-side scripts into a C++ source as raw string literals (cmake -P).
# Inputs: JS_DIR (the script folder), OUT (the source to write).
set(delim "tmjs")
function(read_js var file)
  file(READ ${JS_DIR}/${file} text)
  string(FIND "${text}" ")${delim}\"" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw string delimiter")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
read_js(helpers helpers.js)
read_js(channel channel.js)
read_js(relay relay.js)
read_js(page page_interface.js)
read_js(dialog dialog.js)
read_js(updater updater.js)
file(WRITE ${OUT}.tmp "// Generated from src/shell/js by src/shell/embed_js.cmake; do not edit.
#include \"shell/page_scripts.h\"

namespace tidemark::shell {
namespace {
constexpr std::string_view kHelpers = R\"${delim}(${helpers})${delim}\";
constexpr std::string_view kChannel = R\"${delim}(${channel})${delim}\";
constexpr std::string_view kRelay = R\"${delim}(${relay})${delim}\";
constexpr std::string_view kPage = R\"${delim}(${page})${delim}\";
constexpr std::string_view kDialog = R\"${delim}(${dialog})${delim}\";
constexpr std::string_view kUpdater = R\"${delim}(${updater})${delim}\";
}  // namespace

std::string_view helpers_script() { return kHelpers; }
std::string_view channel_script() { return kChannel; }
std::string_view relay_script() { return kRelay; }
context::PageScripts global_page_scripts() { return {kPage, kDialog, kUpdater}; }

}  // namespace tidemark::shell
")
file(RENAME ${OUT}.tmp ${OUT})
