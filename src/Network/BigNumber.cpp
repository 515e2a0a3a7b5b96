/*
 * Arithmetic on unsigned numbers held as arrays of 64-bit limbs, lowest limb first, with work
 * space on the stack for up to BigNumberMaxLimbs limbs. Byte strings are big-endian and are
 * converted on the way in and out. setupMontgomery has to succeed before a modulus is used: it
 * derives the two constants with which montgomeryMultiply replaces division by word shifts.
 * modularMultiply and modularPower are built on that product, while modularInverse needs just the
 * modulus and works by halving and subtracting.
 */
#include "Network/BigNumber.h"

#include <string.h>

bool bigFromBytes(u64* out, u32 limbCount, const u8* bytes, i64 length) {
  memset(out, 0, limbCount * sizeof(u64));
  // Leading zeros are dropped before the size check, so 33 bytes that begin with a zero still fit
  // four limbs.
  while (length > 0 && bytes[0] == 0) {
    bytes++;
    length--;
  }
  if (length > (i64)limbCount * 8) return false;
  for (i64 i = 0; i < length; i++) {
    // The last byte lands at bit 0. With length 9, byte 0 goes to bit 64, the lowest byte of limb
    // 1.
    i64 bit = 8 * (length - 1 - i);
    out[bit / 64] |= (u64)bytes[i] << (bit % 64);
  }
  return true;
}

bool bigToBytes(u8* out, i64 length, const u64* value, u32 limbCount) {
  for (i64 i = 0; i < length; i++) {
    i64 bit = 8 * (length - 1 - i);
    out[i] = bit / 64 < limbCount ? (u8)(value[bit / 64] >> (bit % 64)) : 0;
  }
  // Any nonzero byte that found no place in out makes the result false; out then holds the low
  // bytes of the value.
  for (u32 limb = 0; limb < limbCount; limb++) {
    for (u32 byte = 0; byte < 8; byte++) {
      if ((i64)(limb * 8 + byte) >= length && (u8)(value[limb] >> (8 * byte))) return false;
    }
  }
  return true;
}

