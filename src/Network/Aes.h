#pragma once
// AES (FIPS 197) with CBC (SP 800-38A) and GCM with 96-bit IVs (SP 800-38D).
// Uses AES-NI and PCLMULQDQ where the CPU has them, else a constant-time
// portable path without secret-indexed tables; both give the same results.
#include "Foundation/Types.h"

// roundCount is 0 in a zero-filled schedule ("no key yet"). roundKeys holds
// the key-schedule words w[0 .. 4 * (roundCount + 1) - 1], each as its four
// bytes in order; bytes after the last word are zero.
struct AesKeySchedule {
  u32 roundCount;
  u8 roundKeys[240];
};

// keyLength is 16, 24 or 32; any other length leaves a zero-filled schedule.
void expandAesKey(AesKeySchedule* schedule, i32 keyLength, const u8* key);

void aesEncryptBlock(u8 block[16], const AesKeySchedule* schedule);
void aesDecryptBlock(u8 block[16], const AesKeySchedule* schedule);

// Both CBC directions work on ceil(length / 16) whole blocks (a short last
// block is read and written in full, so callers pad or leave room) and accept
// the same buffer as input and output. Encryption leaves the last ciphertext
// block in `iv` and in `work` and returns `work`; decryption leaves `iv` as it was.
u8* aesCbcEncrypt(u8 work[16], const u8* input, u8* output, i64 length, u8 iv[16],
                  const AesKeySchedule* schedule);
void aesCbcDecrypt(const u8* input, u8* output, i64 length, const u8 iv[16],
                   const AesKeySchedule* schedule);

// GCM; input and output may be the same buffer. Returns the tag pointer.
u8* encryptAesGcm(u8 tag[16], const u8* input, u8* output, i64 length, const u8 iv[12],
                  const u8* additionalData, i64 additionalLength, const AesKeySchedule* schedule);
// Writes the whole plaintext, then returns 0 when the tag matches and 1 when it
// does not (the caller must then discard the output). The tag comparison takes
// the same time whatever the bytes. Runs inside the profiling region
// DecryptAesGcmRegion, which callers may open themselves to add to its time.
i32 decryptAesGcm(const u8* input, u8* output, i64 length, const u8 iv[12], const u8* additionalData,
                  i64 additionalLength, const AesKeySchedule* schedule, const u8 expectedTag[16]);

extern const char* const DecryptAesGcmRegion;

// X times H in GF(2^128) with the bit order of SP 800-38D; returns out.
u8* ghashMultiply(u8 out[16], const u8 x[16], const u8 h[16]);
