/*
 * Checks ECDSA signatures over P-256 and P-384 against a digest the caller has already computed.
 * verifyEcdsaRaw takes r and s as fixed-width bytes, verifyEcdsa takes them from a DER sequence;
 * both turn them into 64-bit limbs and meet in verifyScalars, which does the range checks, the key
 * decoding and the curve arithmetic. No state is kept between calls, and malformed input gives the
 * same false as a wrong signature.
 */
#include "Network/Ecdsa.h"

#include <string.h>

#include "Network/BigNumber.h"
#include "Network/DerReader.h"
#include "Network/P256.h"
#include "Network/P384.h"

// Accepts when the x coordinate of u1*G + u2*Q, reduced by the order n, equals r, with u1 = e/s
// and u2 = r/s modulo n. The arrays hold six limbs for P-384; P-256 uses the first four.
static bool verifyScalars(u32 curve, const u8* point, i64 pointLength, const u8* digest, i64 digestLength, const u64* r,
                          const u64* s) {
  u32 limbs = curve == EcdsaP256 ? 4 : 6;
  i64 size = 8 * limbs;
  const u64* order = curve == EcdsaP256 ? secp256r1Curve.n.limbs : P384Order;
  // Both must lie in 1..n-1: a zero s has no inverse.
  if (bigIsZero(r, limbs) || bigIsZero(s, limbs)) return false;
  if (bigCompare(r, order, limbs) >= 0 || bigCompare(s, order, limbs) >= 0) return false;

  EcPoint q256;
  P384Point q384;
  if (curve == EcdsaP256) {
    // Uncompressed form only: the byte 4, then x and y of 32 bytes each, 65 in all.
    if (pointLength != 65 || point[0] != 4) return false;
    q256.x = uint256FromBigEndian(point + 1);
    q256.y = uint256FromBigEndian(point + 33);
    if (!isPointOnCurve(&q256, &secp256r1Curve)) return false;
  } else if (!p384PointFromBytes(&q384, point, pointLength)) {
    return false;
  }

  // e: the leftmost bits of the digest, as many as the order has (both
  // orders are whole bytes), reduced once below the order.
  u64 e[6];
  // A 64-byte digest on P-256 gives its first 32 bytes; a 32-byte digest on P-384 is used whole.
  // One subtraction is enough, as both orders have their top bit set.
  bigFromBytes(e, limbs, digest, digestLength < size ? digestLength : size);
  if (bigCompare(e, order, limbs) >= 0) bigSubtract(e, e, order, limbs);

  MontgomeryModulus n;
  setupMontgomery(&n, order, limbs);
  u64 w[6], u1[6], u2[6], x[6];
  if (!modularInverse(w, s, &n)) return false;
  modularMultiply(u1, e, w, &n);
  modularMultiply(u2, r, w, &n);
  if (curve == EcdsaP256) {
    Uint256 a, b, sumX;
    memcpy(a.limbs, u1, 32);
    memcpy(b.limbs, u2, 32);
    // Unlike the bool helpers, the linear combinations report failure with a nonzero result.
    if (p256LinearCombination(&sumX, &a, &b, &q256)) return false;
    memcpy(x, sumX.limbs, 32);
  } else if (p384LinearCombination(x, u1, u2, &q384)) {
    return false;
  }
  // x < p < 2n, so one subtraction reduces it.
  if (bigCompare(x, order, limbs) >= 0) bigSubtract(x, x, order, limbs);
  return bigCompare(x, r, limbs) == 0;
}

bool verifyEcdsaRaw(u32 curve, const u8* point, i64 pointLength, const u8* digest, i64 digestLength, const u8* r,
                    const u8* s) {
  // Needed because verifyScalars treats every curve other than P-256 as P-384. r and s carry no
  // length, so the caller must supply 32 bytes each for P-256 and 48 for P-384.
  if (curve != EcdsaP256 && curve != EcdsaP384) return false;
  u32 limbs = curve == EcdsaP256 ? 4 : 6;
  u64 rValue[6], sValue[6];
  bigFromBytes(rValue, limbs, r, 8 * limbs);
  bigFromBytes(sValue, limbs, s, 8 * limbs);
  return verifyScalars(curve, point, pointLength, digest, digestLength, rValue, sValue);
}

bool verifyEcdsa(u32 curve, const u8* point, i64 pointLength, const u8* digest, i64 digestLength, const u8* signature,
                 i64 signatureLength) {
  if (curve != EcdsaP256 && curve != EcdsaP384) return false;
  u32 limbs = curve == EcdsaP256 ? 4 : 6;
  DerReader outer = derReaderOver(signature, signatureLength);
  DerElement sequence, rElement, sElement;
  if (!derReadTag(&outer, DerSequence, &sequence) || !derFinish(&outer)) return false;
  DerReader inner = derReaderInside(&sequence);
  if (!derReadTag(&inner, DerInteger, &rElement) || !derReadTag(&inner, DerInteger, &sElement) || !derFinish(&inner)) {
    return false;
  }
  const u8 *rBytes, *sBytes;
  i64 rLength, sLength;
  // DER integers vary in length: a 32-byte value with its top bit set takes a leading zero byte,
  // 33 in all.
  if (!derUnsignedInteger(&rElement, &rBytes, &rLength) || !derUnsignedInteger(&sElement, &sBytes, &sLength)) {
    return false;
  }
  u64 r[6], s[6];
  // These lengths come from the signature, so a value too large for the curve's limbs must be
  // refused here.
  if (!bigFromBytes(r, limbs, rBytes, rLength) || !bigFromBytes(s, limbs, sBytes, sLength)) return false;
  return verifyScalars(curve, point, pointLength, digest, digestLength, r, s);
}
