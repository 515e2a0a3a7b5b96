#pragma once
// Self-tests of the digests, HMAC, HKDF, AES and the elliptic curves against
// published vectors. Each returns 0 when every check passes, else the code of
// the first failing check (a code identifies a check only together with its
// test).
#include "Foundation/Types.h"

i32 md5TestSuite();
i32 sha1TestSuite();
i32 sha256TestSuite();
i32 sha384TestSuite();
i32 sha512TestSuite();

// AES-128 in CBC chaining (SP 800-38A F.2.1 and F.2.2).
i32 testAesCbc();
// AES-GCM: a protected TLS 1.3 record, GHASH, the first four test cases of
// McGrew and Viega's GCM paper, then one timed 20,000-byte decryption.
i32 testAesGcm();
// Known answers of X25519 (RFC 7748 section 6.1) and of ECDH on P-256
// (RFC 5903 section 8.1).
i32 testEllipticCurves();

// The vectors the tests hold, for the tests that check them against other
// implementations.
struct AesGcmVector {
  const u8* key;
  i32 keyLength;
  const u8* iv;  // 12 bytes
  const u8* plaintext;
  i64 length;
  const u8* additionalData;
  i64 additionalLength;
  const u8* ciphertext;
  const u8* tag;
};
struct AesSelfTestVectors {
  const u8* cbcKey;         // 16 bytes
  const u8* cbcIv;          // 16 bytes
  const u8* cbcPlaintext;   // 32 bytes
  const u8* cbcCiphertext;  // 32 bytes
  AesGcmVector tlsRecord;
  AesGcmVector gcmCases[4];
};
const AesSelfTestVectors* aesSelfTestVectors();

struct EccSelfTestVectors {
  // X25519, each 32 bytes little-endian.
  const u8* alicePrivate;
  const u8* alicePublic;
  const u8* bobPrivate;
  const u8* bobPublic;
  const u8* sharedSecret;
  // P-256, each 32 bytes big-endian: the two private scalars, their public
  // points and the shared x coordinate.
  const u8* initiatorPrivate;
  const u8* initiatorPublicX;
  const u8* initiatorPublicY;
  const u8* responderPrivate;
  const u8* responderPublicX;
  const u8* responderPublicY;
  const u8* sharedX;
};
const EccSelfTestVectors* eccSelfTestVectors();
