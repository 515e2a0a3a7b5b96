#pragma once
// Powers of ten as 128-bit binary mantissas, for the writer and the reader of
// decimal reals.
#include "Foundation/Types.h"

// 10^q as a 128-bit mantissa cut (not rounded) from the exact value:
// 10^q = (high:low + d) * 2^exponent with 0 <= d < 1 and the top bit of high
// set; exact is 1 when the power has no bits below the 128 (d = 0).
struct ScaledPower {
  u64 high;
  u64 low;
  i32 exponent;
  u8 exact;
};
// Every scale a double with up to 19 digits needs, written or read.
constexpr i32 ScaleLow = -345, ScaleHigh = 345;
struct ScaledPowerTable {
  ScaledPower entry[ScaleHigh - ScaleLow + 1];
};
extern const ScaledPowerTable ScaledPowers;
