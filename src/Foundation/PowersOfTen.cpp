#include "Foundation/PowersOfTen.h"

// Made once by the compiler from exact big integers.

namespace {

// Big integers for the table, 32-bit limbs, least significant first.
constexpr i32 TableLimbs = 48;

// 32 bits of a big integer from bit `at` up; bits below 0 read as zero.
constexpr u32 bitsFrom(const u32* limbs, i32 at) {
  i32 index = at >= 0 ? at / 32 : -((31 - at) / 32);
  i32 shift = at - index * 32;
  u64 low = index >= 0 && index < TableLimbs ? limbs[index] : 0;
  u64 high = index + 1 >= 0 && index + 1 < TableLimbs ? limbs[index + 1] : 0;
  return (u32)((low | high << 32) >> shift);
}

constexpr ScaledPower topBits(const u32* limbs, i32 extraExponent) {
  i32 top = TableLimbs - 1;
  while (top > 0 && limbs[top] == 0) --top;
  i32 bits = top * 32 + 32 - __builtin_clz(limbs[top]);
  i32 bottom = bits - 128;
  u64 high = (u64)bitsFrom(limbs, bottom + 96) << 32 | bitsFrom(limbs, bottom + 64);
  u64 low = (u64)bitsFrom(limbs, bottom + 32) << 32 | bitsFrom(limbs, bottom);
  bool exact = true;
  for (i32 i = 0; i < bottom / 32 && exact; ++i) exact = limbs[i] == 0;
  if (exact && bottom > 0 && bottom % 32) exact = (limbs[bottom / 32] & ((1u << (bottom % 32)) - 1)) == 0;
  return ScaledPower{high, low, bottom + extraExponent, (u8)exact};
}

constexpr ScaledPowerTable makeScaledPowerTable() {
  ScaledPowerTable t{};
  // Non-negative powers: 10^q exactly.
  u32 big[TableLimbs] = {1};
  for (i32 q = 0; q <= ScaleHigh; ++q) {
    if (q > 0) {
      u64 carry = 0;
      for (i32 i = 0; i < TableLimbs; ++i) {
        u64 v = (u64)big[i] * 10 + carry;
        big[i] = (u32)v;
        carry = v >> 32;
      }
    }
    t.entry[q - ScaleLow] = topBits(big, 0);
  }
  // Negative powers: floor(2^1535 / 10^j), each from the last by one more
  // exact division by 10 (floors of floors by integers stay exact).
  u32 x[TableLimbs] = {};
  x[TableLimbs - 1] = 1u << 31;
  for (i32 j = 1; j <= -ScaleLow; ++j) {
    u64 rest = 0;
    for (i32 i = TableLimbs - 1; i >= 0; --i) {
      u64 cur = (rest << 32) | x[i];
      x[i] = (u32)(cur / 10);
      rest = cur % 10;
    }
    ScaledPower p = topBits(x, -(TableLimbs * 32 - 1));
    p.exact = 0;  // 10^-j never ends in binary
    t.entry[-j - ScaleLow] = p;
  }
  return t;
}

}  // namespace

constexpr ScaledPowerTable ScaledPowers = makeScaledPowerTable();
