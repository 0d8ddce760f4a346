# The Island smoke test's reader of the page's text through the accessibility bus (AT-SPI, which
# GTK's development packages bring along).
pkg_check_modules(ATSPI IMPORTED_TARGET atspi-2 gobject-2.0)
if(ATSPI_FOUND)
  add_executable(isla_page_text ${CMAKE_SOURCE_DIR}/tests/isla/smoke/page_text.cpp)
  target_compile_options(isla_page_text PRIVATE ${TM_WARNINGS})
  target_link_libraries(isla_page_text PRIVATE PkgConfig::ATSPI)
endif()
