# The desktop file chooser is reached over D-Bus (sd-bus of libsystemd).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(${OSLAYER_TARGET} PRIVATE PkgConfig::SYSTEMD)
