# zlib deflates the streams of the hand-made PDFs of the GeoPDF tests.
find_package(ZLIB REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
