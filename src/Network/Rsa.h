#pragma once
// RSA signature verification: RSASSA-PKCS1-v1_5 and RSASSA-PSS (RFC 8017)
// with SHA-256, SHA-384 or SHA-512, for moduli of 2048 to 4096 bits.
#include "Network/BigNumber.h"
#include "Network/SignatureHash.h"

enum { RsaMinBits = 2048, RsaMaxBits = 4096 };

struct RsaPublicKey {
  u32 modulusBytes;
  u64 exponent;
  MontgomeryModulus modulus;
};

enum RsaKeyResult : i32 { RsaKeyValid = 0, RsaKeyMalformed = 1, RsaKeyUnsupported = 2 };

// An RSAPublicKey structure (SEQUENCE of modulus and exponent) in DER.
// Unsupported: a modulus outside 2048..4096 bits, or an exponent that is even,
// below 3 or wider than 64 bits.
i32 parseRsaPublicKey(RsaPublicKey* key, const u8* der, i64 length);

// Each takes the message digest; true only for a signature that verifies.
// The signature must be exactly as long as the modulus.
bool verifyRsaPkcs1(const RsaPublicKey* key, u32 hash, const u8* digest, const u8* signature, i64 signatureLength);
// MGF1 uses the same hash; saltLength is the length the signer must have used.
bool verifyRsaPss(const RsaPublicKey* key, u32 hash, const u8* digest, u32 saltLength, const u8* signature,
                  i64 signatureLength);
