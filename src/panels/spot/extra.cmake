#Unicode lower - casing of names and queries comes from GLib.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib - 2.0)
    target_link_libraries(${name} PUBLIC PkgConfig::GLIB)
