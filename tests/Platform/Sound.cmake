# The voice-clip tests encode with the authoring tool's encoder; the sound
# and PDF tests run sox and pdftoppm as peers.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tools/VoiceClipEncoder.cpp)
target_include_directories(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tools)
