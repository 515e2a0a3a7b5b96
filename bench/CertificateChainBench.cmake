# OpenSSL verifies the same chains in the same run.
find_package(OpenSSL REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE OpenSSL::Crypto)
