#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Network/Aes.h"
#include "Network/CryptoCpu.h"
#include "Network/CryptoSelfTest.h"
#include "Network/Hash.h"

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

TEST(CryptoSelfTest, AesAndCurveTestsPassWithAndWithoutCpuExtensions) {
  for (u32 hardware = 0; hardware < 2; hardware++) {
    setCryptoHardwareAllowed(hardware);
    EXPECT_EQ(testAesCbc(), 0);
    EXPECT_EQ(testAesGcm(), 0);
    EXPECT_EQ(testEllipticCurves(), 0);
  }
  setCryptoHardwareAllowed(1);
}

// Eight threads released together make the process's first crypto calls:
// each must see the finished feature record and compute the same digest and
// tag. Run in a fresh process (the thread-safe death-test style re-runs the
// program), so no earlier test has detected the features yet.
static int firstCallsFromManyThreads() {
  std::atomic<int> waiting{8};
  std::atomic<int> wrong{0};
  CryptoCpuFeatures seen[8];
  u8 digests[8][32], tags[8][16];
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      waiting--;
      while (waiting.load() > 0) {
      }
      seen[t] = *cryptoCpuFeatures();
      u8 data[1000];
      for (int i = 0; i < 1000; i++) data[i] = (u8)(i * 7);
      sha256(digests[t], data, sizeof data);
      AesKeySchedule key;
      expandAesKey(&key, 16, data);
      u8 out[1000];
      encryptAesGcm(tags[t], data, out, sizeof data, data + 16, data, 13, &key);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 1; t < 8; t++) {
    if (memcmp(&seen[t], &seen[0], sizeof seen[0]) != 0) wrong++;
    if (memcmp(digests[t], digests[0], 32) != 0 || memcmp(tags[t], tags[0], 16) != 0) wrong++;
  }
  return wrong.load() == 0 ? 0 : 1;
}

TEST(CryptoCpu, FirstCallsFromManyThreadsAgree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(firstCallsFromManyThreads()), ::testing::ExitedWithCode(0), "");
}
