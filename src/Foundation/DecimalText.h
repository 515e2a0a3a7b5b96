#pragma once
// Numbers to decimal text, digit by digit, through a ByteWriter.
#include "Foundation/ByteWriter.h"

struct ExtendedFloat {
  u64 mantissa;
  i32 exponent;  // value = mantissa * 2^exponent
  u8 sign;
};

void writeSignedDecimal(i64 value, ByteWriter* w);
void writeFixedPoint(i64 value, i64 decimals, ByteWriter* w);
// S = 0: N decimals. S > 0: N significant digits, scientific form past S digits.
void writeDouble(f64 value, u32 significantThreshold, u32 digits, u8 trim, ByteWriter* w);
ExtendedFloat addExtendedFloats(ExtendedFloat a, ExtendedFloat b);
