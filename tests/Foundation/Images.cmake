# Peers for the image codec tests: libpng decodes what the PNG reader and
# writer handle; the JPEG, LZW and XML peers are command-line tools and python.
find_package(PNG REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE PNG::PNG)
