/*
 * Computes X25519 by a Montgomery ladder over field elements of five limbs. x25519 clamps the
 * scalar, loads u, runs one combined doubling and addition per scalar bit, and divides x by z at
 * the end through fe25519Invert. Additions leave their limbs uncarried, while subtractions and
 * products carry theirs, which keeps every product within 128 bits. Secret bits steer masks and
 * never a branch or an index.
 */
#include "Network/X25519.h"

#include <string.h>

#include "Network/ConstantTime.h"
#include "Network/HashCommon.h"
#include "Foundation/Profiler.h"

const u8 X25519BasePoint[32] = {9};

// Field elements mod p = 2^255 - 19 as five 51-bit limbs, least significant
// first; limbs may run a few bits over 51 between carries.
struct Fe25519 {
  u64 v[5];
};

static const u64 Mask51 = (1ULL << 51) - 1;

// Limb i starts at bit 51 * i. Limb 1 therefore takes the top 13 bits of w0 and the low 38 of w1,
// and limb 2 starts at bit 102, which is bit 38 of w1.
static inline void fe25519Load(Fe25519* r, const u8 s[32]) {
  u64 w0 = loadU64Le(s), w1 = loadU64Le(s + 8), w2 = loadU64Le(s + 16), w3 = loadU64Le(s + 24);
  r->v[0] = w0 & Mask51;
  r->v[1] = ((w0 >> 51) | (w1 << 13)) & Mask51;
  r->v[2] = ((w1 >> 38) | (w2 << 26)) & Mask51;
  r->v[3] = ((w2 >> 25) | (w3 << 39)) & Mask51;
  r->v[4] = (w3 >> 12) & Mask51;  // drops bit 255
}

static inline void fe25519Carry(Fe25519* r) {
  u64 c;
  c = r->v[0] >> 51, r->v[0] &= Mask51, r->v[1] += c;
  c = r->v[1] >> 51, r->v[1] &= Mask51, r->v[2] += c;
  c = r->v[2] >> 51, r->v[2] &= Mask51, r->v[3] += c;
  c = r->v[3] >> 51, r->v[3] &= Mask51, r->v[4] += c;
  // A carry out of limb 4 is worth 2^255, which equals 19 mod p, so it comes back into limb 0
  // times 19. The last carry then brings limb 0 below 2^51 again; limb 1 may stay slightly above.
  c = r->v[4] >> 51, r->v[4] &= Mask51, r->v[0] += 19 * c;
  c = r->v[0] >> 51, r->v[0] &= Mask51, r->v[1] += c;
}

// Canonical bytes: reduce fully below p, without branches.
static inline void fe25519Store(u8 s[32], const Fe25519* a) {
  Fe25519 t = *a;
  // Three full carry rounds leave every limb below 2^51 (value below 2^255).
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 4; i++) {
      t.v[i + 1] += t.v[i] >> 51;
      t.v[i] &= Mask51;
    }
    u64 top = t.v[4] >> 51;
    t.v[4] &= Mask51;
    t.v[0] += 19 * top;
  }
  // q = 1 exactly when t >= p, found by carrying t + 19 through the limbs.
  u64 q = (t.v[0] + 19) >> 51;
  q = (t.v[1] + q) >> 51;
  q = (t.v[2] + q) >> 51;
  q = (t.v[3] + q) >> 51;
  q = (t.v[4] + q) >> 51;
  // Adding 19 and dropping bit 255 subtracts p when q is 1. For t = p the sum is 2^255, so q is 1
  // and the stored value is 0.
  t.v[0] += 19 * q;
  u64 c;
  c = t.v[0] >> 51, t.v[0] &= Mask51, t.v[1] += c;
  c = t.v[1] >> 51, t.v[1] &= Mask51, t.v[2] += c;
  c = t.v[2] >> 51, t.v[2] &= Mask51, t.v[3] += c;
  c = t.v[3] >> 51, t.v[3] &= Mask51, t.v[4] += c;
  t.v[4] &= Mask51;
  storeLe64(s, t.v[0] | (t.v[1] << 51));
  storeLe64(s + 8, (t.v[1] >> 13) | (t.v[2] << 38));
  storeLe64(s + 16, (t.v[2] >> 26) | (t.v[3] << 25));
  storeLe64(s + 24, (t.v[3] >> 39) | (t.v[4] << 12));
}

// Does not carry: the sum of two carried elements stays near 2^52 per limb, which fe25519Mul and
// fe25519Sub can take.
static inline void fe25519Add(Fe25519* r, const Fe25519* a, const Fe25519* b) {
  for (int i = 0; i < 5; i++) r->v[i] = a->v[i] + b->v[i];
}

