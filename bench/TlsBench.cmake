# OpenSSL's libssl is the client measured beside ours, over the same loopback
# server in the same run.
find_package(OpenSSL REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE OpenSSL::SSL OpenSSL::Crypto)
