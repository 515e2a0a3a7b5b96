#include "Network/P256.h"

#include <immintrin.h>
#include <string.h>

#include "Network/BigNumber.h"
#include "Network/CryptoCpu.h"
#include "Network/ConstantTime.h"
#include "Network/HashCommon.h"
#include "OsLayer/OsLayer.h"

const EcCurve secp256r1Curve = {
    {{0xffffffffffffffffULL, 0x00000000ffffffffULL, 0x0000000000000000ULL, 0xffffffff00000001ULL}},
    {0, 7, 0, {0xffffffff, 0xffffffff, 0xffffffff, 0x00000000, 0x00000000, 0x00000000, 0x00000001, 0xffffffff}},
    {{0xfffffffffffffffcULL, 0x00000000ffffffffULL, 0x0000000000000000ULL, 0xffffffff00000001ULL}},
    {{0x3bce3c3e27d2604bULL, 0x651d06b0cc53b0f6ULL, 0xb3ebbd55769886bcULL, 0x5ac635d8aa3a93e7ULL}},
    {{{0xf4a13945d898c296ULL, 0x77037d812deb33a0ULL, 0xf8bce6e563a440f2ULL, 0x6b17d1f2e12c4247ULL}},
     {{0xcbb6406837bf51f5ULL, 0x2bce33576b315eceULL, 0x8ee7eb4a7c0f9e16ULL, 0x4fe342e2fe1a7f9bULL}}},
    {{0xf3b9cac2fc632551ULL, 0xbce6faada7179e84ULL, 0xffffffffffffffffULL, 0xffffffff00000000ULL}},
};

// ---- 256-bit integers ----------------------------------------------------------------

u32 add256(Uint256* out, const Uint256* a, const Uint256* b) {
  u64 carry = 0;
  for (int i = 0; i < 4; i++) {
    u128 s = (u128)a->limbs[i] + b->limbs[i] + carry;
    out->limbs[i] = (u64)s;
    carry = (u64)(s >> 64);
  }
  return (u32)carry;
}

u32 sub256(Uint256* out, const Uint256* a, const Uint256* b) {
  u64 borrow = 0;
  for (int i = 0; i < 4; i++) {
    u128 d = (u128)a->limbs[i] - b->limbs[i] - borrow;
    out->limbs[i] = (u64)d;
    borrow = (u64)(d >> 64) & 1;
  }
  return (u32)(borrow ^ 1);
}

void multiply256(Uint512* out, const Uint256* a, const Uint256* b) {
  u64 r[8] = {0};
  for (int i = 0; i < 4; i++) {
    u64 carry = 0;
    for (int j = 0; j < 4; j++) {
      u128 t = (u128)a->limbs[j] * b->limbs[i] + r[i + j] + carry;
      r[i + j] = (u64)t;
      carry = (u64)(t >> 64);
    }
    r[i + 4] = carry;
  }
  memcpy(out->limbs, r, sizeof r);
}

static inline void toDigits(u32* digits, const u64* limbs, int limbCount) {
  for (int i = 0; i < limbCount; i++) {
    digits[2 * i] = (u32)limbs[i];
    digits[2 * i + 1] = (u32)(limbs[i] >> 32);
  }
}

static inline void fromDigits(u64* limbs, const u32* digits, int limbCount) {
  for (int i = 0; i < limbCount; i++) limbs[i] = (u64)digits[2 * i] | ((u64)digits[2 * i + 1] << 32);
}

void makeDivisorInfo(DivisorInfo* info, const Uint256* divisor) {
  memset(info, 0, sizeof *info);
  u32 d[8];
  toDigits(d, divisor->limbs, 4);
  int top = 7;
  while (top >= 0 && d[top] == 0) top--;
  if (top < 0) {
    info->zero = 1;
    return;
  }
  u32 shift = (u32)__builtin_clz(d[top]);
  info->topDigit = (u32)top;
  info->shift = shift;
  for (int i = 7; i >= 0; i--) {
    u32 lower = (shift && i > 0) ? d[i - 1] >> (32 - shift) : 0;
    info->digits[i] = (d[i] << shift) | lower;
  }
}

// Knuth, TAOCP volume 2, section 4.3.1, algorithm D with 32-bit digits.
void divide512(u32 quotient[16], u32 remainder[18], const Uint512* numerator, const DivisorInfo* divisor) {
  memset(quotient, 0, 16 * sizeof(u32));
  memset(remainder, 0, 18 * sizeof(u32));
  if (divisor->zero) return;
  int n = (int)divisor->topDigit + 1;
  u32 shift = divisor->shift;
  const u32* v = divisor->digits;
  u32 num[16];
  toDigits(num, numerator->limbs, 8);
  u32* u = remainder;  // 17 digits of the normalised numerator
  u[16] = shift ? num[15] >> (32 - shift) : 0;
  for (int i = 15; i >= 0; i--) u[i] = (num[i] << shift) | ((shift && i > 0) ? num[i - 1] >> (32 - shift) : 0);

  if (n == 1) {
    u64 r = 0;
    for (int j = 16; j >= 0; j--) {
      u64 cur = (r << 32) | u[j];
      if (j < 16) quotient[j] = (u32)(cur / v[0]);
      r = cur % v[0];
    }
    memset(remainder, 0, 18 * sizeof(u32));
    remainder[0] = (u32)(r >> shift);
    return;
  }

  for (int j = 16 - n; j >= 0; j--) {
    u64 top = ((u64)u[j + n] << 32) | u[j + n - 1];
    u64 qhat = top / v[n - 1];
    u64 rhat = top % v[n - 1];
    while (qhat >> 32 || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])) {
      qhat--;
      rhat += v[n - 1];
      if (rhat >> 32) break;
    }
    i64 borrow = 0;
    for (int i = 0; i < n; i++) {
      u64 p = qhat * v[i];
      i64 t = (i64)u[i + j] - borrow - (i64)(p & 0xffffffffULL);
      u[i + j] = (u32)t;
      borrow = (i64)(p >> 32) - (t >> 32);
    }
    i64 t = (i64)u[j + n] - borrow;
    u[j + n] = (u32)t;
    quotient[j] = (u32)qhat;
    if (t < 0) {
      quotient[j]--;
      u64 carry = 0;
      for (int i = 0; i < n; i++) {
        u64 s = (u64)u[i + j] + v[i] + carry;
        u[i + j] = (u32)s;
        carry = s >> 32;
      }
      u[j + n] += (u32)carry;
    }
  }
  u32 r[8] = {0};
  for (int i = 0; i < n; i++) {
    r[i] = (u[i] >> shift) | ((shift && i + 1 < n) ? u[i + 1] << (32 - shift) : 0);
  }
  memset(remainder, 0, 18 * sizeof(u32));
  memcpy(remainder, r, sizeof r);
}

static bool isZero256(const Uint256* a) { return (a->limbs[0] | a->limbs[1] | a->limbs[2] | a->limbs[3]) == 0; }

static bool equal256(const Uint256* a, const Uint256* b) { return memcmp(a, b, sizeof *a) == 0; }

// Remainder of a 512-bit value by a divisor record.
static Uint256 reduce512(const Uint512* value, const DivisorInfo* divisor) {
  u32 q[16], r[18];
  divide512(q, r, value, divisor);
  Uint256 out;
  fromDigits(out.limbs, r, 4);
  return out;
}

