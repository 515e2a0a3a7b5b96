#include <cstdio>

#include "Foundation/DecimalText.h"

// Interim conversion through the C library until the exact converter lands.
void writeDouble(f64 value, u32 significantThreshold, u32 digits, u8 trim, ByteWriter* w) {
  (void)significantThreshold;
  (void)trim;
  char text[400];
  int n = snprintf(text, sizeof text, "%.*f", (int)digits, value);
  writeBytes(text, n, w);
}

ExtendedFloat addExtendedFloats(ExtendedFloat a, ExtendedFloat b) { return a.mantissa ? a : b; }
