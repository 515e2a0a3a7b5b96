// Built only into crypto_fault_tests (see Crypto.cmake), against digests with
// a flipped round constant; the .cc suffix keeps it out of network_tests.
#include <gtest/gtest.h>

#include "Network/CryptoCpu.h"
#include "Network/CryptoSelfTest.h"

TEST(CryptoFault, EverySuiteReportsItsFirstCheck) {
  for (u32 hardware = 0; hardware < 2; hardware++) {
    setCryptoHardwareAllowed(hardware);
    EXPECT_EQ(md5TestSuite(), 366);
    EXPECT_EQ(sha1TestSuite(), 343);
    EXPECT_EQ(sha256TestSuite(), 357);
    EXPECT_EQ(sha384TestSuite(), 398);
    EXPECT_EQ(sha512TestSuite(), 412);
  }
}
