# The bound RC channels arrive from a node-mavlink fake vehicle.
include(${CMAKE_SOURCE_DIR}/tests/peers/NodePeers.cmake)
add_dependencies(${TEST_TARGET} sorvane_node_peers)
target_compile_definitions(${TEST_TARGET} PRIVATE SORVANE_NODE_PEERS_DIR="${NODE_PEERS_DIR}")
