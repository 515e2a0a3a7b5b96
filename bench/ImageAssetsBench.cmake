# The loader sits in the renderer; libpng and libjpeg-turbo decode the same
# embedded files beside it.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE sorvane_renderer PNG::PNG JPEG::JPEG)
