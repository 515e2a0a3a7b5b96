# zlib's inflate and libxml2's parser are measured beside ours.
find_package(ZLIB REQUIRED)
find_package(LibXml2 REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB LibXml2::LibXml2)