void extendedEuclideanAlgorithm(Uint256* gcd, Uint256* x, Uint256* work, const Uint256* a, const Uint256* m) {
  // Invariants: oldS a = oldR and s a = r (mod m); arithmetic mod 2^256, the
  // final coefficient fits in a signed 256-bit value.
  Uint256 oldR = *a, r = *m;
  Uint256 oldS = {{1, 0, 0, 0}}, s = {{0, 0, 0, 0}};
  while (!isZero256(&r)) {
    DivisorInfo info;
    makeDivisorInfo(&info, &r);
    Uint512 wide = {{oldR.limbs[0], oldR.limbs[1], oldR.limbs[2], oldR.limbs[3], 0, 0, 0, 0}};
    u32 q[16], rem[18];
    divide512(q, rem, &wide, &info);
    Uint256 quotient, remainder;
    fromDigits(quotient.limbs, q, 4);
    fromDigits(remainder.limbs, rem, 4);
    Uint512 product;
    multiply256(&product, &quotient, &s);
    Uint256 qs = {{product.limbs[0], product.limbs[1], product.limbs[2], product.limbs[3]}};
    Uint256 nextS;
    sub256(&nextS, &oldS, &qs);
    oldR = r;
    r = remainder;
    oldS = s;
    s = nextS;
  }
  *gcd = oldR;
  *x = oldS;
  *work = s;
}

// ---- Field arithmetic for the affine operations ----------------------------------------

static Uint256 fieldAdd(const Uint256* a, const Uint256* b, const EcCurve* c) {
  Uint256 sum, reduced;
  u32 carry = add256(&sum, a, b);
  u32 noBorrow = sub256(&reduced, &sum, &c->p);
  return (carry || noBorrow) ? reduced : sum;
}

static Uint256 fieldSub(const Uint256* a, const Uint256* b, const EcCurve* c) {
  Uint256 diff;
  if (!sub256(&diff, a, b)) add256(&diff, &diff, &c->p);
  return diff;
}

static Uint256 fieldMul(const Uint256* a, const Uint256* b, const EcCurve* c) {
  Uint512 wide;
  multiply256(&wide, a, b);
  return reduce512(&wide, &c->pDivisor);
}

static Uint256 fieldInverse(const Uint256* a, const EcCurve* c) {
  Uint256 gcd, x, work;
  extendedEuclideanAlgorithm(&gcd, &x, &work, a, &c->p);
  if (x.limbs[3] >> 63) add256(&x, &x, &c->p);
  return x;
}

i32 doublePoint(EcPoint* out, const EcPoint* p, const EcCurve* curve) {
  if (isZero256(&p->y)) return 1;
  Uint256 x2 = fieldMul(&p->x, &p->x, curve);
  Uint256 three = fieldAdd(&x2, &x2, curve);
  three = fieldAdd(&three, &x2, curve);
  Uint256 numerator = fieldAdd(&three, &curve->a, curve);
  Uint256 twoY = fieldAdd(&p->y, &p->y, curve);
  Uint256 inverse = fieldInverse(&twoY, curve);
  Uint256 lambda = fieldMul(&numerator, &inverse, curve);
  Uint256 lambda2 = fieldMul(&lambda, &lambda, curve);
  Uint256 x3 = fieldSub(&lambda2, &p->x, curve);
  x3 = fieldSub(&x3, &p->x, curve);
  Uint256 dx = fieldSub(&p->x, &x3, curve);
  Uint256 y3 = fieldMul(&lambda, &dx, curve);
  y3 = fieldSub(&y3, &p->y, curve);
  out->x = x3;
  out->y = y3;
  return 0;
}

i32 addDifferentPoints(EcPoint* out, const EcPoint* p, const EcPoint* q, const EcCurve* curve) {
  if (equal256(&p->x, &q->x)) {
    if (!equal256(&p->y, &q->y)) return 1;
    return doublePoint(out, p, curve);
  }
  Uint256 dy = fieldSub(&q->y, &p->y, curve);
  Uint256 dx = fieldSub(&q->x, &p->x, curve);
  Uint256 inverse = fieldInverse(&dx, curve);
  Uint256 lambda = fieldMul(&dy, &inverse, curve);
  Uint256 lambda2 = fieldMul(&lambda, &lambda, curve);
  Uint256 x3 = fieldSub(&lambda2, &p->x, curve);
  x3 = fieldSub(&x3, &q->x, curve);
  Uint256 back = fieldSub(&p->x, &x3, curve);
  Uint256 y3 = fieldMul(&lambda, &back, curve);
  y3 = fieldSub(&y3, &p->y, curve);
  out->x = x3;
  out->y = y3;
  return 0;
}

static bool below(const Uint256* a, const Uint256* limit) {
  Uint256 scratch;
  return sub256(&scratch, a, limit) == 0;
}

i32 isPointOnCurve(const EcPoint* p, const EcCurve* curve) {
  // Coordinates at or above p are other spellings of a point, never valid input.
  if (!below(&p->x, &curve->p) || !below(&p->y, &curve->p)) return 0;
  Uint256 y2 = fieldMul(&p->y, &p->y, curve);
  Uint256 x2 = fieldMul(&p->x, &p->x, curve);
  Uint256 x3 = fieldMul(&x2, &p->x, curve);
  Uint256 ax = fieldMul(&curve->a, &p->x, curve);
  Uint256 rhs = fieldAdd(&x3, &ax, curve);
  rhs = fieldAdd(&rhs, &curve->b, curve);
  return equal256(&y2, &rhs) ? 1 : 0;
}

i32 scalePointAffine(EcPoint* out, const u32 scalar[8], const EcPoint* p, const EcCurve* curve) {
  EcPoint q = *p, r = {};
  bool haveSum = false;
  for (int bit = 0; bit < 256; bit++) {
    if ((scalar[bit / 32] >> (bit % 32)) & 1) {
      if (!haveSum) {
        r = q;
        haveSum = true;
      } else if (addDifferentPoints(&r, &r, &q, curve)) {
        return 1;
      }
    }
    if (doublePoint(&q, &q, curve)) return 1;
  }
  if (!haveSum) return 1;
  *out = r;
  return 0;
}

// ---- P-256 in constant time ------------------------------------------------------------
// The field code below works on four-word values that pass through memory
// word by word; GCC's straight-line vectoriser would read them back two
// words at a time, which waits until both stores have finished (no store
// forwarding into a wider load), more than the vector saves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-tree-slp-vectorize")
#endif
// Field elements in Montgomery form (a R mod p, R = 2^256); since p = -1 mod
// 2^64 each reduction step's multiplier is the low limb itself.

struct Fe {
  u64 v[4];
};

static const Fe FeP = {{0xffffffffffffffffULL, 0x00000000ffffffffULL, 0x0000000000000000ULL, 0xffffffff00000001ULL}};
static const Fe FeR2 = {{0x0000000000000003ULL, 0xfffffffbffffffffULL, 0xfffffffffffffffeULL, 0x00000004fffffffdULL}};
static const Fe FeOne = {{0x0000000000000001ULL, 0xffffffff00000000ULL, 0xffffffffffffffffULL, 0x00000000fffffffeULL}};

// r = t - p when t (with its extra top word) is at least p, else t.
typedef unsigned long long Limb;  // the type the carry intrinsics take

