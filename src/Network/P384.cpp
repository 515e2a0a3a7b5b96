/*
 * Checks uncompressed P-384 points and computes the x coordinate of u1 G + u2 Q, the core of an
 * ECDSA verification. Callers hand over plain integers, which are converted to Montgomery form on
 * entry and back on exit; in between, each field operation takes values below p and returns one
 * below p. Curve arithmetic runs in Jacobian coordinates, so the sum needs a single field
 * inversion, at the very end. The combination does not check Q itself, so a point from outside
 * must first pass p384PointFromBytes.
 */
#include "Network/P384.h"

#include <string.h>

#include "Network/BigNumber.h"

// Field elements in Montgomery form (a R mod p, R = 2^384).
struct Fe384 {
  u64 v[6];
};

static const Fe384 P = {{0x00000000ffffffffULL, 0xffffffff00000000ULL, 0xfffffffffffffffeULL, 0xffffffffffffffffULL,
                         0xffffffffffffffffULL, 0xffffffffffffffffULL}};
static const u64 PInverse = 0x100000001ULL;  // -p^-1 mod 2^64
// R mod p, the Montgomery form of 1. It serves as Z for affine points and as the starting value of
// the power in fe384Invert.
static const Fe384 One = {{0xffffffff00000001ULL, 0x00000000ffffffffULL, 0x0000000000000001ULL, 0, 0, 0}};
// R^2 mod p: one Montgomery multiplication by it turns a into a R^2 / R = a R.
static const Fe384 RSquared = {{0xfffffffe00000001ULL, 0x0000000200000000ULL, 0xfffffffe00000000ULL,
                                0x0000000200000000ULL, 0x0000000000000001ULL, 0}};
// Unlike the constants above, b is a plain integer despite its type, and p384PointFromBytes
// converts it before use. The generator's coordinates are plain too and are converted in
// oddMultiples384.
static const Fe384 CurveB = {{0x2a85c8edd3ec2aefULL, 0xc656398d8a2ed19dULL, 0x0314088f5013875aULL,
                              0x181d9c6efe814112ULL, 0x988e056be3f82d19ULL, 0xb3312fa7e23ee7e4ULL}};
static const P384Point Generator = {{0x3a545e3872760ab7ULL, 0x5502f25dbf55296cULL, 0x59f741e082542a38ULL,
                                     0x6e1d3b628ba79b98ULL, 0x8eb1c71ef320ad74ULL, 0xaa87ca22be8b0537ULL},
                                    {0x7a431d7c90ea0e5fULL, 0x0a60b1ce1d7e819dULL, 0xe9da3113b5f0b8c0ULL,
                                     0xf8f41dbd289a147cULL, 0x5d9e98bf9292dc29ULL, 0x3617de4a96262c6fULL}};

const u64 P384Order[6] = {0xecec196accc52973ULL, 0x581a0db248b0a77aULL, 0xc7634d81f4372ddfULL,
                          0xffffffffffffffffULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL};

// r = t - p when t (with the word above it) is at least p, else t; the
// choice is made by a mask, so there is no branch the compiler could lay out
// badly inside the multiplication's hot loop.
static inline __attribute__((always_inline)) void fe384ReduceOnce(Fe384* r, const u64 t[6], u64 top) {
  // Needs a value below 2p, with top 0 or 1, since p is subtracted at most once. When top is 1 the
  // borrow is cancelled by that word, so d is the right result even though the loop borrowed.
  u64 d[6], borrow = 0;
#pragma GCC unroll 6
  for (int i = 0; i < 6; i++) {
    u128 x = (u128)t[i] - P.v[i] - borrow;
    d[i] = (u64)x;
    borrow = (u64)(x >> 64) & 1;
  }
  // t < p exactly when the subtraction borrowed past the top word.
  u64 keepT = 0 - (borrow & (top ^ 1));
#pragma GCC unroll 6
  for (int i = 0; i < 6; i++) r->v[i] = (t[i] & keepT) | (d[i] & ~keepT);
}

