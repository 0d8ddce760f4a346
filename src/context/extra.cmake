# The page table: every file under ui/ (except Markdown notes) brotli-compressed into a generated
# source compiled into this library. New or changed files under ui/ regenerate it.
add_executable(tm_pagegen ${CMAKE_SOURCE_DIR}/tools/pagegen.cpp)
target_compile_options(tm_pagegen PRIVATE ${TM_WARNINGS})
target_link_libraries(tm_pagegen PRIVATE PkgConfig::BROTLI)

file(GLOB_RECURSE TM_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
list(FILTER TM_PAGE_FILES EXCLUDE REGEX "\\.md$")
set(TM_PAGE_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/page_table_data.cpp)
add_custom_command(
  OUTPUT ${TM_PAGE_TABLE_CPP}
  COMMAND tm_pagegen ${CMAKE_SOURCE_DIR}/ui ${TM_PAGE_TABLE_CPP}
  DEPENDS tm_pagegen ${TM_PAGE_FILES}
  COMMENT "Compressing the pages into the page table"
  VERBATIM)
target_sources(${name} PRIVATE ${TM_PAGE_TABLE_CPP})
