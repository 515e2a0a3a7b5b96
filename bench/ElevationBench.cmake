# libgdal reads the same files beside the elevation readers and lookups, zlib
# inflates the BIL entry; the files are made by the map tests' scripts.
find_package(GDAL CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
target_sources(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/bench/ElevationGdalPeer.cpp)
target_link_libraries(${BENCH_TARGET} PRIVATE GDAL::GDAL ZLIB::ZLIB)
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           SORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
