#include "Foundation/DecimalText.h"

// Digits of a magnitude from the 10^18 place down, units digit always.
static void writeMagnitude(u64 magnitude, ByteWriter* w) {
  u64 divisor = 1000000000000000000ull;
  bool started = false;
  while (divisor > 1) {
    u64 digit = magnitude / divisor;
    magnitude %= divisor;
    if (digit || started) {
      writeByte((u8)('0' + digit), w);
      started = true;
    }
    divisor /= 10;
  }
  writeByte((u8)('0' + magnitude), w);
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
    writeByte('.', w);
    u64 fraction = magnitude % d;
    for (u64 place = d / 10; place >= 1; place /= 10) {
      writeByte((u8)('0' + (fraction / place) % 10), w);
      if (place == 1) break;
    }
  }
}