// Montgomery multiplication, one word of b at a time, with the loops fully
// unrolled so the eight-word accumulator stays in registers (as a loop over
// an array it went through memory, at three times the cost).
static inline __attribute__((always_inline)) void fe384Mul(Fe384* r, const Fe384* a, const Fe384* b) {
  // The result builds up in t and reaches r only in the final reduction, so r may be the same
  // object as a or b.
  u64 t[8] = {0};
#pragma GCC unroll 6
  for (int i = 0; i < 6; i++) {
    u64 carry = 0;
    u64 bi = b->v[i];
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++) {
      u128 s = (u128)a->v[j] * bi + t[j] + carry;
      t[j] = (u64)s;
      carry = (u64)(s >> 64);
    }
    u128 s = (u128)t[6] + carry;
    t[6] = (u64)s;
    t[7] = (u64)(s >> 64);
    // m is chosen so that adding m p clears the lowest word. The low word of p times PInverse is
    // 0xffffffff * 0x100000001 = 2^64 - 1, which is -1, so m * P.v[0] = -t[0] mod 2^64. The zero
    // word is then dropped by storing word j at j - 1, which divides by 2^64; six rounds divide by
    // R.
    u64 m = t[0] * PInverse;
    s = (u128)m * P.v[0] + t[0];
    carry = (u64)(s >> 64);
#pragma GCC unroll 6
    for (int j = 1; j < 6; j++) {
      s = (u128)m * P.v[j] + t[j] + carry;
      t[j - 1] = (u64)s;
      carry = (u64)(s >> 64);
    }
    s = (u128)t[6] + carry;
    t[5] = (u64)s;
    t[6] = t[7] + (u64)(s >> 64);
  }
  fe384ReduceOnce(r, t, t[6]);
}

static void fe384Square(Fe384* r, const Fe384* a) { fe384Mul(r, a, a); }

static inline void fe384Add(Fe384* r, const Fe384* a, const Fe384* b) {
  u64 t[6], carry = 0;
#pragma GCC unroll 6
  for (int i = 0; i < 6; i++) {
    u128 s = (u128)a->v[i] + b->v[i] + carry;
    t[i] = (u64)s;
    carry = (u64)(s >> 64);
  }
  // Both inputs are below p, so the sum is below 2p and one conditional subtraction is enough.
  fe384ReduceOnce(r, t, carry);
}

static inline void fe384Sub(Fe384* r, const Fe384* a, const Fe384* b) {
  u64 t[6], borrow = 0;
#pragma GCC unroll 6
  for (int i = 0; i < 6; i++) {
    u128 x = (u128)a->v[i] - b->v[i] - borrow;
    t[i] = (u64)x;
    borrow = (u64)(x >> 64) & 1;
  }
  // Add p back under a mask when the subtraction borrowed.
  u64 mask = 0 - borrow, carry = 0;
#pragma GCC unroll 6
  for (int i = 0; i < 6; i++) {
    u128 x = (u128)t[i] + (P.v[i] & mask) + carry;
    r->v[i] = (u64)x;
    carry = (u64)(x >> 64);
  }
}

// Correct only because values are kept fully reduced: zero has one representation, and p itself
// must not appear.
static bool fe384IsZero(const Fe384* a) { return bigIsZero(a->v, 6); }

static void fe384FromInteger(Fe384* r, const u64 a[6]) {
  Fe384 x;
  memcpy(x.v, a, sizeof x.v);
  fe384Mul(r, &x, &RSquared);
}

static void fe384ToInteger(u64 r[6], const Fe384* a) {
  Fe384 one = {{1, 0, 0, 0, 0, 0}}, x;
  // Multiplying by a plain 1, not by One, divides by R and so removes the Montgomery factor.
  fe384Mul(&x, a, &one);
  memcpy(r, x.v, sizeof x.v);
}

// a^(p - 2) by plain square-and-multiply (the exponent is public).
static void fe384Invert(Fe384* r, const Fe384* a) {
  u64 e[6];
  u64 two[6] = {2, 0, 0, 0, 0, 0};
  bigSubtract(e, P.v, two, 6);
  Fe384 acc = One;
  for (int bit = 383; bit >= 0; bit--) {
    fe384Square(&acc, &acc);
    if ((e[bit / 64] >> (bit % 64)) & 1) fe384Mul(&acc, &acc, a);
  }
  *r = acc;
}

