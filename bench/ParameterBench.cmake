# The parameter server is node-mavlink's (tests/peers/parameter-vehicle.js).
include(${CMAKE_SOURCE_DIR}/bench/NodePeer.cmake)
