#pragma once
// 256-bit integer arithmetic and the NIST curve P-256 (secp256r1).
//
// The integer operations (add256 to extendedEuclideanAlgorithm) and the affine
// point operations are plain, variable-time arithmetic, used on public values.
// scalePoint on P-256 runs a fixed sequence of operations in projective
// coordinates with complete addition formulas and a constant-time window
// lookup, so a private scalar leaks neither through branches nor memory access.
#include "Foundation/Types.h"

// Four u64 limbs, least significant first (on this little-endian machine the
// same memory is eight u32 digits, least significant first). Signed values
// are two's complement in the same layout.
struct Uint256 {
  u64 limbs[4];
};

struct Uint512 {
  u64 limbs[8];
};

struct EcPoint {
  Uint256 x;
  Uint256 y;
};

// Precomputation of Knuth's algorithm D for a 256-bit divisor.
struct DivisorInfo {
  u32 zero;       // 1 when the divisor is 0
  u32 topDigit;   // index of the most significant nonzero u32 digit
  u32 shift;      // left shift that brings that digit's top bit to bit 31
  u32 digits[8];  // the shifted divisor
};

// y^2 = x^3 + ax + b over the prime field of p; G of order n.
struct EcCurve {
  Uint256 p;
  DivisorInfo pDivisor;
  Uint256 a;
  Uint256 b;
  EcPoint g;
  Uint256 n;
};

extern const EcCurve secp256r1Curve;

// out = a + b mod 2^256; returns the carry.
u32 add256(Uint256* out, const Uint256* a, const Uint256* b);
// out = a - b mod 2^256; returns 1 when a >= b (no borrow), 0 when it borrowed.
u32 sub256(Uint256* out, const Uint256* a, const Uint256* b);
void multiply256(Uint512* out, const Uint256* a, const Uint256* b);
void makeDivisorInfo(DivisorInfo* info, const Uint256* divisor);
// Quotient (16 digits) and remainder (in the low 8 of 18 digits) of a 512-bit
// numerator. A zero divisor gives zero quotient and remainder.
void divide512(u32 quotient[16], u32 remainder[18], const Uint512* numerator, const DivisorInfo* divisor);
// gcd(a, m) and a signed x with a x = gcd (mod m); `work` receives the last
// coefficient of the run.
void extendedEuclideanAlgorithm(Uint256* gcd, Uint256* x, Uint256* work, const Uint256* a, const Uint256* m);

// Affine point operations: 0 on success, 1 when the result would be the point
// at infinity.
i32 addDifferentPoints(EcPoint* out, const EcPoint* p, const EcPoint* q, const EcCurve* curve);
i32 doublePoint(EcPoint* out, const EcPoint* p, const EcCurve* curve);
// 1 when both coordinates are below p and y^2 = x^3 + ax + b (mod p).
i32 isPointOnCurve(const EcPoint* p, const EcCurve* curve);
// out = scalar x P (scalar as eight u32 digits, least significant first);
// 1 when the product is the point at infinity (scalar a multiple of the order).
// P must lie on the curve.
i32 scalePoint(EcPoint* out, const u32 scalar[8], const EcPoint* p, const EcCurve* curve);
// The textbook right-to-left double-and-add over affine points, for any curve
// (variable time; scalePoint uses it for curves other than P-256).
i32 scalePointAffine(EcPoint* out, const u32 scalar[8], const EcPoint* p, const EcCurve* curve);
// A random scalar from the system's generator, 1 <= value < n, as 32 bytes
// (the eight digits of scalePoint). Returns 0, or 1 when the generator failed.
i32 generateRandomNumber(u8 out[32], const EcCurve* curve);

// ECDH on P-256: checks that the peer's point lies on the curve, multiplies it
// by the private scalar and writes x as 32 big-endian bytes. Returns 0, or 1
// when the peer point is refused or the shared secret would be zero.
i32 p256SharedSecret(u8 out[32], const u32 privateKey[8], const EcPoint* peer);

// The x coordinate of u1 G + u2 Q, for ECDSA verification; 1 when the sum is
// the point at infinity. Variable time: public values only. Q must lie on
// the curve; u1 and u2 below the order.
i32 p256LinearCombination(Uint256* x, const Uint256* u1, const Uint256* u2, const EcPoint* q);

// Big-endian 32-byte encodings as they appear on the wire.
Uint256 uint256FromBigEndian(const u8 bytes[32]);
void uint256ToBigEndian(u8 bytes[32], const Uint256* value);
