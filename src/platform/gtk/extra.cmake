# The native video layer of the wallpaper windows plays through GStreamer.
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0)
target_link_libraries(${name} PUBLIC PkgConfig::GST)
