# RFCOMM channels are found with the service discovery session of libbluetooth.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORVANE_BLUEZ REQUIRED IMPORTED_TARGET bluez)
target_link_libraries(${OSLAYER_TARGET} PUBLIC PkgConfig::SORVANE_BLUEZ)
