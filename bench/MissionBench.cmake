# The terrain is written by the mission tests' script.
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           SORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
