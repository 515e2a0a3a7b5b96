# node-mavlink writes the corpus and decodes it beside the inspector's field
# decoders.
include(${CMAKE_SOURCE_DIR}/tests/peers/NodePeers.cmake)
add_dependencies(${BENCH_TARGET} sorvane_node_peers)
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           SORVANE_NODE_PEERS_DIR="${NODE_PEERS_DIR}" SORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
