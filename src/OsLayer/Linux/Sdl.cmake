# The window, input, clipboard and web links use SDL2; the Bluetooth device
# list comes from BlueZ over D-Bus (sd-bus of libsystemd).
find_package(SDL2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORVANE_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(${OSLAYER_TARGET} PUBLIC SDL2::SDL2 PkgConfig::SORVANE_SYSTEMD)
