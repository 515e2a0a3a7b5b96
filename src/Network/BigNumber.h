#pragma once
// Unsigned integers of up to 4096 bits as u64 limbs, least significant first,
// with Montgomery arithmetic modulo an odd number. Used for signature
// verification only: every value here is public, so the arithmetic is plain
// variable-time code.
#include "Foundation/Types.h"

enum { BigNumberMaxLimbs = 64 };

struct MontgomeryModulus {
  u32 limbCount;
  u32 bitCount;
  u64 inverse;  // -modulus^-1 mod 2^64
  u64 modulus[BigNumberMaxLimbs];
  u64 rSquared[BigNumberMaxLimbs];  // R^2 mod modulus, R = 2^(64 limbCount)
};

// Big-endian bytes into limbCount limbs; false when the value needs more.
bool bigFromBytes(u64* out, u32 limbCount, const u8* bytes, i64 length);
// The low `length` bytes, big-endian; false when the value does not fit.
bool bigToBytes(u8* out, i64 length, const u64* value, u32 limbCount);
// -1, 0 or 1 as a is below, equal to or above b.
i32 bigCompare(const u64* a, const u64* b, u32 limbCount);
bool bigIsZero(const u64* a, u32 limbCount);
u32 bigBitLength(const u64* a, u32 limbCount);
// out = a - b mod 2^(64 limbCount); returns the borrow.
u64 bigSubtract(u64* out, const u64* a, const u64* b, u32 limbCount);

// False when the modulus is even, zero or one.
bool setupMontgomery(MontgomeryModulus* m, const u64* modulus, u32 limbCount);
// out = a b R^-1 mod m, for a and b below m; out may alias either.
void montgomeryMultiply(u64* out, const u64* a, const u64* b, const MontgomeryModulus* m);
// out = a b mod m for a and b below m.
void modularMultiply(u64* out, const u64* a, const u64* b, const MontgomeryModulus* m);
// out = base^exponent mod m for a base below m.
void modularPower(u64* out, const u64* base, u64 exponent, const MontgomeryModulus* m);
// out = a^-1 mod m for an odd m and 0 < a < m; false when no inverse exists.
bool modularInverse(u64* out, const u64* a, const MontgomeryModulus* m);

// Width-w non-adjacent form: digits[i] is 0 or odd in (-2^(w-1), 2^(w-1)),
// least significant first; returns the digit count (at most 64 limbCount + 1).
i32 computeWnaf(i8* digits, const u64* scalar, u32 limbCount, i32 width);
