# The interface and the screens sit above the layers every benchmark links.
target_link_libraries(${BENCH_TARGET} PRIVATE sorvane_app)
