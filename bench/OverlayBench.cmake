# The GeoPDFs and the KML with holes that GDAL's tools make are kept in the
# build folder (bench/BenchFiles.h).
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
