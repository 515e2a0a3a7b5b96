target_link_libraries(${BENCH_TARGET} PRIVATE sorvane_renderer)
