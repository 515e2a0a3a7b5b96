#pragma once
// The NIST curve P-384 (secp384r1) for ECDSA verification: public points and
// scalars only, so everything here is variable-time arithmetic.
#include "Foundation/Types.h"

struct P384Point {
  u64 x[6];  // affine coordinates as integers, least significant limb first
  u64 y[6];
};

extern const u64 P384Order[6];

// An uncompressed point (04, X, Y as 48 big-endian bytes each); false unless
// both coordinates are below the field prime and the point is on the curve.
bool p384PointFromBytes(P384Point* point, const u8* bytes, i64 length);
// The x coordinate of u1 G + u2 Q (u1, u2 below the order, Q on the curve);
// 1 when the sum is the point at infinity.
i32 p384LinearCombination(u64 x[6], const u64 u1[6], const u64 u2[6], const P384Point* q);
