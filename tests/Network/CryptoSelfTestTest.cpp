#include <gtest/gtest.h>

#include "Network/CryptoCpu.h"
#include "Network/CryptoSelfTest.h"

TEST(CryptoSelfTest, EverySuitePassesWithAndWithoutCpuExtensions) {
  for (u32 hardware = 0; hardware < 2; hardware++) {
    setCryptoHardwareAllowed(hardware);
    EXPECT_EQ(md5TestSuite(), 0);
    EXPECT_EQ(sha1TestSuite(), 0);
    EXPECT_EQ(sha256TestSuite(), 0);
    EXPECT_EQ(sha384TestSuite(), 0);
    EXPECT_EQ(sha512TestSuite(), 0);
  }
}
