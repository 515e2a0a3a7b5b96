# Peers for the image codec tests: libpng decodes what the PNG reader and
# writer handle, zlib builds test files; the JPEG, LZW and XML peers are
# command-line tools and python.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE PNG::PNG ZLIB::ZLIB)
