# The page-side scripts under src/shell/js/ become string constants of this library.
set(TM_SHELL_JS
  ${CMAKE_SOURCE_DIR}/src/shell/js/helpers.js
  ${CMAKE_SOURCE_DIR}/src/shell/js/channel.js
  ${CMAKE_SOURCE_DIR}/src/shell/js/relay.js
  ${CMAKE_SOURCE_DIR}/src/shell/js/page_interface.js
  ${CMAKE_SOURCE_DIR}/src/shell/js/dialog.js
  ${CMAKE_SOURCE_DIR}/src/shell/js/updater.js)
set(TM_SHELL_JS_CPP ${CMAKE_BINARY_DIR}/generated/page_scripts_data.cpp)
add_custom_command(
  OUTPUT ${TM_SHELL_JS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${TM_SHELL_JS_CPP} -DJS_DIR=${CMAKE_SOURCE_DIR}/src/shell/js
          -P ${CMAKE_SOURCE_DIR}/src/shell/embed_js.cmake
  DEPENDS ${TM_SHELL_JS} ${CMAKE_SOURCE_DIR}/src/shell/embed_js.cmake
  COMMENT "Embedding the page-side scripts"
  VERBATIM)
target_sources(${name} PRIVATE ${TM_SHELL_JS_CPP})

# The bridge in real WebKitGTK windows: checks (tests/smoke/bridge_webkit.sh) and figures
# (bench/bridge.sh). Needs an X display when run.
add_executable(bridge_webkit ${CMAKE_SOURCE_DIR}/tests/smoke/bridge_webkit.cpp)
target_compile_options(bridge_webkit PRIVATE ${TM_WARNINGS})
target_link_libraries(bridge_webkit PRIVATE ${name} tm_platform_gtk)
target_link_libraries(${name} PUBLIC PkgConfig::SODIUM)
