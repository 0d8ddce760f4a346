# Builds the adapter archive ("adapter.tar.gz": the script and the framework folder) from the
# sources next to this file and writes it, with the SHA-256 of the script, as a C++ source.
#   cmake -DSRC=<this folder> -DSTAGE=<scratch folder> -DOUT=<file.cpp> -P pack.cmake
file(REMOVE_RECURSE ${STAGE})
set(fw ${STAGE}/MediaRemoteAdapter.framework)
file(MAKE_DIRECTORY ${fw}/Versions/A/Resources ${fw}/Versions/A/_CodeSignature)
file(COPY ${SRC}/mediaremote-adapter.pl DESTINATION ${STAGE}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY ${SRC}/MediaRemoteAdapter DESTINATION ${fw}/Versions/A)
file(COPY ${SRC}/Info.plist DESTINATION ${fw}/Versions/A/Resources)
file(COPY ${SRC}/CodeResources DESTINATION ${fw}/Versions/A/_CodeSignature)
file(CREATE_LINK A ${fw}/Versions/Current SYMBOLIC)
file(CREATE_LINK Versions/Current/MediaRemoteAdapter ${fw}/MediaRemoteAdapter SYMBOLIC)
file(CREATE_LINK Versions/Current/Resources ${fw}/Resources SYMBOLIC)

set(archive ${STAGE}/../adapter.tar.gz)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar czf ${archive} --format=gnutar --mtime=2026-01-01
          mediaremote-adapter.pl MediaRemoteAdapter.framework
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "adapter archive: tar failed (${rc})")
endif()

file(SHA256 ${SRC}/mediaremote-adapter.pl script_sha)
file(READ ${archive} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp
"// Generated at build time from src/nowplaying/adapter; do not edit.
#include \"nowplaying/adapter_archive.h\"

namespace tidemark::nowplaying {
namespace {
const unsigned char kBytes[${size}] = {
${bytes}
};
}  // namespace

std::string_view adapter_archive() {
  return {reinterpret_cast<const char*>(kBytes), sizeof kBytes};
}

std::string_view adapter_script_sha256() { return \"${script_sha}\"; }

}  // namespace tidemark::nowplaying
")
file(RENAME ${OUT}.tmp ${OUT})
