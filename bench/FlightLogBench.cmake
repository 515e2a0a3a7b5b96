# The recorded stream comes from node-mavlink's fake vehicle (tests/peers); the
# python reader beside the index is tests/FlightLog/svlog3.py.
include(${CMAKE_SOURCE_DIR}/bench/NodePeer.cmake)
# The one-hour log is kept in the build folder between runs.
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