static inline void feReduceOnce(Fe* r, const Limb t[4], u64 top) {
  Limb s0, s1, s2, s3, rest;
  unsigned char b = _subborrow_u64(0, t[0], FeP.v[0], &s0);
  b = _subborrow_u64(b, t[1], FeP.v[1], &s1);
  b = _subborrow_u64(b, t[2], FeP.v[2], &s2);
  b = _subborrow_u64(b, t[3], FeP.v[3], &s3);
  _subborrow_u64(b, top, 0, &rest);
  // rest is all ones exactly when t < p: keep t then.
  u64 keepT = rest;
  r->v[0] = (t[0] & keepT) | (s0 & ~keepT);
  r->v[1] = (t[1] & keepT) | (s1 & ~keepT);
  r->v[2] = (t[2] & keepT) | (s2 & ~keepT);
  r->v[3] = (t[3] & keepT) | (s3 & ~keepT);
}

// One Montgomery step on the limbs t0..t4 (t0 the lowest, `top` the word
// above t4). With p = 2^256 - 2^224 + 2^192 + 2^96 - 1, adding m p for
// m = t0 cancels t0 and adds m 2^96 and m (2^64 - 2^32 + 1) 2^192, so the
// step costs one multiplication; the quotient by 2^64 is then t1..t4, top.
static inline __attribute__((always_inline)) void feReduceStep(u64 t0, Limb* t1, Limb* t2, Limb* t3, Limb* t4,
                                                               u64* top) {
  u128 mp = (u128)t0 * FeP.v[3];
  unsigned char c = _addcarry_u64(0, *t1, t0 << 32, t1);
  c = _addcarry_u64(c, *t2, t0 >> 32, t2);
  c = _addcarry_u64(c, *t3, (u64)mp, t3);
  c = _addcarry_u64(c, *t4, (u64)(mp >> 64), t4);
  *top += c;
}

// Montgomery reduction of the 512-bit value t0..t7, kept in registers: each
// step's carry out of its top limb is added into the next step's top limb.
static inline __attribute__((always_inline)) void feReduceWide(Fe* r, Limb t0, Limb t1, Limb t2, Limb t3, Limb t4,
                                                               Limb t5, Limb t6, Limb t7) {
  u64 carry = 0;
  feReduceStep(t0, &t1, &t2, &t3, &t4, &carry);
  carry = _addcarry_u64(0, t5, carry, &t5);
  feReduceStep(t1, &t2, &t3, &t4, &t5, &carry);
  carry = _addcarry_u64(0, t6, carry, &t6);
  feReduceStep(t2, &t3, &t4, &t5, &t6, &carry);
  carry = _addcarry_u64(0, t7, carry, &t7);
  feReduceStep(t3, &t4, &t5, &t6, &t7, &carry);
  const Limb t[4] = {t4, t5, t6, t7};
  feReduceOnce(r, t, carry);
}

// Schoolbook product in named locals (an array here ends up in memory and
// doubles the latency), then the reduction.
static inline __attribute__((always_inline)) void feMulPortable(Fe* r, const Fe* a, const Fe* b) {
  u64 a0 = a->v[0], a1 = a->v[1], a2 = a->v[2], a3 = a->v[3];
  Limb t0, t1, t2, t3, t4, t5, t6, t7;
  u64 c, bi = b->v[0];
  u128 x = (u128)a0 * bi;
  t0 = (u64)x;
  x = (u128)a1 * bi + (u64)(x >> 64);
  t1 = (u64)x;
  x = (u128)a2 * bi + (u64)(x >> 64);
  t2 = (u64)x;
  x = (u128)a3 * bi + (u64)(x >> 64);
  t3 = (u64)x;
  t4 = (u64)(x >> 64);
#define FE_MUL_ROW(i, r0, r1, r2, r3, r4)         \
  bi = b->v[i];                                   \
  x = (u128)a0 * bi + r0;                         \
  r0 = (u64)x;                                    \
  c = (u64)(x >> 64);                             \
  x = (u128)a1 * bi + r1 + c;                     \
  r1 = (u64)x;                                    \
  c = (u64)(x >> 64);                             \
  x = (u128)a2 * bi + r2 + c;                     \
  r2 = (u64)x;                                    \
  c = (u64)(x >> 64);                             \
  x = (u128)a3 * bi + r3 + c;                     \
  r3 = (u64)x;                                    \
  r4 = (u64)(x >> 64);
  FE_MUL_ROW(1, t1, t2, t3, t4, t5)
  FE_MUL_ROW(2, t2, t3, t4, t5, t6)
  FE_MUL_ROW(3, t3, t4, t5, t6, t7)
#undef FE_MUL_ROW
  feReduceWide(r, t0, t1, t2, t3, t4, t5, t6, t7);
}

static inline __attribute__((always_inline)) void feSquarePortable(Fe* r, const Fe* a) {
  u64 a0 = a->v[0], a1 = a->v[1], a2 = a->v[2], a3 = a->v[3];
  Limb t0, t1, t2, t3, t4, t5, t6, t7;
  // Cross products once, doubled, then the squares on the diagonal.
  u128 x = (u128)a0 * a1;
  t1 = (u64)x;
  x = (u128)a0 * a2 + (u64)(x >> 64);
  t2 = (u64)x;
  x = (u128)a0 * a3 + (u64)(x >> 64);
  t3 = (u64)x;
  t4 = (u64)(x >> 64);
  x = (u128)a1 * a2 + t3;
  t3 = (u64)x;
  x = (u128)a1 * a3 + t4 + (u64)(x >> 64);
  t4 = (u64)x;
  t5 = (u64)(x >> 64);
  x = (u128)a2 * a3 + t5;
  t5 = (u64)x;
  t6 = (u64)(x >> 64);
  t7 = t6 >> 63;
  t6 = (t6 << 1) | (t5 >> 63);
  t5 = (t5 << 1) | (t4 >> 63);
  t4 = (t4 << 1) | (t3 >> 63);
  t3 = (t3 << 1) | (t2 >> 63);
  t2 = (t2 << 1) | (t1 >> 63);
  t1 <<= 1;
  u128 s0 = (u128)a0 * a0, s1 = (u128)a1 * a1, s2 = (u128)a2 * a2, s3 = (u128)a3 * a3;
  t0 = (u64)s0;
  unsigned char k = _addcarry_u64(0, t1, (u64)(s0 >> 64), &t1);
  k = _addcarry_u64(k, t2, (u64)s1, &t2);
  k = _addcarry_u64(k, t3, (u64)(s1 >> 64), &t3);
  k = _addcarry_u64(k, t4, (u64)s2, &t4);
  k = _addcarry_u64(k, t5, (u64)(s2 >> 64), &t5);
  k = _addcarry_u64(k, t6, (u64)s3, &t6);
  _addcarry_u64(k, t7, (u64)(s3 >> 64), &t7);
  feReduceWide(r, t0, t1, t2, t3, t4, t5, t6, t7);
}

// The field's products, chosen once per scalar multiplication: the code
// above, or the same Montgomery multiplication written with the two-carry
// instructions (MULX, ADCX, ADOX) where the CPU has them. Both run the same
// fixed sequence of instructions whatever the values.
struct PortableField {
  static inline __attribute__((always_inline)) void mul(Fe* r, const Fe* a, const Fe* b) { feMulPortable(r, a, b); }
  static inline __attribute__((always_inline)) void square(Fe* r, const Fe* a) { feSquarePortable(r, a); }
};

