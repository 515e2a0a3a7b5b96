# The fake vehicle that feeds the link is node-mavlink's (tests/peers).
include(${CMAKE_SOURCE_DIR}/bench/NodePeer.cmake)
