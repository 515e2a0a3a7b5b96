# zlib's inflate of the same recommended set is measured beside the validation.
find_package(ZLIB REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