// Written for x86-64; an unoptimised build (the sanitizers' debug build)
// cannot find registers for every operand and takes the portable code.
#if defined(__x86_64__) && defined(__OPTIMIZE__)
static const u64 FeP3 = 0xffffffff00000001ULL;

// Word by word (coarsely integrated operand scanning): add a b[i] into the
// five-word accumulator with the low halves on the carry flag and the high
// halves on the overflow flag, then add m p for m = the lowest word, which
// clears it (p = -1 mod 2^64), and drop that word. The sum stays below 2p;
// one conditional subtraction (a move on the borrow, no branch) ends it.
static inline __attribute__((always_inline)) void feMulMulx(Fe* r, const Fe* a, const Fe* b) {
  u64 x0 = 0, x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0, lo, hi, tmp, zero;
  __asm__(
      "movq %[b0], %%rdx\n\t"
      "xorl %k[zero], %k[zero]\n\t"
      "mulxq %[a0], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x0]\n\t"
      "adoxq %[hi], %[x1]\n\t"
      "mulxq %[a1], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x1]\n\t"
      "adoxq %[hi], %[x2]\n\t"
      "mulxq %[a2], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x2]\n\t"
      "adoxq %[hi], %[x3]\n\t"
      "mulxq %[a3], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x3]\n\t"
      "adoxq %[hi], %[x4]\n\t"
      "adcxq %[zero], %[x4]\n\t"
      "adoxq %[zero], %[x5]\n\t"
      "adcxq %[zero], %[x5]\n\t"
      "movq %[x0], %%rdx\n\t"
      "mulxq %[p3], %[lo], %[hi]\n\t"
      "movq %[x0], %[tmp]\n\t"
      "shlq $32, %[tmp]\n\t"
      "shrq $32, %[x0]\n\t"
      "addq %[tmp], %[x1]\n\t"
      "adcq %[x0], %[x2]\n\t"
      "adcq %[lo], %[x3]\n\t"
      "adcq %[hi], %[x4]\n\t"
      "adcq $0, %[x5]\n\t"
      "xorl %k[x0], %k[x0]\n\t"
      "movq %[b1], %%rdx\n\t"
      "xorl %k[zero], %k[zero]\n\t"
      "mulxq %[a0], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x1]\n\t"
      "adoxq %[hi], %[x2]\n\t"
      "mulxq %[a1], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x2]\n\t"
      "adoxq %[hi], %[x3]\n\t"
      "mulxq %[a2], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x3]\n\t"
      "adoxq %[hi], %[x4]\n\t"
      "mulxq %[a3], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x4]\n\t"
      "adoxq %[hi], %[x5]\n\t"
      "adcxq %[zero], %[x5]\n\t"
      "adoxq %[zero], %[x0]\n\t"
      "adcxq %[zero], %[x0]\n\t"
      "movq %[x1], %%rdx\n\t"
      "mulxq %[p3], %[lo], %[hi]\n\t"
      "movq %[x1], %[tmp]\n\t"
      "shlq $32, %[tmp]\n\t"
      "shrq $32, %[x1]\n\t"
      "addq %[tmp], %[x2]\n\t"
      "adcq %[x1], %[x3]\n\t"
      "adcq %[lo], %[x4]\n\t"
      "adcq %[hi], %[x5]\n\t"
      "adcq $0, %[x0]\n\t"
      "xorl %k[x1], %k[x1]\n\t"
      "movq %[b2], %%rdx\n\t"
      "xorl %k[zero], %k[zero]\n\t"
      "mulxq %[a0], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x2]\n\t"
      "adoxq %[hi], %[x3]\n\t"
      "mulxq %[a1], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x3]\n\t"
      "adoxq %[hi], %[x4]\n\t"
      "mulxq %[a2], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x4]\n\t"
      "adoxq %[hi], %[x5]\n\t"
      "mulxq %[a3], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x5]\n\t"
      "adoxq %[hi], %[x0]\n\t"
      "adcxq %[zero], %[x0]\n\t"
      "adoxq %[zero], %[x1]\n\t"
      "adcxq %[zero], %[x1]\n\t"
      "movq %[x2], %%rdx\n\t"
      "mulxq %[p3], %[lo], %[hi]\n\t"
      "movq %[x2], %[tmp]\n\t"
      "shlq $32, %[tmp]\n\t"
      "shrq $32, %[x2]\n\t"
      "addq %[tmp], %[x3]\n\t"
      "adcq %[x2], %[x4]\n\t"
      "adcq %[lo], %[x5]\n\t"
      "adcq %[hi], %[x0]\n\t"
      "adcq $0, %[x1]\n\t"
      "xorl %k[x2], %k[x2]\n\t"
      "movq %[b3], %%rdx\n\t"
      "xorl %k[zero], %k[zero]\n\t"
      "mulxq %[a0], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x3]\n\t"
      "adoxq %[hi], %[x4]\n\t"
      "mulxq %[a1], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x4]\n\t"
      "adoxq %[hi], %[x5]\n\t"
      "mulxq %[a2], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x5]\n\t"
      "adoxq %[hi], %[x0]\n\t"
      "mulxq %[a3], %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x0]\n\t"
      "adoxq %[hi], %[x1]\n\t"
      "adcxq %[zero], %[x1]\n\t"
      "adoxq %[zero], %[x2]\n\t"
      "adcxq %[zero], %[x2]\n\t"
      "movq %[x3], %%rdx\n\t"
      "mulxq %[p3], %[lo], %[hi]\n\t"
      "movq %[x3], %[tmp]\n\t"
      "shlq $32, %[tmp]\n\t"
      "shrq $32, %[x3]\n\t"
      "addq %[tmp], %[x4]\n\t"
      "adcq %[x3], %[x5]\n\t"
      "adcq %[lo], %[x0]\n\t"
      "adcq %[hi], %[x1]\n\t"
      "adcq $0, %[x2]\n\t"
      "xorl %k[x3], %k[x3]\n\t"
      "movq %[x4], %[lo]\n\t"
      "movq %[x5], %[hi]\n\t"
      "movq %[x0], %[tmp]\n\t"
      "movq %[x1], %[zero]\n\t"
      "subq $-1, %[lo]\n\t"
      "movl $0xffffffff, %k[x3]\n\t"
      "sbbq %[x3], %[hi]\n\t"
      "sbbq $0, %[tmp]\n\t"
      "sbbq %[p3], %[zero]\n\t"
      "sbbq $0, %[x2]\n\t"
      "cmovncq %[lo], %[x4]\n\t"
      "cmovncq %[hi], %[x5]\n\t"
      "cmovncq %[tmp], %[x0]\n\t"
      "cmovncq %[zero], %[x1]\n\t"
      : [x0] "+&r"(x0), [x1] "+&r"(x1), [x2] "+&r"(x2), [x3] "+&r"(x3), [x4] "+&r"(x4), [x5] "+&r"(x5),
        [lo] "=&r"(lo), [hi] "=&r"(hi), [tmp] "=&r"(tmp), [zero] "=&r"(zero)
      : [a0] "m"(a->v[0]), [a1] "m"(a->v[1]), [a2] "m"(a->v[2]), [a3] "m"(a->v[3]), [b0] "m"(b->v[0]),
        [b1] "m"(b->v[1]), [b2] "m"(b->v[2]), [b3] "m"(b->v[3]), [p3] "m"(FeP3)
      : "rdx", "cc");
  r->v[0] = x4;
  r->v[1] = x5;
  r->v[2] = x0;
  r->v[3] = x1;
}

