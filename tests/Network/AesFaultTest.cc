// Built only into crypto_fault_tests (see Crypto.cmake): the AES source is
// compiled in under other names, and the names the self-tests call are
// wrappers that each break one primitive on request. Every fault must be
// reported with the code of the check that catches it first.
#include <gtest/gtest.h>

#include <cstring>

#define aesEncryptBlock faultlessAesEncryptBlock
#define aesCbcDecrypt faultlessAesCbcDecrypt
#define encryptAesGcm faultlessEncryptAesGcm
#define decryptAesGcm faultlessDecryptAesGcm
#define ghashMultiply faultlessGhashMultiply
#include "Network/Aes.cpp"
#undef aesEncryptBlock
#undef aesCbcDecrypt
#undef encryptAesGcm
#undef decryptAesGcm
#undef ghashMultiply

#include "Network/CryptoCpu.h"
#include "Network/CryptoSelfTest.h"

namespace {

enum AesFault {
  NoAesFault,
  BlockCipherErrs,
  CbcIgnoresIv,
  GcmRejectsEveryTag,
  GhashOrderMatters,
  GcmIgnoresAdditionalData,
};
AesFault activeFault = NoAesFault;

}  // namespace

void aesEncryptBlock(u8 block[16], const AesKeySchedule* schedule) {
  faultlessAesEncryptBlock(block, schedule);
  if (activeFault == BlockCipherErrs) block[3] ^= 0x10;
}

void aesCbcDecrypt(const u8* input, u8* output, i64 length, const u8 iv[16], const AesKeySchedule* schedule) {
  const u8 zero[16] = {};
  faultlessAesCbcDecrypt(input, output, length, activeFault == CbcIgnoresIv ? zero : iv, schedule);
}

u8* encryptAesGcm(u8 tag[16], const u8* input, u8* output, i64 length, const u8 iv[12], const u8* additionalData,
                  i64 additionalLength, const AesKeySchedule* schedule) {
  if (activeFault == GcmIgnoresAdditionalData) additionalData = nullptr, additionalLength = 0;
  return faultlessEncryptAesGcm(tag, input, output, length, iv, additionalData, additionalLength, schedule);
}

i32 decryptAesGcm(const u8* input, u8* output, i64 length, const u8 iv[12], const u8* additionalData,
                  i64 additionalLength, const AesKeySchedule* schedule, const u8 expectedTag[16]) {
  i32 verdict = faultlessDecryptAesGcm(input, output, length, iv, additionalData, additionalLength, schedule,
                                       expectedTag);
  return activeFault == GcmRejectsEveryTag ? 1 : verdict;
}

// The faulted product folds the first operand's last byte in once more.
u8* ghashMultiply(u8 out[16], const u8 x[16], const u8 h[16]) {
  faultlessGhashMultiply(out, x, h);
  if (activeFault == GhashOrderMatters) out[0] ^= x[15];
  return out;
}

TEST(AesFault, EachBrokenPrimitiveIsReportedByItsFirstCheck) {
  struct Case {
    AesFault fault;
    i32 cbc, gcm;
  } cases[] = {
      {NoAesFault, 0, 0},
      {BlockCipherErrs, 174, 405},
      {CbcIgnoresIv, 184, 0},
      {GcmRejectsEveryTag, 0, 363},
      {GhashOrderMatters, 0, 385},
      {GcmIgnoresAdditionalData, 0, 518},
  };
  for (u32 hardware = 0; hardware < 2; hardware++) {
    setCryptoHardwareAllowed(hardware);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "fault " << c.fault << " hardware " << hardware);
      activeFault = c.fault;
      EXPECT_EQ(testAesCbc(), c.cbc);
      EXPECT_EQ(testAesGcm(), c.gcm);
    }
  }
  activeFault = NoAesFault;
}
