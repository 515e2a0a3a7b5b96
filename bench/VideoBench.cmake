# ffmpeg (Debian) makes the streams, sends the RTP capture and decodes the
# same stream beside ours in its own process.
target_compile_definitions(${BENCH_TARGET} PRIVATE SORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