// The 512-bit square from the six cross products, doubled, and the four
// squares, then four Montgomery steps as in feReduceWide (each step's carry
// running up through the top) and one conditional subtraction.
static inline __attribute__((always_inline)) void feSquareMulx(Fe* r, const Fe* a) {
  u64 t0, t1, t2, t3, t4, t5, t6, t7, top, lo, hi, zero;
  __asm__(
      "movq %[a0], %%rdx\n\t"
      "mulxq %[a1], %[t1], %[t2]\n\t"
      "mulxq %[a2], %[lo], %[t3]\n\t"
      "addq %[lo], %[t2]\n\t"
      "mulxq %[a3], %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "movq %[a1], %%rdx\n\t"
      "mulxq %[a3], %[lo], %[t5]\n\t"
      "adcq %[lo], %[t4]\n\t"
      "movq %[a2], %%rdx\n\t"
      "mulxq %[a3], %[lo], %[t6]\n\t"
      "adcq %[lo], %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      "movq %[a1], %%rdx\n\t"
      "mulxq %[a2], %[lo], %[hi]\n\t"
      "xorl %k[t7], %k[t7]\n\t"
      "addq %[lo], %[t3]\n\t"
      "adcq %[hi], %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      "adcq $0, %[t7]\n\t"
      "addq %[t1], %[t1]\n\t"
      "adcq %[t2], %[t2]\n\t"
      "adcq %[t3], %[t3]\n\t"
      "adcq %[t4], %[t4]\n\t"
      "adcq %[t5], %[t5]\n\t"
      "adcq %[t6], %[t6]\n\t"
      "adcq %[t7], %[t7]\n\t"
      "movq %[a0], %%rdx\n\t"
      "mulxq %%rdx, %[t0], %[hi]\n\t"
      "addq %[hi], %[t1]\n\t"
      "movq %[a1], %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcq %[lo], %[t2]\n\t"
      "adcq %[hi], %[t3]\n\t"
      "movq %[a2], %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcq %[lo], %[t4]\n\t"
      "adcq %[hi], %[t5]\n\t"
      "movq %[a3], %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcq %[lo], %[t6]\n\t"
      "adcq %[hi], %[t7]\n\t"
      "xorl %k[top], %k[top]\n\t"
      "movq %[t0], %%rdx\n\t"
      "mulxq %[p3], %[lo], %[hi]\n\t"
      "movq %[t0], %[zero]\n\t"
      "shlq $32, %[zero]\n\t"
      "shrq $32, %[t0]\n\t"
      "addq %[zero], %[t1]\n\t"
      "adcq %[t0], %[t2]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq %[hi], %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      "adcq $0, %[t7]\n\t"
      "adcq $0, %[top]\n\t"
      "movq %[t1], %%rdx\n\t"
      "mulxq %[p3], %[lo], %[hi]\n\t"
      "movq %[t1], %[zero]\n\t"
      "shlq $32, %[zero]\n\t"
      "shrq $32, %[t1]\n\t"
      "addq %[zero], %[t2]\n\t"
      "adcq %[t1], %[t3]\n\t"
      "adcq %[lo], %[t4]\n\t"
      "adcq %[hi], %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      "adcq $0, %[t7]\n\t"
      "adcq $0, %[top]\n\t"
      "movq %[t2], %%rdx\n\t"
      "mulxq %[p3], %[lo], %[hi]\n\t"
      "movq %[t2], %[zero]\n\t"
      "shlq $32, %[zero]\n\t"
      "shrq $32, %[t2]\n\t"
      "addq %[zero], %[t3]\n\t"
      "adcq %[t2], %[t4]\n\t"
      "adcq %[lo], %[t5]\n\t"
      "adcq %[hi], %[t6]\n\t"
      "adcq $0, %[t7]\n\t"
      "adcq $0, %[top]\n\t"
      "movq %[t3], %%rdx\n\t"
      "mulxq %[p3], %[lo], %[hi]\n\t"
      "movq %[t3], %[zero]\n\t"
      "shlq $32, %[zero]\n\t"
      "shrq $32, %[t3]\n\t"
      "addq %[zero], %[t4]\n\t"
      "adcq %[t3], %[t5]\n\t"
      "adcq %[lo], %[t6]\n\t"
      "adcq %[hi], %[t7]\n\t"
      "adcq $0, %[top]\n\t"
      "movq %[t4], %[lo]\n\t"
      "movq %[t5], %[hi]\n\t"
      "movq %[t6], %[zero]\n\t"
      "movq %[t7], %[t0]\n\t"
      "subq $-1, %[lo]\n\t"
      "movl $0xffffffff, %k[t1]\n\t"
      "sbbq %[t1], %[hi]\n\t"
      "sbbq $0, %[zero]\n\t"
      "sbbq %[p3], %[t0]\n\t"
      "sbbq $0, %[top]\n\t"
      "cmovncq %[lo], %[t4]\n\t"
      "cmovncq %[hi], %[t5]\n\t"
      "cmovncq %[zero], %[t6]\n\t"
      "cmovncq %[t0], %[t7]\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
        [t6] "=&r"(t6), [t7] "=&r"(t7), [top] "=&r"(top), [lo] "=&r"(lo), [hi] "=&r"(hi), [zero] "=&r"(zero)
      : [a0] "m"(a->v[0]), [a1] "m"(a->v[1]), [a2] "m"(a->v[2]), [a3] "m"(a->v[3]), [p3] "m"(FeP3)
      : "rdx", "cc");
  r->v[0] = t4;
  r->v[1] = t5;
  r->v[2] = t6;
  r->v[3] = t7;
}

struct MulxField {
  static inline __attribute__((always_inline)) void mul(Fe* r, const Fe* a, const Fe* b) { feMulMulx(r, a, b); }
  static inline __attribute__((always_inline)) void square(Fe* r, const Fe* a) { feSquareMulx(r, a); }
};

static bool useMulxField() { return cryptoCpuFeatures()->mulxAdx; }
#else
typedef PortableField MulxField;
static bool useMulxField() { return false; }
#endif

