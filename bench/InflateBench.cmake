# zlib's inflate is measured beside ours.
find_package(ZLIB REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
