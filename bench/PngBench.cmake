# libpng decodes the same tiles beside the PNG reader.
find_package(PNG REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE PNG::PNG)