#if defined(__x86_64__) && defined(__OPTIMIZE__)
// The sum with its carry as a fifth word, less p; where that borrowed, p
// goes back on (the borrow spread to a mask picks p's words, no branch).
static inline void feAdd(Fe* r, const Fe* a, const Fe* b) {
  u64 x0, x1, x2, x3, mask, m1, m3;
  __asm__(
      "xorl %k[mask], %k[mask]\n\t"
      "movq %[a0], %[x0]\n\t"
      "movq %[a1], %[x1]\n\t"
      "movq %[a2], %[x2]\n\t"
      "movq %[a3], %[x3]\n\t"
      "addq %[b0], %[x0]\n\t"
      "adcq %[b1], %[x1]\n\t"
      "adcq %[b2], %[x2]\n\t"
      "adcq %[b3], %[x3]\n\t"
      "adcq $0, %[mask]\n\t"
      "movl $0xffffffff, %k[m1]\n\t"
      "subq $-1, %[x0]\n\t"
      "sbbq %[m1], %[x1]\n\t"
      "sbbq $0, %[x2]\n\t"
      "sbbq %[p3], %[x3]\n\t"
      "sbbq $0, %[mask]\n\t"
      "movq %[mask], %[m1]\n\t"
      "shrq $32, %[m1]\n\t"
      "movq %[p3], %[m3]\n\t"
      "andq %[mask], %[m3]\n\t"
      "addq %[mask], %[x0]\n\t"
      "adcq %[m1], %[x1]\n\t"
      "adcq $0, %[x2]\n\t"
      "adcq %[m3], %[x3]\n\t"
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [mask] "=&r"(mask), [m1] "=&r"(m1),
        [m3] "=&r"(m3)
      : [a0] "m"(a->v[0]), [a1] "m"(a->v[1]), [a2] "m"(a->v[2]), [a3] "m"(a->v[3]), [b0] "m"(b->v[0]),
        [b1] "m"(b->v[1]), [b2] "m"(b->v[2]), [b3] "m"(b->v[3]), [p3] "m"(FeP3)
      : "cc");
  r->v[0] = x0;
  r->v[1] = x1;
  r->v[2] = x2;
  r->v[3] = x3;
}

// The difference, plus p where it borrowed: the borrow spread to a mask
// picks p's words.
static inline void feSub(Fe* r, const Fe* a, const Fe* b) {
  u64 x0, x1, x2, x3, mask, m1, m3;
  __asm__(
      "movq %[a0], %[x0]\n\t"
      "movq %[a1], %[x1]\n\t"
      "movq %[a2], %[x2]\n\t"
      "movq %[a3], %[x3]\n\t"
      "subq %[b0], %[x0]\n\t"
      "sbbq %[b1], %[x1]\n\t"
      "sbbq %[b2], %[x2]\n\t"
      "sbbq %[b3], %[x3]\n\t"
      "sbbq %[mask], %[mask]\n\t"
      "movq %[mask], %[m1]\n\t"
      "shrq $32, %[m1]\n\t"
      "movq %[p3], %[m3]\n\t"
      "andq %[mask], %[m3]\n\t"
      "addq %[mask], %[x0]\n\t"
      "adcq %[m1], %[x1]\n\t"
      "adcq $0, %[x2]\n\t"
      "adcq %[m3], %[x3]\n\t"
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [mask] "=&r"(mask), [m1] "=&r"(m1),
        [m3] "=&r"(m3)
      : [a0] "m"(a->v[0]), [a1] "m"(a->v[1]), [a2] "m"(a->v[2]), [a3] "m"(a->v[3]), [b0] "m"(b->v[0]),
        [b1] "m"(b->v[1]), [b2] "m"(b->v[2]), [b3] "m"(b->v[3]), [p3] "m"(FeP3)
      : "cc");
  r->v[0] = x0;
  r->v[1] = x1;
  r->v[2] = x2;
  r->v[3] = x3;
}
#else
static inline void feAdd(Fe* r, const Fe* a, const Fe* b) {
  Limb t[4];
  unsigned char c = _addcarry_u64(0, a->v[0], b->v[0], &t[0]);
  c = _addcarry_u64(c, a->v[1], b->v[1], &t[1]);
  c = _addcarry_u64(c, a->v[2], b->v[2], &t[2]);
  c = _addcarry_u64(c, a->v[3], b->v[3], &t[3]);
  feReduceOnce(r, t, c);
}

static inline void feSub(Fe* r, const Fe* a, const Fe* b) {
  Limb t[4], borrow;
  unsigned char c = _subborrow_u64(0, a->v[0], b->v[0], &t[0]);
  c = _subborrow_u64(c, a->v[1], b->v[1], &t[1]);
  c = _subborrow_u64(c, a->v[2], b->v[2], &t[2]);
  c = _subborrow_u64(c, a->v[3], b->v[3], &t[3]);
  _subborrow_u64(c, 0, 0, &borrow);  // all ones when it borrowed
  Limb o0, o1, o2, o3;
  c = _addcarry_u64(0, t[0], FeP.v[0] & borrow, &o0);
  c = _addcarry_u64(c, t[1], FeP.v[1] & borrow, &o1);
  c = _addcarry_u64(c, t[2], 0, &o2);
  _addcarry_u64(c, t[3], FeP.v[3] & borrow, &o3);
  r->v[0] = o0;
  r->v[1] = o1;
  r->v[2] = o2;
  r->v[3] = o3;
}
#endif

template <typename F>
static void feFromUint(Fe* r, const Uint256* a) {
  Fe x;
  memcpy(x.v, a->limbs, 32);
  F::mul(r, &x, &FeR2);
}

template <typename F>
static void feToUint(Uint256* r, const Fe* a) {
  Fe one = {{1, 0, 0, 0}}, x;
  F::mul(&x, a, &one);
  memcpy(r->limbs, x.v, 32);
}

template <typename F>
static inline void feSquareTimes(Fe* r, const Fe* a, int n) {
  *r = *a;
  for (int i = 0; i < n; i++) F::square(r, r);
}

// a^(p-2) by a fixed chain (255 squarings, 12 multiplications); p - 2 is
// ffffffff 00000001 00000000 00000000 00000000 ffffffff ffffffff fffffffd.
template <typename F>
static void feInvert(Fe* r, const Fe* a) {
  Fe x2, x3, x6, x12, x15, x30, x32, t;
  F::square(&t, a);
  F::mul(&x2, &t, a);
  F::square(&t, &x2);
  F::mul(&x3, &t, a);
  feSquareTimes<F>(&t, &x3, 3);
  F::mul(&x6, &t, &x3);
  feSquareTimes<F>(&t, &x6, 6);
  F::mul(&x12, &t, &x6);
  feSquareTimes<F>(&t, &x12, 3);
  F::mul(&x15, &t, &x3);
  feSquareTimes<F>(&t, &x15, 15);
  F::mul(&x30, &t, &x15);
  feSquareTimes<F>(&t, &x30, 2);
  F::mul(&x32, &t, &x2);
  feSquareTimes<F>(&t, &x32, 32);
  F::mul(&t, &t, a);
  feSquareTimes<F>(&t, &t, 128);
  F::mul(&t, &t, &x32);
  feSquareTimes<F>(&t, &t, 32);
  F::mul(&t, &t, &x32);
  feSquareTimes<F>(&t, &t, 30);
  F::mul(&t, &t, &x30);
  feSquareTimes<F>(&t, &t, 2);
  F::mul(r, &t, a);
}

static u64 feIsZero(const Fe* a) {
  u64 bits = a->v[0] | a->v[1] | a->v[2] | a->v[3];
  u64 nonZero = (bits | (0 - bits)) >> 63;
  return nonZero ^ 1;
}

// Jacobian point (X : Y : Z), x = X/Z^2, y = Y/Z^3; Z = 0 is infinity.
struct JacobianPoint {
  Fe x, y, z;
};

static inline Fe feSelect(const Fe* a, const Fe* b, u64 chooseB) {
  u64 mask = 0 - chooseB;
  Fe r;
  for (int i = 0; i < 4; i++) r.v[i] = (a->v[i] & ~mask) | (b->v[i] & mask);
  return r;
}

