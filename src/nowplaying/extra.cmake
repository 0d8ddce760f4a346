# The now-playing adapter archive, built from src/nowplaying/adapter and embedded in the program.
set(np_adapter_dir ${CMAKE_SOURCE_DIR}/src/nowplaying/adapter)
set(np_adapter_cpp ${CMAKE_BINARY_DIR}/generated/nowplaying/adapter_archive.cpp)
file(GLOB np_adapter_srcs CONFIGURE_DEPENDS ${np_adapter_dir}/*)
add_custom_command(
  OUTPUT ${np_adapter_cpp}
  COMMAND ${CMAKE_COMMAND} -DSRC=${np_adapter_dir} -DSTAGE=${CMAKE_BINARY_DIR}/generated/nowplaying/stage
          -DOUT=${np_adapter_cpp} -P ${np_adapter_dir}/pack.cmake
  DEPENDS ${np_adapter_srcs}
  COMMENT "Packing the now-playing adapter"
  VERBATIM)
target_sources(${name} PRIVATE ${np_adapter_cpp})
