# node-mavlink's splitter and parser are measured beside our framer, on the
# same stream, which node-mavlink writes.
include(${CMAKE_SOURCE_DIR}/tests/peers/NodePeers.cmake)
add_dependencies(${BENCH_TARGET} sorvane_node_peers)
target_link_libraries(${BENCH_TARGET} PRIVATE sorvane_drone)
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           SORVANE_NODE_PEERS_DIR="${NODE_PEERS_DIR}" SORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