// Doubling for a = -3 (4M + 4S); infinity stays infinity.
template <typename F>
static void pointDouble(JacobianPoint* out, const JacobianPoint* p) {
  Fe delta, gamma, beta, alpha, t0, t1, x3, y3, z3;
  F::square(&delta, &p->z);
  F::square(&gamma, &p->y);
  F::mul(&beta, &p->x, &gamma);
  feSub(&t0, &p->x, &delta);
  feAdd(&t1, &p->x, &delta);
  F::mul(&alpha, &t0, &t1);
  feAdd(&t0, &alpha, &alpha);
  feAdd(&alpha, &t0, &alpha);
  F::mul(&z3, &p->y, &p->z);
  feAdd(&z3, &z3, &z3);  // 2 y z: one product and one sum where (y + z)^2 - gamma - delta takes four steps
  feAdd(&beta, &beta, &beta);
  feAdd(&beta, &beta, &beta);  // 4 beta
  F::square(&x3, &alpha);
  feAdd(&t0, &beta, &beta);
  feSub(&x3, &x3, &t0);
  feSub(&t0, &beta, &x3);
  F::mul(&y3, &alpha, &t0);
  F::square(&t1, &gamma);
  feAdd(&t1, &t1, &t1);
  feAdd(&t1, &t1, &t1);
  feAdd(&t1, &t1, &t1);  // 8 gamma^2
  feSub(&y3, &y3, &t1);
  out->x = x3;
  out->y = y3;
  out->z = z3;
}

// General addition (12M + 4S). Inputs that are equal or opposite are the
// caller's to avoid; either input being infinity is handled here by selects.
template <typename F>
static void pointAdd(JacobianPoint* out, const JacobianPoint* p, const JacobianPoint* q) {
  Fe z1z1, z2z2, u1, u2, s1, s2, h, r, hh, hhh, v, t0, x3, y3, z3;
  F::square(&z1z1, &p->z);
  F::square(&z2z2, &q->z);
  F::mul(&u1, &p->x, &z2z2);
  F::mul(&u2, &q->x, &z1z1);
  F::mul(&t0, &q->z, &z2z2);
  F::mul(&s1, &p->y, &t0);
  F::mul(&t0, &p->z, &z1z1);
  F::mul(&s2, &q->y, &t0);
  feSub(&h, &u2, &u1);
  feSub(&r, &s2, &s1);
  F::square(&hh, &h);
  F::mul(&hhh, &h, &hh);
  F::mul(&v, &u1, &hh);
  F::square(&x3, &r);
  feSub(&x3, &x3, &hhh);
  feAdd(&t0, &v, &v);
  feSub(&x3, &x3, &t0);
  feSub(&t0, &v, &x3);
  F::mul(&y3, &r, &t0);
  F::mul(&t0, &s1, &hhh);
  feSub(&y3, &y3, &t0);
  F::mul(&z3, &p->z, &q->z);
  F::mul(&z3, &z3, &h);
  u64 pInfinity = feIsZero(&p->z), qInfinity = feIsZero(&q->z);
  x3 = feSelect(&x3, &q->x, pInfinity);
  y3 = feSelect(&y3, &q->y, pInfinity);
  z3 = feSelect(&z3, &q->z, pInfinity);
  out->x = feSelect(&x3, &p->x, qInfinity);
  out->y = feSelect(&y3, &p->y, qInfinity);
  out->z = feSelect(&z3, &p->z, qInfinity);
}

// Reads table[index - 1] touching every entry, so the index does not show in
// the memory access pattern; index 0 gives the point at infinity (Z = 0).
// Two words at a time (GCC's vector extension).
typedef u64 SelectPair __attribute__((vector_size(16)));
static void selectPoint(JacobianPoint* out, const JacobianPoint table[16], u32 index) {
  static_assert(sizeof(JacobianPoint) == 6 * sizeof(SelectPair), "a point is six pairs of words");
  SelectPair chosen[6] = {};
  for (u32 i = 0; i < 16; i++) {
    u64 diff = (u64)((i + 1) ^ index);
    u64 mask = ((diff | (0 - diff)) >> 63) - 1;  // all ones when i + 1 == index
    SelectPair masks = {mask, mask};
    for (int k = 0; k < 6; k++) {
      SelectPair words;
      memcpy(&words, (const u8*)&table[i] + 16 * k, 16);
      chosen[k] |= words & masks;
    }
  }
  memcpy(out, chosen, sizeof chosen);
}

static bool isSecp256r1(const EcCurve* curve) {
  return curve == &secp256r1Curve ||
         (equal256(&curve->p, &secp256r1Curve.p) && equal256(&curve->a, &secp256r1Curve.a) &&
          equal256(&curve->b, &secp256r1Curve.b));
}

// Bits [5 window - 1, 5 window + 4] of k as one 6-bit value (bit -1 and bits
// above 255 read as 0).
static u32 windowBits(const Uint256* k, int window) {
  int low = 5 * window - 1;
  u64 bits = 0;
  for (int j = 0; j < 6; j++) {
    int bit = low + j;
    if (bit >= 0 && bit < 256) bits |= ((k->limbs[bit / 64] >> (bit % 64)) & 1) << j;
  }
  return (u32)bits;
}

// Signed 5-bit windows from the top (Booth recoding): digit d in [-16, 16]
// with k = sum d 2^(5 window); five doublings and one addition of +-|d| P per
// window, whatever the scalar. With the scalar reduced below n the running
// multiple before an addition is 0 or at least 32 (it is 32 times the sum of
// k >> 5(window + 1) and bit 5 window + 4), and every partial sum stays below
// n, so no addition meets equal or opposite points and the general formulas
// hold throughout.
template <typename F>
static i32 scalePointP256(EcPoint* out, const u32 scalar[8], const EcPoint* p) {
  Uint256 k, reduced;
  memcpy(k.limbs, scalar, 32);
  u64 keep = 0 - (u64)(sub256(&reduced, &k, &secp256r1Curve.n) ^ 1);
  for (int i = 0; i < 4; i++) k.limbs[i] = (k.limbs[i] & keep) | (reduced.limbs[i] & ~keep);

  // table[i] = (i + 1) P; even multiples by doubling, which costs less.
  JacobianPoint table[16];
  feFromUint<F>(&table[0].x, &p->x);
  feFromUint<F>(&table[0].y, &p->y);
  table[0].z = FeOne;
  for (int m = 2; m <= 16; m++) {
    if (m % 2 == 0) {
      pointDouble<F>(&table[m - 1], &table[m / 2 - 1]);
    } else {
      pointAdd<F>(&table[m - 1], &table[m - 2], &table[0]);
    }
  }

  JacobianPoint acc = {FeOne, FeOne, {{0, 0, 0, 0}}}, chosen;
  const Fe zero = {{0, 0, 0, 0}};
  for (int window = 51; window >= 0; window--) {
    if (window != 51) {
      for (int d = 0; d < 5; d++) pointDouble<F>(&acc, &acc);
    }
    u32 bits = windowBits(&k, window);
    // d = t - 16 s with t = bit -1 plus bits 0..3 (0 .. 16) and s = bit 4.
    u32 negative = bits >> 5;
    u32 low = (bits & 1) + ((bits >> 1) & 15);
    u32 mask = 0 - negative;
    u32 magnitude = (low & ~mask) | ((16 - low) & mask);
    selectPoint(&chosen, table, magnitude);
    Fe negatedY;
    feSub(&negatedY, &zero, &chosen.y);
    chosen.y = feSelect(&chosen.y, &negatedY, negative);
    pointAdd<F>(&acc, &acc, &chosen);
  }
  // Only whether the product is infinity leaves this function as a branch:
  // that happens for multiples of the order alone, which no valid key is.
  if (feIsZero(&acc.z)) return 1;
  Fe zInverse, zInverse2, x, y;
  feInvert<F>(&zInverse, &acc.z);
  F::square(&zInverse2, &zInverse);
  F::mul(&x, &acc.x, &zInverse2);
  F::mul(&zInverse2, &zInverse2, &zInverse);
  F::mul(&y, &acc.y, &zInverse2);
  feToUint<F>(&out->x, &x);
  feToUint<F>(&out->y, &y);
  return 0;
}

