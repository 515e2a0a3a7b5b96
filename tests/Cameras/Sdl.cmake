find_package(SDL2 REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE SDL2::SDL2)