bool p384PointFromBytes(P384Point* point, const u8* bytes, i64 length) {
  // 97 is the format byte plus two coordinates of 48 bytes. The length is tested first, so
  // bytes[0] is not read from an empty input. After a false return the point may already be partly
  // or wholly written and must not be used.
  if (length != 97 || bytes[0] != 4) return false;
  if (!bigFromBytes(point->x, 6, bytes + 1, 48) || !bigFromBytes(point->y, 6, bytes + 49, 48)) return false;
  if (bigCompare(point->x, P.v, 6) >= 0 || bigCompare(point->y, P.v, 6) >= 0) return false;
  // y^2 = x^3 - 3x + b
  Fe384 x, y, y2, x3, t;
  fe384FromInteger(&x, point->x);
  fe384FromInteger(&y, point->y);
  fe384Square(&y2, &y);
  fe384Square(&x3, &x);
  fe384Mul(&x3, &x3, &x);
  fe384Add(&t, &x, &x);
  fe384Add(&t, &t, &x);
  fe384Sub(&x3, &x3, &t);
  Fe384 b;
  fe384FromInteger(&b, CurveB.v);
  fe384Add(&x3, &x3, &b);
  // Comparing bytes is valid because both sides are fully reduced, so equal field elements have
  // equal limbs.
  return memcmp(x3.v, y2.v, sizeof x3.v) == 0;
}

// Jacobian (X : Y : Z), x = X/Z^2, y = Y/Z^3; Z = 0 is infinity.
struct Jacobian384 {
  Fe384 x, y, z;
};

// Doubling for a = -3; infinity stays infinity.
static void point384Double(Jacobian384* out, const Jacobian384* p) {
  // Results go through locals because p384LinearCombination doubles the accumulator in place.
  Fe384 delta, gamma, beta, alpha, t0, t1, x3, y3, z3;
  fe384Square(&delta, &p->z);
  fe384Square(&gamma, &p->y);
  fe384Mul(&beta, &p->x, &gamma);
  // With a = -3 the slope numerator 3X^2 + aZ^4 factors into 3(X - Z^2)(X + Z^2), which is what
  // alpha holds after the next steps.
  fe384Sub(&t0, &p->x, &delta);
  fe384Add(&t1, &p->x, &delta);
  fe384Mul(&alpha, &t0, &t1);
  fe384Add(&t0, &alpha, &alpha);
  fe384Add(&alpha, &t0, &alpha);
  // (Y + Z)^2 - Y^2 - Z^2 = 2YZ, which is zero when Z is zero; that is how infinity is preserved.
  fe384Add(&z3, &p->y, &p->z);
  fe384Square(&z3, &z3);
  fe384Sub(&z3, &z3, &gamma);
  fe384Sub(&z3, &z3, &delta);
  // From here beta holds 4XY^2; twice that is subtracted from alpha^2 to give x3.
  fe384Add(&beta, &beta, &beta);
  fe384Add(&beta, &beta, &beta);
  fe384Square(&x3, &alpha);
  fe384Add(&t0, &beta, &beta);
  fe384Sub(&x3, &x3, &t0);
  fe384Sub(&t0, &beta, &x3);
  fe384Mul(&y3, &alpha, &t0);
  fe384Square(&t1, &gamma);
  fe384Add(&t1, &t1, &t1);
  fe384Add(&t1, &t1, &t1);
  fe384Add(&t1, &t1, &t1);
  fe384Sub(&y3, &y3, &t1);
  out->x = x3;
  out->y = y3;
  out->z = z3;
}

