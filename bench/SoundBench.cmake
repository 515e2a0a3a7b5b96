# zlib's inflate of the same samples is measured beside the voice-clip decoder.
find_package(ZLIB REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
