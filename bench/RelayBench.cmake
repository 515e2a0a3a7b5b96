# OpenSSL libcrypto does the same sealed format beside ours.
find_package(OpenSSL REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE sorvane_relay OpenSSL::Crypto)
