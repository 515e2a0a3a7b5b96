# The benchmark starts the built program and, beside it, a bare SDL2 program
# that opens the same window and OpenGL context (AppStartBarePeer.cpp).
find_package(SDL2 REQUIRED)
add_executable(sorvane_bare_start ${CMAKE_SOURCE_DIR}/bench/AppStartBarePeer.cpp)
target_link_libraries(sorvane_bare_start PRIVATE SDL2::SDL2)
add_dependencies(${BENCH_TARGET} sorvane sorvane_bare_start)
