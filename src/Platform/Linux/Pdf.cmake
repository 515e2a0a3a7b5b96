# PDF pages are rendered with poppler's C++ interface.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
target_link_libraries(${OSLAYER_TARGET} PRIVATE PkgConfig::POPPLER_CPP)
