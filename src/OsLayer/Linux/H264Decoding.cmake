# H.264 pictures are decoded by libavcodec, which the layer opens when the
# first video comes (H264Decoding.cpp): only its headers are used here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORVANE_AVCODEC REQUIRED libavcodec libavutil)
target_include_directories(${OSLAYER_TARGET} PRIVATE ${SORVANE_AVCODEC_INCLUDE_DIRS})
target_link_libraries(${OSLAYER_TARGET} PRIVATE ${CMAKE_DL_LIBS})
