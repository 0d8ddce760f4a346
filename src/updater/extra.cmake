# The updater's tests serve updates from a small HTTPS server of their own, which needs OpenSSL.
# test_updater is defined after this file is read, so the link is added once the folder is done.
find_package(OpenSSL REQUIRED)
function(tm_updater_link_test_deps)
  if(TARGET test_updater)
    target_link_libraries(test_updater PRIVATE OpenSSL::SSL OpenSSL::Crypto)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tm_updater_link_test_deps)

# Benchmarks of the updater's local work (signature checks, unpacking), when Google Benchmark is
# installed.
if(benchmark_FOUND)
  add_executable(bench_updater ${CMAKE_SOURCE_DIR}/bench/updater/updater_bench.cpp)
  target_compile_options(bench_updater PRIVATE ${TM_WARNINGS})
  target_link_libraries(bench_updater PRIVATE ${name} benchmark::benchmark)
endif()