// a - b + 4p keeps every limb positive for inputs below 2^53 per limb.
static inline void fe25519Sub(Fe25519* r, const Fe25519* a, const Fe25519* b) {
  // 4p spread over the limbs: 4 * (2^51 - 19) = 2^53 - 76 here and 4 * (2^51 - 1) = 2^53 - 4 in
  // the other four.
  r->v[0] = a->v[0] + 0x1fffffffffffb4ULL - b->v[0];
  for (int i = 1; i < 5; i++) r->v[i] = a->v[i] + 0x1ffffffffffffcULL - b->v[i];
  fe25519Carry(r);
}

// Schoolbook product in which terms of weight 2^255 and up wrap around times 19: a1 * b4 has
// weight 2^(51 + 204), so it lands in t0 as a1 * b4_19. All inputs are read into locals first, so
// r may be the same element as a or b.
static inline void fe25519Mul(Fe25519* r, const Fe25519* a, const Fe25519* b) {
  u64 a0 = a->v[0], a1 = a->v[1], a2 = a->v[2], a3 = a->v[3], a4 = a->v[4];
  u64 b0 = b->v[0], b1 = b->v[1], b2 = b->v[2], b3 = b->v[3], b4 = b->v[4];
  u64 b1_19 = 19 * b1, b2_19 = 19 * b2, b3_19 = 19 * b3, b4_19 = 19 * b4;
  u128 t0 = (u128)a0 * b0 + (u128)a1 * b4_19 + (u128)a2 * b3_19 + (u128)a3 * b2_19 + (u128)a4 * b1_19;
  u128 t1 = (u128)a0 * b1 + (u128)a1 * b0 + (u128)a2 * b4_19 + (u128)a3 * b3_19 + (u128)a4 * b2_19;
  u128 t2 = (u128)a0 * b2 + (u128)a1 * b1 + (u128)a2 * b0 + (u128)a3 * b4_19 + (u128)a4 * b3_19;
  u128 t3 = (u128)a0 * b3 + (u128)a1 * b2 + (u128)a2 * b1 + (u128)a3 * b0 + (u128)a4 * b4_19;
  u128 t4 = (u128)a0 * b4 + (u128)a1 * b3 + (u128)a2 * b2 + (u128)a3 * b1 + (u128)a4 * b0;
  // With limbs up to 2^53, t0 is at most 77 * 2^106, below 2^113, so the shifted carry fits 64
  // bits. t4 has no terms times 19, which leaves room for carry * 19 further down.
  t1 += (u64)(t0 >> 51);
  u64 r0 = (u64)t0 & Mask51;
  t2 += (u64)(t1 >> 51);
  u64 r1 = (u64)t1 & Mask51;
  t3 += (u64)(t2 >> 51);
  u64 r2 = (u64)t2 & Mask51;
  t4 += (u64)(t3 >> 51);
  u64 r3 = (u64)t3 & Mask51;
  u64 carry = (u64)(t4 >> 51);
  u64 r4 = (u64)t4 & Mask51;
  r0 += carry * 19;
  r1 += r0 >> 51;
  r0 &= Mask51;
  r->v[0] = r0;
  r->v[1] = r1;
  r->v[2] = r2;
  r->v[3] = r3;
  r->v[4] = r4;
}

static inline void fe25519Square(Fe25519* r, const Fe25519* a) { fe25519Mul(r, a, a); }

static inline void fe25519MulSmall(Fe25519* r, const Fe25519* a, u64 k) {
  u128 t[5];
  for (int i = 0; i < 5; i++) t[i] = (u128)a->v[i] * k;
  u64 c = 0;
  for (int i = 0; i < 5; i++) {
    t[i] += c;
    r->v[i] = (u64)t[i] & Mask51;
    c = (u64)(t[i] >> 51);
  }
  r->v[0] += 19 * c;
  r->v[1] += r->v[0] >> 51;
  r->v[0] &= Mask51;
}

static inline void fe25519SquareTimes(Fe25519* r, const Fe25519* a, int n) {
  *r = *a;
  for (int i = 0; i < n; i++) fe25519Square(r, r);
}

