# OpenSSL's libcrypto is the oracle of the crypto tests (never linked into src/).
find_package(OpenSSL REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE OpenSSL::Crypto)

# The self-tests must notice a broken primitive: this program builds the
# digests with one round constant of each flipped and expects every suite to
# report the code of its first check, and builds AES under wrappers that
# break one primitive at a time.
set(crypto_fault_sources
    ${CMAKE_SOURCE_DIR}/src/Network/CryptoCpu.cpp
    ${CMAKE_SOURCE_DIR}/src/Network/Md5.cpp
    ${CMAKE_SOURCE_DIR}/src/Network/Sha1.cpp
    ${CMAKE_SOURCE_DIR}/src/Network/Sha256.cpp
    ${CMAKE_SOURCE_DIR}/src/Network/Sha512.cpp
    ${CMAKE_SOURCE_DIR}/src/Network/HashDescriptor.cpp
    ${CMAKE_SOURCE_DIR}/src/Network/Hmac.cpp
    ${CMAKE_SOURCE_DIR}/src/Network/CryptoSelfTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/Network/CryptoFaultTest.cc
    ${CMAKE_SOURCE_DIR}/src/Network/AesSelfTest.cpp
    ${CMAKE_SOURCE_DIR}/src/Network/TlsSelfTestTranscripts.cpp
    ${CMAKE_SOURCE_DIR}/tests/Network/AesFaultTest.cc)
add_executable(crypto_fault_tests ${crypto_fault_sources})
target_include_directories(crypto_fault_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(crypto_fault_tests PRIVATE SORVANE_CRYPTO_FAULT_TEST)
target_compile_options(crypto_fault_tests PRIVATE -fexceptions)
target_link_libraries(crypto_fault_tests PRIVATE sorvane_foundation GTest::gtest GTest::gtest_main)
sorvane_discover_tests(crypto_fault_tests)

# The P-256 field arithmetic is private to its source; this program compiles
# that source in to check it directly.
add_executable(crypto_field_tests ${CMAKE_SOURCE_DIR}/tests/Network/P256FieldTest.cc
               ${CMAKE_SOURCE_DIR}/src/Network/BigNumber.cpp ${CMAKE_SOURCE_DIR}/src/Network/CryptoCpu.cpp)
target_include_directories(crypto_field_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(crypto_field_tests PRIVATE -fexceptions)
target_link_libraries(crypto_field_tests PRIVATE sorvane_oslayer sorvane_foundation GTest::gtest GTest::gtest_main)
sorvane_discover_tests(crypto_field_tests)
