# H.264 pictures are decoded by libavcodec.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORVANE_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_link_libraries(${OSLAYER_TARGET} PRIVATE PkgConfig::SORVANE_AVCODEC)