// Adds any two points, special cases included. out may be p, as it is when adding into the
// accumulator.
static void point384Add(Jacobian384* out, const Jacobian384* p, const Jacobian384* q) {
  if (fe384IsZero(&p->z)) {
    *out = *q;
    return;
  }
  if (fe384IsZero(&q->z)) {
    *out = *p;
    return;
  }
  Fe384 z1z1, z2z2, u1, u2, s1, s2, h, r, t0;
  fe384Square(&z1z1, &p->z);
  fe384Square(&z2z2, &q->z);
  // Both points are brought to the common denominator: u1 and u2 are the x coordinates scaled by
  // Z1^2 Z2^2, s1 and s2 the y coordinates scaled by Z1^3 Z2^3.
  fe384Mul(&u1, &p->x, &z2z2);
  fe384Mul(&u2, &q->x, &z1z1);
  fe384Mul(&t0, &q->z, &z2z2);
  fe384Mul(&s1, &p->y, &t0);
  fe384Mul(&t0, &p->z, &z1z1);
  fe384Mul(&s2, &q->y, &t0);
  fe384Sub(&h, &u2, &u1);
  fe384Sub(&r, &s2, &s1);
  // Equal x means the same point or opposite points. The general formula multiplies z3 by h and
  // would give infinity for both, so equal points must go to the doubling.
  if (fe384IsZero(&h)) {
    if (fe384IsZero(&r)) {
      point384Double(out, p);
    } else {
      out->x = One;
      out->y = One;
      memset(&out->z, 0, sizeof out->z);
    }
    return;
  }
  Fe384 hh, hhh, v, x3, y3, z3;
  fe384Square(&hh, &h);
  fe384Mul(&hhh, &h, &hh);
  fe384Mul(&v, &u1, &hh);
  fe384Square(&x3, &r);
  fe384Sub(&x3, &x3, &hhh);
  fe384Add(&t0, &v, &v);
  fe384Sub(&x3, &x3, &t0);
  fe384Sub(&t0, &v, &x3);
  fe384Mul(&y3, &r, &t0);
  fe384Mul(&t0, &s1, &hhh);
  fe384Sub(&y3, &y3, &t0);
  fe384Mul(&z3, &p->z, &q->z);
  fe384Mul(&z3, &z3, &h);
  out->x = x3;
  out->y = y3;
  out->z = z3;
}

// Width 5 gives 8 entries, the odd multiples 1P, 3P, up to 15P.
enum { P384WnafWidth = 5, P384WnafTableSize = 1 << (P384WnafWidth - 2) };

static void oddMultiples384(Jacobian384 table[P384WnafTableSize], const P384Point* p) {
  fe384FromInteger(&table[0].x, p->x);
  fe384FromInteger(&table[0].y, p->y);
  table[0].z = One;
  Jacobian384 twice;
  point384Double(&twice, &table[0]);
  // Entry i is (2i + 1)P, each one 2P above the entry before.
  for (int i = 1; i < P384WnafTableSize; i++) point384Add(&table[i], &table[i - 1], &twice);
}

static void addWnafDigit384(Jacobian384* acc, const Jacobian384 table[P384WnafTableSize], i8 digit) {
  if (digit == 0) return;
  // Digits must be odd and at most 15 in size. For -7 the index is 7 / 2 = 3, the entry for 7P,
  // whose y is then negated.
  Jacobian384 term = table[(digit < 0 ? -digit : digit) / 2];
  if (digit < 0) {
    Fe384 zero = {{0, 0, 0, 0, 0, 0}};
    fe384Sub(&term.y, &zero, &term.y);
  }
  point384Add(acc, acc, &term);
}

i32 p384LinearCombination(u64 x[6], const u64 u1[6], const u64 u2[6], const P384Point* q) {
  Jacobian384 gTable[P384WnafTableSize], qTable[P384WnafTableSize];
  oddMultiples384(gTable, &Generator);
  oddMultiples384(qTable, q);
  i8 d1[390], d2[390];
  i32 n1 = computeWnaf(d1, u1, 6, P384WnafWidth);
  i32 n2 = computeWnaf(d2, u2, 6, P384WnafWidth);
  Jacobian384 acc;
  acc.x = One;
  acc.y = One;
  memset(&acc.z, 0, sizeof acc.z);
  // Both scalars share one chain of doublings, from the highest digit down. The recodings can
  // differ in length, so each digit is read only below its own count.
  for (i32 i = (n1 > n2 ? n1 : n2) - 1; i >= 0; i--) {
    point384Double(&acc, &acc);
    if (i < n1) addWnafDigit384(&acc, gTable, d1[i]);
    if (i < n2) addWnafDigit384(&acc, qTable, d2[i]);
  }
  // Tested before inverting, since the inverse of zero would come out as zero. x is left unwritten
  // here.
  if (fe384IsZero(&acc.z)) return 1;
  Fe384 zInverse, zInverse2, affineX;
  fe384Invert(&zInverse, &acc.z);
  fe384Square(&zInverse2, &zInverse);
  fe384Mul(&affineX, &acc.x, &zInverse2);
  // The result is reduced modulo p, which is larger than P384Order, so it can still be at or above
  // the order.
  fe384ToInteger(x, &affineX);
  return 0;
}
