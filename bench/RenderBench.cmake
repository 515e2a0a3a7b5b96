# The renderer is above the layers every benchmark links; the frame with the
# driver reuses the tests' wiring of the renderer to the platform's assets.
target_link_libraries(${BENCH_TARGET} PRIVATE sorvane_renderer)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/SourceCommon/Renderer)
