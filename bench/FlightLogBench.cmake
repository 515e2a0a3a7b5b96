# The recorded stream comes from node-mavlink's fake vehicle (tests/peers); the
# python reader beside the index is tests/FlightLog/svlog3.py.
include(${CMAKE_SOURCE_DIR}/bench/NodePeer.cmake)
