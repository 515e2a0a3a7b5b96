#include <cstring>

#include "Foundation/DecimalText.h"
#include "Foundation/PowersOfTen.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"

// Reals are written from the exact value of the double, rounded half away
// from zero at the requested decimal position. Significant digits of any
// magnitude take a 128-bit power of ten when its error provably cannot
// change a digit or the rounding; common magnitudes take an exact 128-bit
// integer path; everything else goes through an exact big-number expansion.
// All decide every digit from the exact value, so they agree.

namespace {

constexpr i32 LowestPosition = -1080;  // the smallest subnormal has 1074 decimals
constexpr i32 LowestRounding = -1079;
constexpr i32 DigitSlots = 1400;       // positions -1080 .. 319

struct Pow10Table {
  u128 value[39];
};
constexpr Pow10Table makePow10Table() {
  Pow10Table t{};
  u128 v = 1;
  for (int i = 0; i < 39; ++i) {
    t.value[i] = v;
    v *= 10;
  }
  return t;
}
constexpr Pow10Table Pow10 = makePow10Table();


// Decimal digits by position: digit at position p is digits[p - lowest] for
// lowest <= p <= highest, and 0 outside.
struct DigitView {
  const u8* digits;
  i32 lowest;
  i32 highest;
  u8 at(i32 p) const { return (p >= lowest && p <= highest) ? digits[p - lowest] : 0; }
};

i32 bitLength128(u128 v) {
  u64 hi = (u64)(v >> 64), lo = (u64)v;
  if (hi) return 128 - __builtin_clzll(hi);
  return lo ? 64 - __builtin_clzll(lo) : 0;
}

// floor(m * 2^e * 10^k) and whether the dropped part is at least one half.
// Returns false when the operands leave the 128-bit range.
bool scaleAndRound(u64 m, i32 e, i32 k, u128* floorValue, bool* roundUp) {
  if (k >= 0) {
    if (k > 22) return false;
    u128 p = (u128)m * Pow10.value[k];
    if (e >= 0) {
      if (e >= 128 || bitLength128(p) + e > 127) return false;
      *floorValue = p << e;
      *roundUp = false;
      return true;
    }
    i32 s = -e;
    if (s >= 128) {
      // p < 2^127 and the shift is at least 128: well below one half.
      *floorValue = 0;
      *roundUp = false;
      return true;
    }
    *floorValue = p >> s;
    u128 rest = p & (((u128)1 << s) - 1);
    *roundUp = rest >= ((u128)1 << (s - 1));
    return true;
  }
  i32 j = -k;
  if (j > 38) return false;
  u128 divisor = Pow10.value[j];
  u128 numerator;
  if (e >= 0) {
    if (e > 74) return false;
    numerator = (u128)m << e;
  } else {
    i32 s = -e;
    if (bitLength128(divisor) + s > 127) return false;
    divisor <<= s;
    numerator = m;
  }
  *floorValue = numerator / divisor;
  u128 rest = numerator % divisor;
  *roundUp = rest >= divisor - rest;
  return true;
}

// --- Exact expansion ---------------------------------------------------------

// Binary fraction below the point, in 32-bit limbs, least significant first;
// value = limbs / 2^(32 * count).
struct Fraction {
  u32 limbs[36];
  i32 count;
  i32 low;  // limbs below this index are zero
};

// Expands m * 2^e into digits. S = 0: down to position -N. S > 0: down to N
// significant digits below the leading one. Fills digits[p - LowestPosition]
// for the positions it computes and returns the leading position (or a
// position below everything computed when the value is below the range).
struct Expansion {
  u8 digits[DigitSlots];
  i32 lowest;   // lowest position computed
  i32 highest;  // highest position holding a digit
  i32 leading;  // most significant non-zero digit, or INT32_MIN
};

void expandExactly(u64 m, i32 e, u32 S, u32 N, Expansion* x) {
  x->leading = INT32_MIN;
  x->highest = -1;
  x->lowest = 0;
  // Integer part.
  u32 big[36];
  i32 bigCount = 0;
  if (e >= 0) {
    i32 word = e / 32, bit = e % 32;
    memset(big, 0, sizeof(u32) * (size_t)(word + 3));
    u64 shifted_lo = m << bit;
    u64 carry = bit ? (m >> (64 - bit)) : 0;
    big[word] = (u32)shifted_lo;
    big[word + 1] = (u32)(shifted_lo >> 32);
    big[word + 2] = (u32)carry;
    bigCount = word + 3;
  } else if (e > -64) {
    u64 whole = m >> -e;
    big[0] = (u32)whole;
    big[1] = (u32)(whole >> 32);
    bigCount = 2;
  }
  while (bigCount > 0 && big[bigCount - 1] == 0) --bigCount;
  i32 position = 0;
  while (bigCount > 0) {
    u64 rest = 0;
    for (i32 i = bigCount - 1; i >= 0; --i) {
      u64 cur = (rest << 32) | big[i];
      big[i] = (u32)(cur / 1000000000u);
      rest = cur % 1000000000u;
    }
    while (bigCount > 0 && big[bigCount - 1] == 0) --bigCount;
    for (int i = 0; i < 9; ++i) {
      u8 d = (u8)(rest % 10);
      rest /= 10;
      x->digits[position - LowestPosition] = d;
      if (d) x->leading = position;
      ++position;
    }
  }
  x->highest = position - 1;
  if (x->highest < 0) {
    x->highest = 0;
    x->digits[0 - LowestPosition] = 0;
  }
  // Fraction part.
  if (e >= 0) return;
  i32 b = -e;
  Fraction f;
  f.count = (b + 31) / 32;
  memset(f.limbs, 0, sizeof f.limbs);
  // Place the low b bits of m so that the point sits at the top of limb count-1.
  u64 fracBits = b >= 64 ? m : (m & ((1ull << b) - 1));
  i32 shift = f.count * 32 - b;  // 0..31: move the fraction up to the point
  {
    u128 v = (u128)fracBits << shift;
    // The fraction's bits occupy the top b bits of count limbs; its low set
    // bits start at bit (count*32 - b) + 0.
    i32 bitPos = 0;
    for (i32 i = 0; i < 4 && bitPos < 128; ++i, bitPos += 32) {
      if (i < f.count) f.limbs[i] = (u32)(v >> bitPos);
    }
    // When b > 64 the m bits sit far below the point: the limbs computed
    // above are the lowest ones, which is where they belong.
  }
  f.low = 0;
  i32 needed = INT32_MIN;  // lowest position that must be produced
  if (S == 0) needed = -(i32)(N > 1079 ? 1079 : N) - 1;
  if (x->leading != INT32_MIN && S != 0) needed = x->leading - (i32)(N > 1400 ? 1400 : N);
  if (needed < LowestPosition) needed = LowestPosition;
  position = -1;
  bool fractionLeft = true;
  while (position >= LowestPosition) {
    if (needed != INT32_MIN && position < needed) break;
    if (!fractionLeft) break;
    u64 carry = 0;
    bool any = false;
    for (i32 i = f.low; i < f.count; ++i) {
      u64 cur = (u64)f.limbs[i] * 1000000000u + carry;
      f.limbs[i] = (u32)cur;
      carry = cur >> 32;
      any = any || f.limbs[i];
    }
    while (f.low < f.count && f.limbs[f.low] == 0) ++f.low;
    fractionLeft = any;
    u32 chunk = (u32)carry;
    for (int i = 8; i >= 0; --i) {
      u32 d = chunk % 10;
      chunk /= 10;
      i32 p = position - i;
      if (p >= LowestPosition) x->digits[p - LowestPosition] = (u8)d;
    }
    for (int i = 0; i < 9; ++i) {
      i32 p = position - i;
      if (p < LowestPosition) break;
      if (x->leading == INT32_MIN && x->digits[p - LowestPosition]) {
        x->leading = p;
        if (S != 0) {
          needed = p - (i32)(N > 1400 ? 1400 : N);
          if (needed < LowestPosition) needed = LowestPosition;
        }
      }
    }
    position -= 9;
  }
  x->lowest = position + 1 < LowestPosition ? LowestPosition : position + 1;
}

// --- Form ----------------------------------------------------------------------

// Writes the rounded digits in fixed or scientific form.
void writeForm(DigitView v, i32 leading, i32 rounding, u32 S, u8 trim, bool negative, ByteWriter* w) {
  char out[1420];
  i32 n = 0;
  if (negative) out[n++] = '-';
  if (trim) {
    while (rounding < 0 && v.at(rounding) == 0) ++rounding;
  }
  i32 count = (leading >= 0 ? leading + 1 : 1) + (rounding < 0 ? -rounding : 0);
  if (S != 0 && count > (i32)S && leading != 0) {
    out[n++] = (char)('0' + v.at(leading));
    if (rounding < leading) {
      out[n++] = '.';
      for (i32 p = leading - 1; p >= rounding; --p) out[n++] = (char)('0' + v.at(p));
    }
    out[n++] = 'e';
    if (leading < 0) out[n++] = '-';
    i32 magnitude = leading < 0 ? -leading : leading;
    char exponent[8];
    i32 k = 0;
    do {
      exponent[k++] = (char)('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    while (k) out[n++] = exponent[--k];
  } else {
    i32 top = leading > 0 ? leading : 0;
    i32 bottom = rounding < 0 ? rounding : 0;
    for (i32 p = top; p >= bottom; --p) {
      if (p == -1) out[n++] = '.';
      out[n++] = (char)('0' + (p >= rounding ? v.at(p) : 0));
    }
  }
  writeBytes(out, n, w);
}

// Adds one unit at position p of the expansion, carrying upwards.
i32 addUnitAt(Expansion* x, i32 p) {
  while (true) {
    if (p > x->highest) {
      x->digits[p - LowestPosition] = 1;
      x->highest = p;
      return p;
    }
    u8* d = &x->digits[p - LowestPosition];
    if (*d == 9) {
      *d = 0;
      ++p;
      continue;
    }
    ++*d;
    return p;
  }
}

// Writes q, whose digits stand at positions leading down to rounding, in the
// fixed or scientific form; q = 0 means every written digit is 0.
void writeFastForm(u64 q, i32 leading, i32 rounding, u32 S, u8 trim, bool negative, ByteWriter* w) {
  char digits[24] = {'0'};
  i32 count = 0;
  if (q) {
    if (trim) {
      while (rounding < 0 && q % 10 == 0) {
        q /= 10;
        ++rounding;
      }
    }
    char reversed[24];
    do {
      reversed[count++] = (char)('0' + q % 10);
      q /= 10;
    } while (q);
    for (i32 i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  } else {
    if (trim && rounding < 0) rounding = 0;
    leading = rounding - 1;
  }
  // A fixed form may reach from 10^308 down to 10^-345.
  char out[704];
  i32 n = 0;
  if (negative) out[n++] = '-';
  i32 total = (leading >= 0 ? leading + 1 : 1) + (rounding < 0 ? -rounding : 0);
  if (S != 0 && total > (i32)S && leading != 0) {
    out[n++] = digits[0];
    if (count > 1) {
      out[n++] = '.';
      for (i32 i = 1; i < count; ++i) out[n++] = digits[i];
    }
    out[n++] = 'e';
    if (leading < 0) out[n++] = '-';
    i32 magnitude = leading < 0 ? -leading : leading;
    if (magnitude >= 100) out[n++] = (char)('0' + magnitude / 100);
    if (magnitude >= 10) out[n++] = (char)('0' + magnitude / 10 % 10);
    out[n++] = (char)('0' + magnitude % 10);
  } else if (leading >= 0) {
    i32 whole = leading + 1 < count ? leading + 1 : count;
    for (i32 i = 0; i < whole; ++i) out[n++] = digits[i];
    for (i32 p = rounding; p > 0; --p) out[n++] = '0';
    if (rounding < 0) {
      out[n++] = '.';
      for (i32 i = whole; i < count; ++i) out[n++] = digits[i];
    }
  } else {
    out[n++] = '0';
    if (rounding < 0) {
      out[n++] = '.';
      for (i32 p = -1; p > leading && p >= rounding; --p) out[n++] = '0';
      for (i32 i = 0; i < count; ++i) out[n++] = digits[i];
    }
  }
  writeBytes(out, n, w);
}

// N significant digits of m * 2^e for the whole double range: the value
// times 10^k through the 128-bit power, whose cut-off part moves the product
// by less than one unit of the 64 fraction bits kept. When that cannot
// change the integer part or the side of the half (all but a few values in
// 2^60), the digits and the rounding are those of the exact value; else the
// caller takes an exact path.
bool writeSignificantScaled(u64 m, i32 e, u32 S, u32 N, u8 trim, bool negative, ByteWriter* w) {
  if (N < 1 || N > 18) return false;
  i32 bitLength = 64 - __builtin_clzll(m);
  i32 e2 = bitLength - 1 + e;
  i32 leading = (i32)(((i64)e2 * 646456993) >> 31);  // the leading position or one below it
  i32 rounding = leading - (i32)N + 1;
  i32 k = -rounding;
  if (k < ScaleLow || k > ScaleHigh) return false;
  const ScaledPower& p = ScaledPowers.entry[k - ScaleLow];
  // m * (high:low) in three 64-bit words.
  u128 low = (u128)m * p.low;
  u128 high = (u128)m * p.high;
  u128 middle = (low >> 64) + (u64)high;
  u64 w0 = (u64)low;
  u128 top = ((u128)((u64)(high >> 64) + (u64)(middle >> 64)) << 64) | (u64)middle;
  // The scaled value is (product >> shift); the result below 10^19 < 2^64
  // and the product's size put shift - 64 between bitLength and 117.
  i32 below = -(p.exponent + e) - 64;
  if (below < 1 || below > 127) return false;
  u128 t = below < 64 ? (top << (64 - below)) | (w0 >> below) : top >> (below - 64);
  u128 whole = t >> 64;
  u64 fraction = (u64)t;  // the first 64 bits below the point
  const u64 half = 1ull << 63;
  bool roundUp;
  if (p.exact) roundUp = fraction >= half;
  else if (fraction <= half - 3) roundUp = false;
  else if (fraction >= half && fraction <= ~0ull - 3) roundUp = true;
  else return false;
  u64 limit = (u64)Pow10.value[N];
  if (whole >= limit) {
    // One digit more than asked: the dropped digit decides the rounding.
    if (whole >= (u128)limit * 10) return false;
    u64 v = (u64)whole;
    roundUp = v % 10 >= 5;
    whole = v / 10;
    ++leading;
    ++rounding;
  }
  if (whole < limit / 10) return false;
  u64 v = (u64)whole + roundUp;
  if (v == limit) {
    v = limit / 10;
    ++leading;
    ++rounding;
  }
  writeFastForm(v, leading, rounding, S, trim, negative, w);
  return true;
}

bool writeDoubleFast(u64 m, i32 e, u32 S, u32 N, u8 trim, bool negative, ByteWriter* w) {
  u128 q;
  bool roundUp;
  if (S == 0) {
    if (N > 19) return false;
    i32 rounding = -(i32)N;
    if (!scaleAndRound(m, e, (i32)N, &q, &roundUp)) return false;
    q += roundUp;
    if (q >= (u128)10000000000000000000ull) return false;
    u64 v = (u64)q;
    i32 count = 1;
    for (u64 t = v; t >= 10; t /= 10) ++count;
    writeFastForm(v, rounding + count - 1, rounding, S, trim, negative, w);
    return true;
  }
  if (N < 1 || N > 18) return false;
  i32 e2 = (63 - __builtin_clzll(m)) + e;
  // floor(e2 * log10(2)): exact over the double range, and either the
  // leading position or one below it.
  i32 leading = (i32)(((i64)e2 * 646456993) >> 31);
  i32 rounding = leading - (i32)N + 1;
  if (!scaleAndRound(m, e, -rounding, &q, &roundUp)) return false;
  u64 limit = (u64)Pow10.value[N];
  if (q >= limit) {
    // One digit more than asked: the leading position is one higher, and the
    // dropped digit decides the rounding (the part below it is under 1).
    if (q >= (u128)limit * 10) return false;
    u64 v = (u64)q;
    roundUp = v % 10 >= 5;
    q = v / 10;
    ++leading;
    ++rounding;
  }
  if (q < (u128)(limit / 10)) return false;
  u64 v = (u64)q + roundUp;
  if (v == limit) {
    v = limit / 10;
    ++leading;
    ++rounding;
  }
  writeFastForm(v, leading, rounding, S, trim, negative, w);
  return true;
}

}  // namespace

void writeDouble(f64 value, u32 significantThreshold, u32 digits, u8 trim, ByteWriter* w) {
  if (w->overflow) return;
  u64 bits;
  memcpy(&bits, &value, 8);
  bool negative = bits >> 63;
  i32 biased = (i32)((bits >> 52) & 0x7FF);
  u64 fraction = bits & ((1ull << 52) - 1);
  u32 S = significantThreshold, N = digits;
  if (biased == 0x7FF) {
    if (fraction) {
      writeCString("NaN", w);
      return;
    }
    if (negative) writeByte('-', w);
    writeCodePoint(0x221E, w);
    return;
  }
  if (biased == 0 && fraction == 0) {
    writeByte('0', w);
    if (!trim && S == 0 && N >= 1) {
      writeByte('.', w);
      for (u32 i = 0; i < N && i < 1079 && !w->overflow; ++i) writeByte('0', w);
    }
    return;
  }
  u64 m = biased ? fraction | (1ull << 52) : fraction;
  i32 e = (biased ? biased : 1) - 1075;
  if (S != 0 && writeSignificantScaled(m, e, S, N, trim, negative, w)) return;
  if (writeDoubleFast(m, e, S, N, trim, negative, w)) return;

  Expansion x;
  expandExactly(m, e, S, N, &x);
  i32 leading = x.leading;
  i32 rounding = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (S != 0) {
      i64 r = (i64)leading - (i64)N + 1;
      rounding = r < LowestRounding ? LowestRounding : (i32)r;
    } else {
      rounding = N > 1079 ? LowestRounding : -(i32)N;
    }
    DigitView v{x.digits, x.lowest, x.highest};
    v.digits = x.digits + (x.lowest - LowestPosition);
    if (v.at(rounding - 1) < 5) break;
    // Clear what lies below the rounding position, then add one unit there.
    for (i32 p = x.lowest; p < rounding && p <= x.highest; ++p) x.digits[p - LowestPosition] = 0;
    if (rounding > x.highest) {
      for (i32 p = x.highest + 1; p < rounding; ++p) x.digits[p - LowestPosition] = 0;
    }
    i32 top = addUnitAt(&x, rounding);
    if (top > leading) leading = top;
    else break;
  }
  DigitView v{x.digits + (x.lowest - LowestPosition), x.lowest, x.highest};
  writeForm(v, leading, rounding, S, trim, negative, w);
}

namespace {

constexpr u32 MostDigits = 17;

// Writes `digits` significant digits into text and tells whether they read
// back as the double with these bits.
bool readsBack(f64 value, u64 bits, u32 digits, u8* text, i64 capacity, i64* length) {
  ByteWriter t = makeByteWriter(text, capacity);
  writeDouble(value, MostDigits, digits, 1, &t);
  *length = t.position;
  i64 cursor = 0;
  f64 back = parseDouble(text, &cursor, t.position, 0);
  u64 backBits;
  memcpy(&backBits, &back, 8);
  return backBits == bits && cursor == t.position;
}

// 17 significant digits tell any two doubles apart, so a length always
// reads back. Away from powers of two the doubles that read back to this one
// lie symmetrically around it, and rounding to more digits never moves
// further away, so once a length reads back every longer one does: a
// bisection finds the shortest. At a power of two the lower side is half as
// wide, and each length is tried in turn. This is the slow reference the
// direct method below falls back to where its arithmetic cannot decide.
void writeShortestBySearch(f64 value, u64 bits, ByteWriter* w) {
  u32 biased = (u32)((bits >> 52) & 0x7FF);
  u64 fraction = bits & ((1ull << 52) - 1);
  u8 text[40];
  i64 length = 0;
  u32 shortest = MostDigits;
  if (fraction != 0 || biased <= 1) {
    u32 low = 1;
    while (low < shortest) {
      u32 middle = (low + shortest) / 2;
      if (readsBack(value, bits, middle, text, sizeof text, &length)) shortest = middle;
      else low = middle + 1;
    }
  } else {
    for (shortest = 1; shortest < MostDigits; ++shortest) {
      if (readsBack(value, bits, shortest, text, sizeof text, &length)) break;
    }
  }
  readsBack(value, bits, shortest, text, sizeof text, &length);
  writeBytes(text, length, w);
}

// The shortest text straight from the bounds of the doubles that read back
// (after Giulietti's Schubfach and Adams' Ryu): with 10^k <= 2^q < 10^(k+1),
// where 2^q is the spacing above the value, the value and both bounds are
// scaled by 10^-k, so that the span between the bounds is at least 1 (three
// quarters below a power of two) and below 10. Then at most one multiple of
// 10 lies between the bounds, and where one does it is the shortest text.
// Otherwise the nearest integer to the scaled value (a tie rounds up, as
// writeDouble rounds) lies between them; only below a power of two, whose
// lower side is half as wide, may it fall out, and one more digit then
// always fits. Both choices agree with the search: at each length the
// nearest text is the one tried.
//
// Each scaled quantity is one product of an integer with the 128-bit power
// of ten, kept with 64 bits below the point. Where the power is exact the
// kept bits are exact too, save a flag for what was cut below them; where it
// is not, the true value lies above the kept one by less than 2 units of the
// last bit, and any comparison within that reach is left to the search.

struct ScaledQuantity {
  u128 value;  // the scaled quantity times 2^64, cut
  bool cut;    // bits below the kept ones were set (exact power only)
};

// A 192-bit product, least significant word first.
struct Wide192 {
  u64 w[3];
};

Wide192 multiply192(u64 u, const ScaledPower& p) {
  u128 low = (u128)u * p.low;
  u128 high = (u128)u * p.high;
  u128 middle = (low >> 64) + (u64)high;
  return Wide192{{(u64)low, (u64)middle, (u64)(high >> 64) + (u64)(middle >> 64)}};
}

// The top 128 bits of a product taken 65 bits down: 64 bits below the point.
ScaledQuantity fixedPoint(Wide192 p) {
  u128 top = (u128)p.w[2] << 64 | p.w[1];
  return ScaledQuantity{top >> 1, (p.w[0] | (p.w[1] & 1)) != 0};
}

constexpr u64 CutReach = 2;  // units of 2^-64 an inexact power may hide

// How far the kept bits can be trusted. With 10^k <= 2^q, k from 1 to 25,
// each quantity is an integer times 2^a / 5^k: either a whole number, which
// happens just when the integer is a multiple of 5^k, or at least 1/5^k away
// from every whole number and 1/(2 * 5^k) from every half (ten times that
// for the tenfold value), far beyond the reach of the power's cut.
enum ScaleTrust : u8 { ScaleExact, ScaleFifths, ScaleNear };

struct Pow5Table {
  u64 value[26];
};
constexpr Pow5Table makePow5Table() {
  Pow5Table t{};
  u64 v = 1;
  for (int i = 0; i < 26; ++i) {
    t.value[i] = v;
    v *= 5;
  }
  return t;
}
constexpr Pow5Table Pow5 = makePow5Table();

// A bound's whole part and whether it is a whole number; false when the
// arithmetic cannot tell.
bool settleBound(const ScaledQuantity& b, u64 u, i32 k, ScaleTrust trust, u64* whole, bool* isWhole) {
  *whole = (u64)(b.value >> 64);
  u64 part = (u64)b.value;
  if (trust == ScaleExact) {
    *isWhole = part == 0 && !b.cut;
    return true;
  }
  *isWhole = false;
  if (part < ~0ull - CutReach) return true;  // strictly above the kept value, below the next whole
  if (trust == ScaleNear) return false;
  if (u % Pow5.value[k] == 0) {
    *whole += 1;
    *isWhole = true;
  }
  return true;
}

// 0 or 1: whether the fraction of a quantity held in fixed point, that lies
// up to `reach` units above the kept value, rounds half up; -1 when the
// reach straddles the half.
i32 roundsUp(u64 part, u64 reach) {
  const u64 half = 1ull << 63;
  if (part >= half) return 1;
  if (part + reach < half) return 0;
  return -1;
}

constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes exactly eight digits of v (below 10^8) ending at `end`.
void writeEightDigits(u32 v, char* end) {
  u32 high = v / 10000, low = v % 10000;
  memcpy(end - 8, DigitPairs + (high / 100) * 2, 2);
  memcpy(end - 6, DigitPairs + (high % 100) * 2, 2);
  memcpy(end - 4, DigitPairs + (low / 100) * 2, 2);
  memcpy(end - 2, DigitPairs + (low % 100) * 2, 2);
}

// Writes the digits of v ending at `end`; answers the first.
char* writeDigitsBackwards(u64 v, char* end) {
  while (v >= 100000000) {
    writeEightDigits((u32)(v % 100000000), end);
    v /= 100000000;
    end -= 8;
  }
  u32 r = (u32)v;
  while (r >= 100) {
    end -= 2;
    memcpy(end, DigitPairs + (r % 100) * 2, 2);
    r /= 100;
  }
  if (r >= 10) {
    end -= 2;
    memcpy(end, DigitPairs + r * 2, 2);
  } else {
    *--end = (char)('0' + r);
  }
  return end;
}

// Copies a text of at most 32 bytes whole when it fits, else as writeBytes
// does: a few fixed-size moves instead of a call.
void writeShortText(const char* text, i32 n, ByteWriter* w) {
  if (w->overflow || !w->buffer || w->capacity - w->position < n) {
    writeBytes(text, n, w);
    return;
  }
  u8* to = w->buffer + w->position;
  if (n >= 16) {
    memcpy(to, text, 16);
    memcpy(to + n - 16, text + n - 16, 16);
  } else if (n >= 8) {
    memcpy(to, text, 8);
    memcpy(to + n - 8, text + n - 8, 8);
  } else if (n >= 4) {
    memcpy(to, text, 4);
    memcpy(to + n - 4, text + n - 4, 4);
  } else {
    for (i32 i = 0; i < n; ++i) to[i] = (u8)text[i];
  }
  w->position += n;
}

// Writes digits * 10^exponent (no trailing zeros in digits) in the fixed form
// while it needs at most 17 digits or the leading digit is a unit, else in
// the scientific form, as writeDouble does with S 17 and trim on. The digits
// stay where they were written; the point, the zeros and the exponent go
// around them.
void writeShortestForm(u64 digits, i32 exponent, bool negative, ByteWriter* w) {
  char text[96];
  char* end = text + 48;
  char* first = writeDigitsBackwards(digits, end);
  i32 count = (i32)(end - first);
  i32 leading = exponent + count - 1;
  i32 total = (leading >= 0 ? leading + 1 : 1) + (exponent < 0 ? -exponent : 0);
  char* start;
  if (total > (i32)MostDigits && leading != 0) {
    // d.ddd: the leading digit moves one place to the left, the point takes
    // its place.
    start = first;
    if (count > 1) {
      start = first - 1;
      start[0] = first[0];
      first[0] = '.';
    }
    *end++ = 'e';
    *end = '-';
    end += leading < 0;
    u32 magnitude = (u32)(leading < 0 ? -leading : leading);
    if (magnitude >= 100) {
      *end++ = (char)('0' + magnitude / 100);
      magnitude %= 100;
      memcpy(end, DigitPairs + magnitude * 2, 2);
      end += 2;
    } else if (magnitude >= 10) {
      memcpy(end, DigitPairs + magnitude * 2, 2);
      end += 2;
    } else {
      *end++ = (char)('0' + magnitude);
    }
  } else if (exponent >= 0) {
    start = first;
    memset(end, '0', 17);
    end += exponent;
  } else if (leading >= 0) {
    // The decimals move one place to the right for the point.
    i32 whole = leading + 1;
    start = first;
    memmove(first + whole + 1, first + whole, 16);
    first[whole] = '.';
    ++end;
  } else {
    memset(first - 17, '0', 17);
    start = first + leading - 1;
    start[1] = '.';
  }
  if (negative) *--start = '-';
  writeShortText(start, (i32)(end - start), w);
}

// Dropping trailing zeros without dividing: multiplying by the inverse of
// 5^j modulo 2^64 maps the multiples of 5^j onto the smallest values in
// order, so a multiple of 10^j comes out as its quotient shifted up by j
// bits, and rotating those j bits down gives the quotient, at most
// (2^64 - 1) / 10^j. Any other number ends above that bound: its low bits
// rotate to the top, or its product lies above the multiples' range.
struct ZeroStrip {
  u64 inverse;
  u64 limit;
  i32 zeros;
};
constexpr u64 inverseOfOddModulo64(u64 a) {
  u64 x = a;  // right to 3 bits; each step doubles them
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}
constexpr ZeroStrip makeZeroStrip(i32 zeros) {
  u64 fives = 1, tens = 1;
  for (i32 i = 0; i < zeros; ++i) fives *= 5, tens *= 10;
  return ZeroStrip{inverseOfOddModulo64(fives), ~0ull / tens, zeros};
}
constexpr ZeroStrip ZeroStrips[4] = {makeZeroStrip(8), makeZeroStrip(4), makeZeroStrip(2), makeZeroStrip(1)};
static_assert(ZeroStrips[3].inverse * 5 == 1);

inline u64 rotateRight(u64 v, i32 bits) { return (v >> bits) | (v << (64 - bits)); }

// The digits and exponent of the shortest text of a finite non-zero
// magnitude; false where the search must decide.
bool shortestDigits(u64 bits, u64* digitsOut, i32* exponentOut) {
  u32 biased = (u32)((bits >> 52) & 0x7FF);
  u64 fraction = bits & ((1ull << 52) - 1);
  u64 c = biased ? fraction | (1ull << 52) : fraction;
  i32 q = (biased ? (i32)biased : 1) - 1075;
  // floor(q * log10(2)), exact over the double range.
  i32 k = (i32)(((i64)q * 646456993) >> 31);
  if (-k < ScaleLow || -k > ScaleHigh) return false;
  const ScaledPower& p = ScaledPowers.entry[-k - ScaleLow];
  ScaleTrust trust = p.exact ? ScaleExact : (k >= 1 && k <= 25 ? ScaleFifths : ScaleNear);
  bool narrowBelow = fraction == 0 && biased > 1;
  bool inclusive = (c & 1) == 0;
  // The bounds and the value in quarters of the spacing 2^q: each is
  // u * 2^(q-2) * 10^-k, that is u times the power taken
  // `shift` bits down: 62 to 65 over the double range. Moving u up by the
  // difference to 65 makes every cut the same, and u stays below 2^59. With
  // u below 2^55 before the move, the power's own cut part moves the result
  // by less than 2^55 / 2^62 of a unit.
  i32 shift = -(p.exponent + (q - 2) + 64);
  if (shift < 58 || shift > 65) return false;
  i32 up = 65 - shift;
  u64 quarterLow = narrowBelow ? 4 * c - 1 : 4 * c - 2;
  ScaledQuantity lo = fixedPoint(multiply192(quarterLow << up, p));
  ScaledQuantity x = fixedPoint(multiply192((4 * c) << up, p));
  ScaledQuantity hi = fixedPoint(multiply192((4 * c + 2) << up, p));
  u64 loWhole, hiWhole;
  bool loIsWhole, hiIsWhole;
  if (!settleBound(lo, quarterLow, k, trust, &loWhole, &loIsWhole) ||
      !settleBound(hi, 4 * c + 2, k, trust, &hiWhole, &hiIsWhole)) {
    return false;
  }
  // The whole numbers that read back: lowest to highest (the value, and so
  // the upper bound, is at least 1).
  u64 lowest = loWhole + (loIsWhole && inclusive ? 0 : 1);
  u64 highest = hiWhole - (hiIsWhole && !inclusive ? 1 : 0);
  // Both candidates are made and one is picked, without a branch on which:
  // the two are about equally likely.
  u64 tenths = highest / 10;
  bool tensInside = tenths * 10 >= lowest && tenths > 0;
  u64 whole = (u64)(x.value >> 64), part = (u64)x.value;
  i32 roundUp = roundsUp(part, trust == ScaleNear ? CutReach : 0);
  u64 nearest = whole + (u64)(roundUp > 0);
  bool nearestInside = roundUp >= 0 && nearest >= lowest && nearest <= highest;
  if (tensInside || nearestInside) {
    u64 digits = tensInside ? tenths : nearest;
    i32 exponent = tensInside ? k + 1 : k;
    // Only the multiple of ten can end in zeros (below 10^16: up to 15), and
    // seldom does where the value has many digits.
    u64 tenth = rotateRight(digits * ZeroStrips[3].inverse, 1);
    if (tenth <= ZeroStrips[3].limit) {
      digits = tenth;
      ++exponent;
      for (const ZeroStrip& step : ZeroStrips) {
        u64 r = rotateRight(digits * step.inverse, step.zeros);
        bool divides = r <= step.limit;
        digits = divides ? r : digits;
        exponent += divides ? step.zeros : 0;
      }
    }
    *digitsOut = digits;
    *exponentOut = exponent;
    return true;
  }
  if (!narrowBelow) return false;
  // One digit more: the nearest tenth lies within a twentieth of the value,
  // well inside the narrower side, which spans at least a quarter.
  u128 tenfold = x.value * 10;
  u64 tenfoldReach = trust == ScaleFifths || (trust == ScaleExact && !x.cut) ? 0 : 10 * CutReach;
  i32 tenthUp = roundsUp((u64)tenfold, tenfoldReach);
  if (tenthUp < 0) return false;
  *digitsOut = (u64)(tenfold >> 64) + (u64)tenthUp;
  *exponentOut = k - 1;
  return true;
}

}  // namespace

void writeShortestDouble(f64 value, ByteWriter* w) {
  u64 bits;
  memcpy(&bits, &value, 8);
  u32 biased = (u32)((bits >> 52) & 0x7FF);
  if (biased == 0x7FF || (bits << 1) == 0) {
    if (bits == 1ull << 63) writeByte('-', w);
    writeDouble(value, MostDigits, MostDigits, 1, w);
    return;
  }
  u64 digits;
  i32 exponent;
  if (shortestDigits(bits & ~(1ull << 63), &digits, &exponent)) {
    writeShortestForm(digits, exponent, bits >> 63, w);
    return;
  }
  writeShortestBySearch(value, bits, w);
}

// --- Extended-precision addition ------------------------------------------------

namespace {

struct Wide {
  u64 w[4];  // least significant first
};

void negateWide(Wide* a) {
  u64 carry = 1;
  for (int i = 0; i < 4; ++i) {
    u64 v = ~a->w[i] + carry;
    carry = (carry && v == 0) ? 1 : 0;
    a->w[i] = v;
  }
}

// value << shift placed in 256 bits (shift may be negative: bits below 0 drop).
Wide placeMantissa(u64 mantissa, i32 shift) {
  Wide r = {{0, 0, 0, 0}};
  if (shift <= -64 || shift >= 256) return r;
  if (shift < 0) {
    r.w[0] = mantissa >> -shift;
    return r;
  }
  i32 word = shift / 64, bit = shift % 64;
  r.w[word] = mantissa << bit;
  if (bit && word + 1 < 4) r.w[word + 1] = mantissa >> (64 - bit);
  return r;
}

ExtendedFloat normalized(ExtendedFloat a) {
  i32 z = __builtin_clzll(a.mantissa);
  a.mantissa <<= z;
  a.exponent -= z;
  return a;
}

}  // namespace

ExtendedFloat addExtendedFloats(ExtendedFloat a, ExtendedFloat b) {
  if (a.mantissa == 0) return b;
  if (b.mantissa == 0) return a;
  a = normalized(a);
  b = normalized(b);
  if (a.exponent < b.exponent) {
    ExtendedFloat t = a;
    a = b;
    b = t;
  }
  // The larger operand fills bits 128..191; the smaller is shifted into the
  // 128-bit window below it. Bits 192..255 hold the carry and the sign.
  i64 gap = (i64)a.exponent - (i64)b.exponent;
  Wide x = placeMantissa(a.mantissa, 128);
  Wide y = gap > 192 ? Wide{{0, 0, 0, 0}} : placeMantissa(b.mantissa, (i32)(128 - gap));
  if (a.sign) negateWide(&x);
  if (b.sign) negateWide(&y);
  Wide sum;
  u64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    u64 s = x.w[i] + carry;
    u64 c1 = s < carry;
    u64 t = s + y.w[i];
    u64 c2 = t < s;
    sum.w[i] = t;
    carry = c1 + c2;
  }
  u8 sign = (u8)(sum.w[3] >> 63);
  if (sign) negateWide(&sum);
  if ((sum.w[0] | sum.w[1] | sum.w[2] | sum.w[3]) == 0) return ExtendedFloat{0, 0, 0};
  int top = 3;
  while (sum.w[top] == 0) --top;
  i32 highBit = top * 64 + 63 - __builtin_clzll(sum.w[top]);
  // Top 64 bits of the magnitude, rounded half up on the first dropped bit.
  i32 drop = highBit - 63;
  u64 mantissa;
  bool roundUp = false;
  if (drop <= 0) {
    mantissa = sum.w[0] << -drop;
  } else {
    i32 word = drop / 64, bit = drop % 64;
    mantissa = sum.w[word] >> bit;
    if (bit && word + 1 < 4) mantissa |= sum.w[word + 1] << (64 - bit);
    i32 below = drop - 1;
    roundUp = (sum.w[below / 64] >> (below % 64)) & 1;
  }
  i64 exponent = (i64)a.exponent - 128 + drop;
  if (roundUp) {
    ++mantissa;
    if (mantissa == 0) {
      mantissa = 1ull << 63;
      ++exponent;
    }
  }
  return ExtendedFloat{mantissa, (i32)exponent, sign};
}
