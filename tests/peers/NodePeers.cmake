# node-mavlink and the older mavlink-mappings, installed from the committed
# lock file into the build tree (node-peers/node_modules) for the drone-link
# tests and the framing benchmark; the scripts stay in tests/peers and find
# the packages through NODE_PATH.
set(NODE_PEERS_DIR ${CMAKE_BINARY_DIR}/node-peers)
include_guard(GLOBAL)
find_program(NPM_PROGRAM npm REQUIRED)
set(NODE_PEERS_STAMP ${NODE_PEERS_DIR}/node_modules/.package-lock.json)
add_custom_command(OUTPUT ${NODE_PEERS_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NODE_PEERS_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tests/peers/package.json
          ${CMAKE_SOURCE_DIR}/tests/peers/package-lock.json ${NODE_PEERS_DIR}
  COMMAND ${NPM_PROGRAM} ci --no-audit --no-fund --loglevel=error --prefix ${NODE_PEERS_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/peers/package.json ${CMAKE_SOURCE_DIR}/tests/peers/package-lock.json
  COMMENT "Installing the node-mavlink peers (npm ci)" VERBATIM)
add_custom_target(sorvane_node_peers DEPENDS ${NODE_PEERS_STAMP})
