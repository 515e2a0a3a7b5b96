# OpenSSL's libcrypto runs beside our primitives in the same program.
find_package(OpenSSL REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE OpenSSL::Crypto)