i32 bigCompare(const u64* a, const u64* b, u32 limbCount) {
  for (u32 i = limbCount; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

bool bigIsZero(const u64* a, u32 limbCount) {
  u64 bits = 0;
  for (u32 i = 0; i < limbCount; i++) bits |= a[i];
  return bits == 0;
}

u32 bigBitLength(const u64* a, u32 limbCount) {
  for (u32 i = limbCount; i-- > 0;) {
    // Limb 1 holding the value 1, with nothing above it, gives 64 + 64 - 63 = 65. Zero limbs are
    // skipped, as the builtin is undefined for 0.
    if (a[i]) return 64 * i + 64 - (u32)__builtin_clzll(a[i]);
  }
  return 0;
}

u64 bigSubtract(u64* out, const u64* a, const u64* b, u32 limbCount) {
  u64 borrow = 0;
  for (u32 i = 0; i < limbCount; i++) {
    // A negative difference wraps in 128 bits, so bit 64 is the borrow: 0 - 1 gives a limb of all
    // ones and borrow 1. Each limb is read before it is written, so out may be a or b.
    u128 d = (u128)a[i] - b[i] - borrow;
    out[i] = (u64)d;
    borrow = (u64)(d >> 64) & 1;
  }
  return borrow;
}

static u64 bigAdd(u64* out, const u64* a, const u64* b, u32 limbCount) {
  u64 carry = 0;
  for (u32 i = 0; i < limbCount; i++) {
    u128 s = (u128)a[i] + b[i] + carry;
    out[i] = (u64)s;
    carry = (u64)(s >> 64);
  }
  return carry;
}

// x = 2x mod m for x below m.
static void doubleModulo(u64* x, const MontgomeryModulus* m) {
  u32 n = m->limbCount;
  u64 top = x[n - 1] >> 63;
  // Runs from the top down so that x[i - 1] still has its old value.
  for (u32 i = n; i-- > 1;) x[i] = (x[i] << 1) | (x[i - 1] >> 63);
  x[0] <<= 1;
  // 2x is below 2m, so one subtraction is enough. If a bit was shifted out, the borrow of the
  // subtraction cancels it.
  if (top || bigCompare(x, m->modulus, n) >= 0) bigSubtract(x, x, m->modulus, n);
}

// The multiplication by one word of b and the reduction step share one pass
// over the words (the reduction's factor only needs the lowest word of the
// sum, known before the pass), so each word of the accumulator is loaded
// and stored once per step instead of twice.
void montgomeryMultiply(u64* out, const u64* a, const u64* b, const MontgomeryModulus* m) {
  u32 n = m->limbCount;
  const u64* q = m->modulus;
  // The result is a b / R mod m with R = 2^(64 n). It builds up in t, so out may be the same array
  // as a or b.
  u64 t[BigNumberMaxLimbs + 1];
  memset(t, 0, (n + 1) * sizeof(u64));
  for (u32 i = 0; i < n; i++) {
    u64 bi = b[i];
    u128 product = (u128)a[0] * bi + t[0];
    u64 low = (u64)product;
    u64 productCarry = (u64)(product >> 64);
    // inverse is -1/q[0] modulo 2^64, so adding factor times the modulus clears the lowest word.
    // Storing each word one place lower then divides by 2^64 exactly.
    u64 factor = low * m->inverse;
    u128 reduced = (u128)factor * q[0] + low;  // the low word is zero
    u64 reduceCarry = (u64)(reduced >> 64);
    for (u32 j = 1; j < n; j++) {
      product = (u128)a[j] * bi + t[j] + productCarry;
      productCarry = (u64)(product >> 64);
      reduced = (u128)factor * q[j] + (u64)product + reduceCarry;
      reduceCarry = (u64)(reduced >> 64);
      t[j - 1] = (u64)reduced;
    }
    u128 top = (u128)t[n] + productCarry + reduceCarry;
    t[n - 1] = (u64)top;
    t[n] = (u64)(top >> 64);
  }
  // For operands below the modulus the sum is below twice the modulus, so one subtraction finishes
  // the reduction.
  if (t[n] || bigCompare(t, q, n) >= 0) bigSubtract(t, t, q, n);
  memcpy(out, t, n * sizeof(u64));
}

bool setupMontgomery(MontgomeryModulus* m, const u64* modulus, u32 limbCount) {
  // An even modulus has no inverse modulo 2^64, so the reduction could not work. Zero is even and
  // fails here as well.
  if (limbCount == 0 || limbCount > BigNumberMaxLimbs || !(modulus[0] & 1)) return false;
  u32 bits = bigBitLength(modulus, limbCount);
  if (bits < 2) return false;
  memset(m, 0, sizeof *m);
  m->limbCount = limbCount;
  m->bitCount = bits;
  memcpy(m->modulus, modulus, limbCount * sizeof(u64));
  // Newton's iteration doubles the correct low bits of the inverse each step.
  u64 inverse = 1;
  // 1 is correct to one bit for any odd number, so six steps give 2, 4, 8, 16, 32 and 64 bits.
  for (int i = 0; i < 6; i++) inverse *= 2 - modulus[0] * inverse;
  m->inverse = 0 - inverse;

  // R mod m by doubling from the top bit of m, then R^2 as the Montgomery form
  // of 2^(64 n): double up to 2^j R for the odd part j of 64 n, and square in
  // the Montgomery domain once per factor of two.
  u64* x = m->rSquared;
  // The power of two at the top bit is below m, since m is odd and has at least two bits;
  // doubleModulo relies on that.
  x[(bits - 1) / 64] = 1ULL << ((bits - 1) % 64);
  for (u32 i = bits - 1; i < 64 * limbCount; i++) doubleModulo(x, m);
  u32 exponent = 64 * limbCount;
  // Four limbs give 256, so one doubling makes 2R and eight squarings raise the 2 to 2^256. Six
  // limbs give 384 = 3 * 128: three doublings, seven squarings.
  u32 squarings = (u32)__builtin_ctz(exponent);
  for (u32 i = 0; i < (exponent >> squarings); i++) doubleModulo(x, m);
  for (u32 i = 0; i < squarings; i++) montgomeryMultiply(x, x, x, m);
  return true;
}

void modularMultiply(u64* out, const u64* a, const u64* b, const MontgomeryModulus* m) {
  u64 t[BigNumberMaxLimbs];
  montgomeryMultiply(t, a, b, m);
  // The first product carries a factor 1/R; multiplying by R^2 and dividing by R once more removes
  // it.
  montgomeryMultiply(out, t, m->rSquared, m);
}

void modularPower(u64* out, const u64* base, u64 exponent, const MontgomeryModulus* m) {
  u32 n = m->limbCount;
  u64 one[BigNumberMaxLimbs] = {1};
  // Handled apart because the leading-zero count below is undefined for 0.
  if (exponent == 0) {
    memcpy(out, one, n * sizeof(u64));
    return;
  }
  u64 x[BigNumberMaxLimbs], acc[BigNumberMaxLimbs];
  montgomeryMultiply(x, base, m->rSquared, m);
  memcpy(acc, x, n * sizeof(u64));
  // acc = x accounts for the top set bit, so the loop starts one below it: for 65537 that is bit
  // 62 - 47 = 15. Exponent 1 skips the loop.
  for (i32 bit = 62 - __builtin_clzll(exponent); bit >= 0; bit--) {
    montgomeryMultiply(acc, acc, acc, m);
    if ((exponent >> bit) & 1) montgomeryMultiply(acc, acc, x, m);
  }
  montgomeryMultiply(out, acc, one, m);
}

static void halveModulo(u64* x, const MontgomeryModulus* m) {
  u32 n = m->limbCount;
  u64 carry = 0;
  // Adding the odd modulus makes an odd x even without changing its residue, and the carry becomes
  // the new top bit. With m = 7, x = 3 becomes 10 / 2 = 5.
  if (x[0] & 1) carry = bigAdd(x, x, m->modulus, n);
  for (u32 i = 0; i < n; i++) x[i] = (x[i] >> 1) | ((i + 1 < n ? x[i + 1] : carry) << 63);
}

static void subtractModulo(u64* x, const u64* y, const MontgomeryModulus* m) {
  // A borrow means the difference wrapped; adding the modulus wraps it back into range.
  if (bigSubtract(x, x, y, m->limbCount)) bigAdd(x, x, m->modulus, m->limbCount);
}

bool modularInverse(u64* out, const u64* a, const MontgomeryModulus* m) {
  // Binary extended Euclid: u = x1 a and v = x2 a (mod m) throughout.
  u32 n = m->limbCount;
  u64 u[BigNumberMaxLimbs], v[BigNumberMaxLimbs], x1[BigNumberMaxLimbs] = {1}, x2[BigNumberMaxLimbs] = {0};
  memcpy(u, a, n * sizeof(u64));
  memcpy(v, m->modulus, n * sizeof(u64));
  if (bigIsZero(u, n) || bigCompare(u, v, n) >= 0) return false;
  u64 one[BigNumberMaxLimbs] = {1};
  while (bigCompare(u, one, n) != 0 && bigCompare(v, one, n) != 0) {
    // Reaching zero means that a and the modulus share a factor and no inverse exists. The test
    // also protects the halving loops below, which would not end on zero.
    if (bigIsZero(u, n) || bigIsZero(v, n)) return false;
    while (!(u[0] & 1)) {
      for (u32 i = 0; i < n; i++) u[i] = (u[i] >> 1) | (i + 1 < n ? u[i + 1] << 63 : 0);
      halveModulo(x1, m);
    }
    while (!(v[0] & 1)) {
      for (u32 i = 0; i < n; i++) v[i] = (v[i] >> 1) | (i + 1 < n ? v[i + 1] << 63 : 0);
      halveModulo(x2, m);
    }
    // Both values are odd here, so the difference is even and the next round can halve it.
    if (bigCompare(u, v, n) >= 0) {
      bigSubtract(u, u, v, n);
      subtractModulo(x1, x2, m);
    } else {
      bigSubtract(v, v, u, n);
      subtractModulo(x2, x1, m);
    }
  }
  memcpy(out, bigCompare(u, one, n) == 0 ? x1 : x2, n * sizeof(u64));
  return true;
}

i32 computeWnaf(i8* digits, const u64* scalar, u32 limbCount, i32 width) {
  // The extra limb takes the carry when a negative digit rounds k up past the scalar's top bit.
  u64 k[BigNumberMaxLimbs + 1];
  memcpy(k, scalar, limbCount * sizeof(u64));
  k[limbCount] = 0;
  u32 n = limbCount + 1;
  i32 count = 0;
  i64 window = 1LL << width;
  while (!bigIsZero(k, n)) {
    i64 digit = 0;
    if (k[0] & 1) {
      digit = (i64)(k[0] & (u64)(window - 1));
      // Picks the residue nearest to zero. With width 4, k = 15 gives digit -1 and k becomes 16,
      // so the digits are -1, 0, 0, 0, 1, lowest first. Widths 2 to 8 keep every digit within an
      // i8.
      if (digit >= window / 2) digit -= window;
      // k -= digit, which clears the low `width` bits.
      u64 d[BigNumberMaxLimbs + 1] = {0};
      if (digit > 0) {
        d[0] = (u64)digit;
        bigSubtract(k, k, d, n);
      } else {
        d[0] = (u64)(-digit);
        bigAdd(k, k, d, n);
      }
    }
    digits[count++] = (i8)digit;
    for (u32 i = 0; i < n; i++) k[i] = (k[i] >> 1) | (i + 1 < n ? k[i + 1] << 63 : 0);
  }
  return count;
}
