#include "Foundation/DecimalText.h"

// Digits of a magnitude, units digit always. They are produced into a local
// buffer and copied as the one-byte writes would: what fits is kept.
static void writeMagnitude(u64 magnitude, ByteWriter* w) {
  char digits[20];
  i32 n = 20;
  do {
    digits[--n] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  writeBytes(digits + n, 20 - n, w);
}

// The magnitude of INT64_MIN does not fit an i64; take it as u64.
static u64 magnitudeOf(i64 value) { return value < 0 ? 0 - (u64)value : (u64)value; }

void writeSignedDecimal(i64 value, ByteWriter* w) {
  if (value < 0) writeByte('-', w);
  writeMagnitude(magnitudeOf(value), w);
}

void writeFixedPoint(i64 value, i64 decimals, ByteWriter* w) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  u64 d = 1;
  for (i64 i = 0; i < decimals; ++i) d *= 10;
  if (value < 0) writeByte('-', w);
  u64 magnitude = magnitudeOf(value);
  writeMagnitude(magnitude / d, w);
  if (decimals >= 1) {
    char text[20];
    text[0] = '.';
    u64 fraction = magnitude % d;
    for (i64 i = decimals; i >= 1; --i) {
      text[i] = (char)('0' + fraction % 10);
      fraction /= 10;
    }
    writeBytes(text, decimals + 1, w);
  }
}
