# The command table test links every subsystem's install, so it is its own executable, defined once
# all libraries and test targets exist.
function(tm_core_command_table_test)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/core/table/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_command_table ${srcs})
  target_compile_options(test_command_table PRIVATE ${TM_WARNINGS})
  target_include_directories(test_command_table PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_command_table PRIVATE ${TM_SUBSYSTEMS} tm_platform_fake GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_command_table DISCOVERY_TIMEOUT 60)
  if(TARGET tm_tests)
    add_dependencies(tm_tests test_command_table)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tm_core_command_table_test)

# The smoke tests' drag source: files dropped onto the program's windows as from a file manager.
add_executable(drag_files ${CMAKE_SOURCE_DIR}/tests/smoke/drag_files.cpp)
target_compile_options(drag_files PRIVATE ${TM_WARNINGS})
target_link_libraries(drag_files PRIVATE PkgConfig::GTK)