i32 scalePoint(EcPoint* out, const u32 scalar[8], const EcPoint* p, const EcCurve* curve) {
  if (isSecp256r1(curve)) {
    if (useMulxField()) return scalePointP256<MulxField>(out, scalar, p);
    return scalePointP256<PortableField>(out, scalar, p);
  }
  return scalePointAffine(out, scalar, p, curve);
}

// ---- P-256 on public values: signature verification ---------------------------------

// Addition for every pair of inputs, equal, opposite and infinite ones
// included; branches on the values, so for public points only.
template <typename F>
static void pointAddVariable(JacobianPoint* out, const JacobianPoint* p, const JacobianPoint* q) {
  if (feIsZero(&p->z)) {
    *out = *q;
    return;
  }
  if (feIsZero(&q->z)) {
    *out = *p;
    return;
  }
  Fe z1z1, z2z2, u1, u2, s1, s2, h, r, t0;
  F::square(&z1z1, &p->z);
  F::square(&z2z2, &q->z);
  F::mul(&u1, &p->x, &z2z2);
  F::mul(&u2, &q->x, &z1z1);
  F::mul(&t0, &q->z, &z2z2);
  F::mul(&s1, &p->y, &t0);
  F::mul(&t0, &p->z, &z1z1);
  F::mul(&s2, &q->y, &t0);
  feSub(&h, &u2, &u1);
  feSub(&r, &s2, &s1);
  if (feIsZero(&h)) {
    if (feIsZero(&r)) {
      pointDouble<F>(out, p);
    } else {
      out->x = FeOne;
      out->y = FeOne;
      out->z = Fe{{0, 0, 0, 0}};
    }
    return;
  }
  Fe hh, hhh, v, x3, y3, z3;
  F::square(&hh, &h);
  F::mul(&hhh, &h, &hh);
  F::mul(&v, &u1, &hh);
  F::square(&x3, &r);
  feSub(&x3, &x3, &hhh);
  feAdd(&t0, &v, &v);
  feSub(&x3, &x3, &t0);
  feSub(&t0, &v, &x3);
  F::mul(&y3, &r, &t0);
  F::mul(&t0, &s1, &hhh);
  feSub(&y3, &y3, &t0);
  F::mul(&z3, &p->z, &q->z);
  F::mul(&z3, &z3, &h);
  out->x = x3;
  out->y = y3;
  out->z = z3;
}

enum { P256WnafWidth = 5, P256WnafTableSize = 1 << (P256WnafWidth - 2) };

// P, 3P, 5P, ... 15P.
template <typename F>
static void oddMultiples(JacobianPoint table[P256WnafTableSize], const EcPoint* p) {
  feFromUint<F>(&table[0].x, &p->x);
  feFromUint<F>(&table[0].y, &p->y);
  table[0].z = FeOne;
  JacobianPoint twice;
  pointDouble<F>(&twice, &table[0]);
  for (int i = 1; i < P256WnafTableSize; i++) pointAddVariable<F>(&table[i], &table[i - 1], &twice);
}

template <typename F>
static void addWnafDigit(JacobianPoint* acc, const JacobianPoint table[P256WnafTableSize], i8 digit) {
  if (digit == 0) return;
  JacobianPoint term = table[(digit < 0 ? -digit : digit) / 2];
  if (digit < 0) {
    Fe zero = {{0, 0, 0, 0}};
    feSub(&term.y, &zero, &term.y);
  }
  pointAddVariable<F>(acc, acc, &term);
}

template <typename F>
static i32 linearCombinationP256(Uint256* x, const Uint256* u1, const Uint256* u2, const EcPoint* q) {
  JacobianPoint gTable[P256WnafTableSize], qTable[P256WnafTableSize];
  oddMultiples<F>(gTable, &secp256r1Curve.g);
  oddMultiples<F>(qTable, q);
  i8 d1[260], d2[260];
  i32 n1 = computeWnaf(d1, u1->limbs, 4, P256WnafWidth);
  i32 n2 = computeWnaf(d2, u2->limbs, 4, P256WnafWidth);
  JacobianPoint acc = {FeOne, FeOne, {{0, 0, 0, 0}}};
  for (i32 i = (n1 > n2 ? n1 : n2) - 1; i >= 0; i--) {
    pointDouble<F>(&acc, &acc);
    if (i < n1) addWnafDigit<F>(&acc, gTable, d1[i]);
    if (i < n2) addWnafDigit<F>(&acc, qTable, d2[i]);
  }
  if (feIsZero(&acc.z)) return 1;
  Fe zInverse, zInverse2, affineX;
  feInvert<F>(&zInverse, &acc.z);
  F::square(&zInverse2, &zInverse);
  F::mul(&affineX, &acc.x, &zInverse2);
  feToUint<F>(x, &affineX);
  return 0;
}

i32 p256LinearCombination(Uint256* x, const Uint256* u1, const Uint256* u2, const EcPoint* q) {
  if (useMulxField()) return linearCombinationP256<MulxField>(x, u1, u2, q);
  return linearCombinationP256<PortableField>(x, u1, u2, q);
}

i32 generateRandomNumber(u8 out[32], const EcCurve* curve) {
  int highest = 255;
  while (highest >= 0 && !((curve->n.limbs[highest / 64] >> (highest % 64)) & 1)) highest--;
  for (int attempt = 0; attempt < 1000; attempt++) {
    Uint256 value;
    if (!osRandomBytes(value.limbs, 32)) return 1;
    for (int bit = highest + 1; bit < 256; bit++) value.limbs[bit / 64] &= ~(1ULL << (bit % 64));
    // Keys are 1 .. n - 1: zero and n would make the product infinity.
    if (isZero256(&value) || !below(&value, &curve->n)) continue;
    memcpy(out, value.limbs, 32);
    return 0;
  }
  return 1;
}

Uint256 uint256FromBigEndian(const u8 bytes[32]) {
  Uint256 r;
  for (int i = 0; i < 4; i++) r.limbs[i] = loadU64Be(bytes + 24 - 8 * i);
  return r;
}

void uint256ToBigEndian(u8 bytes[32], const Uint256* value) {
  for (int i = 0; i < 4; i++) storeBe64(bytes + 24 - 8 * i, value->limbs[i]);
}

i32 p256SharedSecret(u8 out[32], const u32 privateKey[8], const EcPoint* peer) {
  memset(out, 0, 32);
  if (!isPointOnCurve(peer, &secp256r1Curve)) return 1;
  EcPoint shared;
  if (scalePoint(&shared, privateKey, peer, &secp256r1Curve)) return 1;
  uint256ToBigEndian(out, &shared.x);
  if (constantTimeIsZero(out, 32)) return 1;
  return 0;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
