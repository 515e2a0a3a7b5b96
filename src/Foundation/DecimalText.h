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
// The shortest text, at most 17 significant digits, that parseDouble reads
// back as the very same double (negative zero as "-0"): the fixed form while
// it needs at most 17 digits, else the scientific one. Infinity and NaN are
// written as writeDouble writes them.
void writeShortestDouble(f64 value, ByteWriter* w);
ExtendedFloat addExtendedFloats(ExtendedFloat a, ExtendedFloat b);
