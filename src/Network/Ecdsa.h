#pragma once
// ECDSA signature verification (FIPS 186-4, SEC 1) on P-256 and P-384 with
// the signature in its DER form (SEQUENCE of INTEGER r and INTEGER s).
#include "Foundation/Types.h"

enum EcdsaCurve : u32 { EcdsaP256 = 256, EcdsaP384 = 384 };

// point: the uncompressed public point (04, X, Y); digest: the message hash
// of any length (its leftmost bits are used, as the standard says). True only
// when the point is valid, the DER is strict and the signature verifies.
bool verifyEcdsa(u32 curve, const u8* point, i64 pointLength, const u8* digest, i64 digestLength, const u8* signature,
                 i64 signatureLength);
// The same with r and s given as fixed-width big-endian numbers (32 or 48
// bytes each).
bool verifyEcdsaRaw(u32 curve, const u8* point, i64 pointLength, const u8* digest, i64 digestLength, const u8* r,
                    const u8* s);
