# The recorded stream comes from node-mavlink's fake vehicle (tests/peers); the
# python reader beside the index is tests/FlightLog/svlog3.py.
include(${CMAKE_SOURCE_DIR}/tests/peers/NodePeers.cmake)
add_dependencies(${BENCH_TARGET} sorvane_node_peers)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The peer's JSON reader (tests/Network/CryptoTestSupport.h) reports with exceptions.
target_compile_options(${BENCH_TARGET} PRIVATE -fexceptions)
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           SORVANE_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                           SORVANE_NODE_PEERS_DIR="${NODE_PEERS_DIR}")
