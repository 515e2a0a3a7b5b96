# A benchmark beside a node-mavlink peer (tests/peers): the packages the
# build installs, the test support that starts the peer, and its JSON reader
# (tests/Network/CryptoTestSupport.h), which reports with exceptions.
include(${CMAKE_SOURCE_DIR}/tests/peers/NodePeers.cmake)
add_dependencies(${BENCH_TARGET} sorvane_node_peers)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(${BENCH_TARGET} PRIVATE -fexceptions)
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           SORVANE_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                           SORVANE_NODE_PEERS_DIR="${NODE_PEERS_DIR}")