// z^(p - 2) by a fixed addition chain.
static void fe25519Invert(Fe25519* r, const Fe25519* z) {
  Fe25519 z2, z9, z11, t, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0;
  fe25519Square(&z2, z);
  fe25519SquareTimes(&t, &z2, 2);
  fe25519Mul(&z9, &t, z);
  fe25519Mul(&z11, &z9, &z2);
  fe25519Square(&t, &z11);
  // z2_n_0 holds z^(2^n - 1). Here 22 + 9 = 31 = 2^5 - 1; squaring such a power n times and
  // multiplying by itself doubles the run of one bits.
  fe25519Mul(&z2_5_0, &t, &z9);
  fe25519SquareTimes(&t, &z2_5_0, 5);
  fe25519Mul(&z2_10_0, &t, &z2_5_0);
  fe25519SquareTimes(&t, &z2_10_0, 10);
  fe25519Mul(&z2_20_0, &t, &z2_10_0);
  fe25519SquareTimes(&t, &z2_20_0, 20);
  fe25519Mul(&t, &t, &z2_20_0);
  fe25519SquareTimes(&t, &t, 10);
  fe25519Mul(&z2_50_0, &t, &z2_10_0);
  fe25519SquareTimes(&t, &z2_50_0, 50);
  fe25519Mul(&z2_100_0, &t, &z2_50_0);
  fe25519SquareTimes(&t, &z2_100_0, 100);
  fe25519Mul(&t, &t, &z2_100_0);
  fe25519SquareTimes(&t, &t, 50);
  fe25519Mul(&t, &t, &z2_50_0);
  fe25519SquareTimes(&t, &t, 5);
  // The exponent is now (2^250 - 1) * 32 + 11 = 2^255 - 21, which is p - 2. Zero maps to zero.
  fe25519Mul(r, &t, &z11);
}

static inline void fe25519ConditionalSwap(Fe25519* a, Fe25519* b, u64 bit) {
  // bit must be 0 or 1: the mask becomes all zeros or all ones, and both cases do the same work.
  u64 mask = 0 - bit;
  for (int i = 0; i < 5; i++) {
    u64 x = mask & (a->v[i] ^ b->v[i]);
    a->v[i] ^= x;
    b->v[i] ^= x;
  }
}

u8* x25519(u8 out[32], u8 scalar[32], const u8 u[32]) {
  ProfilingScope profilingScope("x25519");
  // Clearing the low three bits makes the scalar a multiple of the cofactor 8. Bit 255 is cleared
  // and bit 254 set, so the ladder has the same length for every key.
  scalar[0] &= 0xF8;
  scalar[31] &= 0x3F;
  scalar[31] |= 0x40;
  // x2:z2 starts as the point at infinity and x3:z3 as the input point. Their difference stays the
  // input point through every round, which the addition formula with x1 relies on.
  Fe25519 x1, x2 = {{1, 0, 0, 0, 0}}, z2 = {{0, 0, 0, 0, 0}}, x3, z3 = {{1, 0, 0, 0, 0}};
  fe25519Load(&x1, u);
  x3 = x1;
  u64 swap = 0;
  for (int t = 254; t >= 0; t--) {
    u64 bit = (scalar[t >> 3] >> (t & 7)) & 1;
    // Swaps only when the bit differs from the one before, which joins the swap back of one round
    // with the swap of the next. For bits 1, 1 the second round swaps nothing.
    swap ^= bit;
    fe25519ConditionalSwap(&x2, &x3, swap);
    fe25519ConditionalSwap(&z2, &z3, swap);
    swap = bit;
    Fe25519 a, aa, b, bb, e, c, d, da, cb, tmp;
    fe25519Add(&a, &x2, &z2);
    fe25519Square(&aa, &a);
    fe25519Sub(&b, &x2, &z2);
    fe25519Square(&bb, &b);
    fe25519Sub(&e, &aa, &bb);
    fe25519Add(&c, &x3, &z3);
    fe25519Sub(&d, &x3, &z3);
    fe25519Mul(&da, &d, &a);
    fe25519Mul(&cb, &c, &b);
    fe25519Add(&tmp, &da, &cb);
    fe25519Square(&x3, &tmp);
    fe25519Sub(&tmp, &da, &cb);
    fe25519Square(&tmp, &tmp);
    fe25519Mul(&z3, &x1, &tmp);
    fe25519Mul(&x2, &aa, &bb);
    // 121665 is (486662 - 2) / 4, from the curve coefficient 486662.
    fe25519MulSmall(&tmp, &e, 121665);
    fe25519Add(&tmp, &aa, &tmp);
    fe25519Mul(&z2, &e, &tmp);
  }
  fe25519ConditionalSwap(&x2, &x3, swap);
  fe25519ConditionalSwap(&z2, &z3, swap);
  Fe25519 zInverse, result;
  // If z2 is 0 its inverse comes out as 0 too, and the result is all zero; x25519SharedSecret
  // detects a low-order peer key by that.
  fe25519Invert(&zInverse, &z2);
  fe25519Mul(&result, &x2, &zInverse);
  fe25519Store(out, &result);
  return out;
}

i32 x25519SharedSecret(u8 out[32], u8 scalar[32], const u8 peerU[32]) {
  x25519(out, scalar, peerU);
  return constantTimeIsZero(out, 32) ? 1 : 0;
}
