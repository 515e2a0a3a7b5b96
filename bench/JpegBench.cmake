# libjpeg-turbo encodes the tiles and decodes them beside the JPEG reader.
find_package(JPEG REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE JPEG::JPEG)
