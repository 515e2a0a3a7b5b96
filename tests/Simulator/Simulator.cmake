# The simulator tests talk to node-mavlink ground stations, and the program
# test runs the whole program on SDL's offscreen window.
include(${CMAKE_SOURCE_DIR}/tests/peers/NodePeers.cmake)
add_dependencies(${TEST_TARGET} sorvane_node_peers)
target_compile_definitions(${TEST_TARGET} PRIVATE SORVANE_NODE_PEERS_DIR="${NODE_PEERS_DIR}")
find_package(SDL2 REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE SDL2::SDL2)
