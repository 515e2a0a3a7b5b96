#include "Foundation/TextParsing.h"

#include <cstring>

#include "Foundation/PowersOfTen.h"
#include "Foundation/Utf8.h"

static bool isDigit(u8 c) { return c >= '0' && c <= '9'; }

i32 hexDigitValue(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

i64 decodePercentEscapes(u8* text, i64 length) {
  i64 out = 0;
  for (i64 i = 0; i < length; i++) {
    if (text[i] == '%' && i + 2 < length && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
      text[out++] = (u8)(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      text[out++] = text[i];
    }
  }
  return out;
}

static u8 foldAscii(u8 c) { return (c >= 'A' && c <= 'Z') ? (u8)(c + 32) : c; }

static void skipSpaces(const u8* text, i64* cursor, i64 length) {
  while (*cursor < length && text[*cursor] == ' ') ++*cursor;
}

// Skips spaces and an optional sign. Returns false (cursor after the sign)
// when the text ends there.
static bool readSign(const u8* text, i64* cursor, i64 length, bool* negative) {
  skipSpaces(text, cursor, length);
  *negative = false;
  if (*cursor < length && (text[*cursor] == '+' || text[*cursor] == '-')) {
    *negative = text[*cursor] == '-';
    ++*cursor;
    if (*cursor >= length) return false;
  }
  return true;
}

i64 parseInteger(const u8* text, i64* cursor, i64 length, i64 fallback) {
  bool negative;
  if (!readSign(text, cursor, length, &negative)) return fallback;
  if (*cursor >= length || !isDigit(text[*cursor])) return fallback;
  u64 value = 0;
  while (*cursor < length && isDigit(text[*cursor])) value = value * 10 + (u64)(text[(*cursor)++] - '0');
  return (i64)(negative ? 0 - value : value);
}

i64 parseHex(const u8* text, i64* cursor, i64 length, i64 fallback) {
  skipSpaces(text, cursor, length);
  if (*cursor >= length || hexDigitValue(text[*cursor]) < 0) return fallback;
  u64 value = 0;
  i32 digit;
  while (*cursor < length && (digit = hexDigitValue(text[*cursor])) >= 0) {
    value = value * 16 + (u64)digit;
    ++*cursor;
  }
  return (i64)value;
}

f64 parseStringAsDouble(String s, f64 fallback) {
  i64 cursor = 0;
  return parseDouble(s.text, &cursor, s.length, fallback);
}

i64 parseStringAsInteger(String s, i64 fallback) {
  i64 cursor = 0;
  return parseInteger(s.text, &cursor, s.length, fallback);
}

// ---- Decimal reals ---------------------------------------------------------------
//
// Digits are collected once; the value is then decided by the cheapest exact
// means: one IEEE operation when both operands are exact, the product with a
// 128-bit power of ten when its error cannot change the rounding (after
// Clinger, and Lemire's "Number Parsing at a Gigabyte per Second"), and
// big-integer arithmetic otherwise.

namespace {

constexpr i32 MaxStoredDigits = 800;  // more than any halfway point between doubles needs
constexpr f64 ExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

f64 doubleFromBits(u64 bits) {
  f64 v;
  memcpy(&v, &bits, 8);
  return v;
}

// Rounds value = q * 2^x (plus a sticky fraction below q) to the nearest
// double, ties to even. q may have up to 128 bits.
f64 roundToDouble(u128 q, i32 x, bool sticky, bool negative) {
  u64 signBit = negative ? 1ull << 63 : 0;
  if (q == 0) return doubleFromBits(signBit);
  i32 bits = 0;
  for (u128 t = q; t; t >>= 1) ++bits;
  i32 e = x + bits - 53;  // exponent of a 53-bit mantissa
  if (e < -1074) e = -1074;
  i32 drop = e - x;
  u64 m;
  if (drop <= 0) {
    m = (u64)(q << -drop);
  } else if (drop >= 128) {
    m = 0;  // far below half of the smallest subnormal
  } else {
    m = (u64)(q >> drop);
    bool half = (q >> (drop - 1)) & 1;
    bool below = sticky || (drop >= 2 && (q & (((u128)1 << (drop - 1)) - 1)) != 0);
    if (half && (below || (m & 1))) ++m;
    if (m == (1ull << 53)) {
      m >>= 1;
      ++e;
    }
  }
  if (e > 971) return doubleFromBits(signBit | 0x7FF0000000000000ull);
  // A subnormal mantissa (e = -1074) gives its own bits; one that rounded up
  // to 2^52 lands on the smallest normal by the same sum.
  return doubleFromBits(signBit | (((u64)(e + 1074) << 52) + m));
}

struct BigInt {
  u32 limb[176];  // least significant first
  i32 count;
};

void bigSet(BigInt* a, u64 v) {
  a->limb[0] = (u32)v;
  a->limb[1] = (u32)(v >> 32);
  a->count = a->limb[1] ? 2 : (a->limb[0] ? 1 : 0);
}

void bigMulAdd(BigInt* a, u32 factor, u32 addend) {
  u64 carry = addend;
  for (i32 i = 0; i < a->count; ++i) {
    u64 v = (u64)a->limb[i] * factor + carry;
    a->limb[i] = (u32)v;
    carry = v >> 32;
  }
  if (carry) a->limb[a->count++] = (u32)carry;
}

void bigMulPow10(BigInt* a, i32 k) {
  while (k >= 9) {
    bigMulAdd(a, 1000000000u, 0);
    k -= 9;
  }
  static const u32 small[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  if (k > 0) bigMulAdd(a, small[k], 0);
}

i32 bigBitLength(const BigInt* a) {
  if (a->count == 0) return 0;
  return (a->count - 1) * 32 + 32 - __builtin_clz(a->limb[a->count - 1]);
}

void bigShiftLeft(BigInt* a, i32 bits) {
  if (a->count == 0 || bits <= 0) return;
  i32 words = bits / 32, bit = bits % 32;
  i32 n = a->count;
  a->limb[n + words] = 0;
  for (i32 i = n - 1; i >= 0; --i) {
    u32 v = a->limb[i];
    if (bit) {
      a->limb[i + words + 1] |= v >> (32 - bit);
      a->limb[i + words] = v << bit;
    } else {
      a->limb[i + words] = v;
    }
  }
  for (i32 i = 0; i < words; ++i) a->limb[i] = 0;
  a->count = n + words + 1;
  while (a->count > 0 && a->limb[a->count - 1] == 0) --a->count;
}

void bigShiftRightOne(BigInt* a) {
  for (i32 i = 0; i < a->count; ++i) {
    u32 next = i + 1 < a->count ? a->limb[i + 1] : 0;
    a->limb[i] = (a->limb[i] >> 1) | (next << 31);
  }
  while (a->count > 0 && a->limb[a->count - 1] == 0) --a->count;
}

i32 bigCompare(const BigInt* a, const BigInt* b) {
  if (a->count != b->count) return a->count < b->count ? -1 : 1;
  for (i32 i = a->count - 1; i >= 0; --i) {
    if (a->limb[i] != b->limb[i]) return a->limb[i] < b->limb[i] ? -1 : 1;
  }
  return 0;
}

void bigSubtract(BigInt* a, const BigInt* b) {  // a >= b
  i64 borrow = 0;
  for (i32 i = 0; i < a->count; ++i) {
    i64 v = (i64)a->limb[i] - (i < b->count ? b->limb[i] : 0) - borrow;
    borrow = v < 0;
    a->limb[i] = (u32)v;
  }
  while (a->count > 0 && a->limb[a->count - 1] == 0) --a->count;
}

// digits * 10^exponent, every digit significant (the first non-zero).
f64 parseDigitsExactly(const u8* digits, i32 count, i32 exponent, bool negative) {
  BigInt n;
  bigSet(&n, 0);
  for (i32 i = 0; i < count; ++i) bigMulAdd(&n, 10, digits[i]);
  if (exponent >= 0) {
    bigMulPow10(&n, exponent);
    i32 bits = bigBitLength(&n);
    // Top 64 bits and whether anything below them is set.
    u128 top = 0;
    bool sticky = false;
    i32 from = bits > 64 ? bits - 64 : 0;
    for (i32 b = bits - 1; b >= from; --b) top = (top << 1) | ((n.limb[b / 32] >> (b % 32)) & 1);
    for (i32 w = 0; w < from / 32 && !sticky; ++w) sticky = n.limb[w] != 0;
    if (!sticky && from % 32) sticky = (n.limb[from / 32] & ((1u << (from % 32)) - 1)) != 0;
    return roundToDouble(top, from, sticky, negative);
  }
  BigInt d;
  bigSet(&d, 1);
  bigMulPow10(&d, -exponent);
  // Scale so that the quotient has 66 to 67 bits.
  i32 s = bigBitLength(&d) - bigBitLength(&n) + 66;
  if (s > 0) bigShiftLeft(&n, s);
  else bigShiftLeft(&d, -s);
  BigInt t = d;
  bigShiftLeft(&t, 67);
  u128 q = 0;
  for (i32 i = 67; i >= 0; --i) {
    if (bigCompare(&n, &t) >= 0) {
      bigSubtract(&n, &t);
      q |= (u128)1 << i;
    }
    bigShiftRightOne(&t);
  }
  return roundToDouble(q, -s, n.count != 0, negative);
}

// Whether the eight bytes are all decimal digits: each byte's high nibble is
// 3, and adding 6 leaves it 3 (no byte above '9').
bool eightDigits(u64 chunk) {
  return ((chunk & 0xF0F0F0F0F0F0F0F0ull) | (((chunk + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ==
         0x3333333333333333ull;
}

// The value of eight digit bytes, the first in the lowest byte: neighbours
// join into pairs, pairs into fours, fours into the eight, every lane at once.
u32 eightDigitsValue(u64 chunk) {
  u64 d = chunk - 0x3030303030303030ull;
  u64 pairs = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
  u64 fours = (pairs * 100 + (pairs >> 16)) & 0x0000FFFF0000FFFFull;
  return (u32)(fours * 10000 + (fours >> 32));
}

// The same for four digit bytes.
bool fourDigits(u32 chunk) {
  return ((chunk & 0xF0F0F0F0u) | (((chunk + 0x06060606u) & 0xF0F0F0F0u) >> 4)) == 0x33333333u;
}
u32 fourDigitsValue(u32 chunk) {
  u32 d = chunk - 0x30303030u;
  u32 pairs = (d * 10 + (d >> 8)) & 0x00FF00FFu;
  return (pairs * 100 + (pairs >> 16)) & 0xFFFFu;
}

// w * 10^q rounded to the nearest double (ties to even) from the 128-bit
// power; false when the power's cut part could change the rounding, or the
// value lies below the smallest subnormal. With w's top bit set the product
// w2:w1:w0 has 190 or 191 bits, so a normal double's 53 bits and the half
// below them lie in w2; the true value lies above the product by less than
// w, under one unit of w1, which can move the rounding only where the bits
// below the kept ones stop just short of the half. The power's low word
// adds less than one unit to w2, so it is needed only where w2's bits below
// the kept ones stand at the half or one below it.
inline __attribute__((always_inline)) bool roundScaled(u64 w, i32 q, bool negative, f64* out) {
  const ScaledPower& p = ScaledPowers.entry[q - ScaleLow];
  i32 lz = __builtin_clzll(w);
  w <<= lz;
  u128 high = (u128)w * p.high;
  u64 w2 = (u64)(high >> 64);
  u32 topBit = (u32)(w2 >> 63);  // a carry from below never changes it where it matters
  i32 biased = 190 + (i32)topBit + p.exponent - lz + 1023;
  // Bits of w2 below the kept ones: 53 kept for a normal double, fewer for a
  // subnormal one, down to one; below that the exact reading decides.
  u32 dropped = 10 + topBit;
  if (biased < 1) {
    if (biased < -51) return false;
    dropped += (u32)(1 - biased);
  }
  u64 rest = w2 & ((1ull << dropped) - 1), half = 1ull << (dropped - 1);
  bool up = rest > half;
  if (rest - (half - 1) <= 1) {
    u128 middle = (((u128)w * p.low) >> 64) + (u64)high;
    u64 w1 = (u64)middle;
    w2 += (u64)(middle >> 64);
    bool lowerSet = w1 != 0 || (u64)((u128)w * p.low) != 0;
    rest = w2 & ((1ull << dropped) - 1);
    if (rest == half - 1 && w1 == ~0ull && !p.exact) return false;  // the cut part may reach the half
    up = rest > half || (rest == half && (lowerSet || !p.exact || ((w2 >> dropped) & 1)));
  }
  u64 m = (w2 >> dropped) + up;
  u64 bits;
  if (biased < 1) {
    bits = m;  // a subnormal; rounding up to 2^52 makes the smallest normal by the same sum
  } else {
    if (m == (1ull << 53)) {
      m >>= 1;
      ++biased;
    }
    bits = biased >= 2047 ? 0x7FF0000000000000ull : ((u64)biased << 52) + (m & ((1ull << 52) - 1));
  }
  if (negative) bits |= 1ull << 63;
  memcpy(out, &bits, 8);
  return true;
}

}  // namespace

// Collects the significant digits of the mantissa text (at most the kept
// count; a non-zero digit beyond them is reported) and the exponent of the
// last kept digit, not counting any "e" part.
static i32 collectDigits(const u8* text, i64 from, i64 to, u8* digits, i64* exponent, bool* dropped) {
  i32 stored = 0;
  *exponent = 0;
  *dropped = false;
  bool fraction = false;
  for (i64 i = from; i < to; ++i) {
    if (text[i] == '.') {
      fraction = true;
      continue;
    }
    u8 d = (u8)(text[i] - '0');
    if (stored == 0 && d == 0) {
      if (fraction) --*exponent;
      continue;
    }
    if (stored < MaxStoredDigits) {
      digits[stored++] = d;
      if (fraction) --*exponent;
    } else {
      if (!fraction) ++*exponent;
      *dropped = *dropped || d;
    }
  }
  return stored;
}

// Exact decision. A dropped non-zero tail lies strictly between the kept
// digits and the next value of their last place; one more digit 1 says so.
// Apart, so that the common path keeps a small frame.
__attribute__((noinline)) static f64 parseDoubleExactly(const u8* text, i64 mantissaStart, i64 mantissaEnd,
                                                         i64 exponentPart, bool negative) {
  u8 digits[MaxStoredDigits + 1];
  i64 digitExponent;
  bool dropped;
  i32 count = collectDigits(text, mantissaStart, mantissaEnd, digits, &digitExponent, &dropped);
  digitExponent += exponentPart;
  while (count > 0 && digits[count - 1] == 0) {
    --count;
    ++digitExponent;
  }
  if (dropped) {
    digits[count++] = 1;
    --digitExponent;
  }
  return parseDigitsExactly(digits, count, (i32)digitExponent, negative);
}

// A mantissa of more than 19 digits: its first 19 significant digits and
// whether a non-zero one follows. The dropped digits put the value strictly
// between the kept digits and the next value of their last place: where
// both ends round alike, so does the value.
__attribute__((noinline)) static f64 parseLongMantissa(const u8* text, i64 mantissaStart, i64 mantissaEnd,
                                                        i64 exponentPart, bool negative) {
  u64 leading = 0;
  i64 exponent = 0;
  i32 taken = 0;
  bool fraction = false, inexact = false;
  for (i64 k = mantissaStart; k < mantissaEnd; ++k) {
    if (text[k] == '.') {
      fraction = true;
      continue;
    }
    u32 d = text[k] - '0';
    if (taken == 0 && d == 0) {
      exponent -= fraction;  // leading zeros do not count
    } else if (taken < 19) {
      leading = leading * 10 + d;
      ++taken;
      exponent -= fraction;
    } else {
      exponent += !fraction;
      inexact = inexact || d;
    }
  }
  if (leading == 0) return negative ? -0.0 : 0.0;
  i64 e10 = exponent + exponentPart;
  if (e10 > 308) return negative ? -__builtin_inf() : __builtin_inf();
  if (e10 < ScaleLow) return negative ? -0.0 : 0.0;
  f64 v, above;
  if (roundScaled(leading, (i32)e10, negative, &v) &&
      (!inexact || (roundScaled(leading + 1, (i32)e10, negative, &above) && memcmp(&v, &above, 8) == 0))) {
    return v;
  }
  return parseDoubleExactly(text, mantissaStart, mantissaEnd, exponentPart, negative);
}

f64 parseDouble(const u8* text, i64* cursor, i64 length, f64 fallback) {
  i64 i = *cursor;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
    if (i >= length) {
      *cursor = i;
      return fallback;
    }
  }
  if (i >= length || !(isDigit(text[i]) || text[i] == '.')) {
    *cursor = i;
    return fallback;
  }

  // One pass over the digits into one 64-bit integer, the decimals eight
  // and four at a time where they come in a run: exact while there are at
  // most 19 digits. Longer mantissas are read again apart.
  i64 mantissaStart = i;
  u64 leading = 0;
  while (i < length && isDigit(text[i])) leading = leading * 10 + (u32)(text[i++] - '0');
  i64 digitCount = i - mantissaStart;
  i64 exponent = 0;  // value = leading * 10^exponent (before the e part)
  if (i < length && text[i] == '.') {
    i64 fractionFrom = ++i;
    u64 chunk;
    while (i + 8 <= length && (memcpy(&chunk, text + i, 8), eightDigits(chunk))) {
      leading = leading * 100000000 + eightDigitsValue(chunk);
      i += 8;
    }
    u32 quarter;
    if (i + 4 <= length && (memcpy(&quarter, text + i, 4), fourDigits(quarter))) {
      leading = leading * 10000 + fourDigitsValue(quarter);
      i += 4;
    }
    while (i < length && isDigit(text[i])) leading = leading * 10 + (u32)(text[i++] - '0');
    exponent = fractionFrom - i;
    digitCount += i - fractionFrom;
  }
  i64 mantissaEnd = i;
  i64 exponentPart = 0;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    while (i < length && isDigit(text[i])) {
      if (exponentPart < 100000000) exponentPart = exponentPart * 10 + (text[i] - '0');
      ++i;
    }
    if (negativeExponent) exponentPart = -exponentPart;
  }
  *cursor = i;
  if (digitCount > 19) return parseLongMantissa(text, mantissaStart, mantissaEnd, exponentPart, negative);
  if (leading == 0) return negative ? -0.0 : 0.0;

  // leading has at most 19 digits: above 10^308 the value is infinite,
  // below 10^-326 it is nearer zero than the smallest subnormal.
  i64 e10 = exponent + exponentPart;
  if (e10 > 308) return negative ? -__builtin_inf() : __builtin_inf();
  if (e10 < ScaleLow) return negative ? -0.0 : 0.0;
  if (leading <= (1ull << 53) && e10 >= -22 && e10 <= 22) {
    f64 v = (f64)leading;
    v = e10 >= 0 ? v * ExactPowers[e10] : v / ExactPowers[-e10];
    return negative ? -v : v;
  }
  f64 v;
  if (roundScaled(leading, (i32)e10, negative, &v)) return v;
  return parseDoubleExactly(text, mantissaStart, mantissaEnd, exponentPart, negative);
}

// ---- Angles ------------------------------------------------------------------------

f64 parseDegreesMinutesSeconds(const u8* text, i64 length, i64* cursor, f64 fallback) {
  i64 probe = *cursor;
  i32 first = readCodePoint(text, &probe, length);
  if (first < 0) return 0;
  f64 parts[3] = {0, 0, 0};
  bool set[3] = {false, false, false};
  bool pending = false;
  f64 pendingValue = 0;
  // Stores a number without its own mark: after the last part that is set.
  auto storeUnmarked = [&]() -> bool {
    if (set[2]) return false;
    i32 part = set[1] ? 2 : (set[0] ? 1 : 0);
    parts[part] = pendingValue;
    set[part] = true;
    pending = false;
    return true;
  };
  while (true) {
    i64 before = *cursor;
    i32 c = readCodePoint(text, cursor, length);
    if (c == ' ') continue;
    if ((c >= '0' && c <= '9') || c == '-') {
      if (pending && !storeUnmarked()) return fallback;
      *cursor = before;
      pendingValue = parseDouble(text, cursor, length, 0);
      pending = true;
      continue;
    }
    i32 part = c == 0xB0 ? 0 : (c == '\'' ? 1 : (c == '"' ? 2 : -1));
    if (part >= 0) {
      if (!pending || set[part]) return fallback;
      parts[part] = pendingValue;
      set[part] = true;
      pending = false;
      continue;
    }
    *cursor = before;
    break;
  }
  if (pending && !storeUnmarked()) return fallback;
  if (parts[0] < 0) {
    if (parts[1] > 0) parts[1] = -parts[1];
    if (parts[2] > 0) parts[2] = -parts[2];
  } else if (parts[0] == 0 && parts[1] < 0) {
    if (parts[2] > 0) parts[2] = -parts[2];
  }
  return parts[0] + parts[1] / 60 + parts[2] / 3600;
}

// ---- Addresses ---------------------------------------------------------------------

static bool expect(const u8* text, i64* cursor, i64 length, u8 c) {
  if (*cursor >= length || text[*cursor] != c) return false;
  ++*cursor;
  return true;
}

static AddressRecord noAddress() {
  AddressRecord r;
  memset(&r, 0, sizeof r);
  return r;
}

// ":" and a port, when one follows. A port beyond 16 bits is no port at all.
static bool readPort(const u8* text, i64* cursor, i64 length, AddressRecord* r) {
  if (*cursor < length && text[*cursor] == ':') {
    ++*cursor;
    i64 port = parseInteger(text, cursor, length, 0);
    if (port < 0 || port > 65535) return false;
    r->port = (u16)port;
  }
  return true;
}

static bool isBraceServiceClass(const u8* t) {
  if (t[0] != '{' || t[37] != '}') return false;
  for (i32 i = 1; i < 37; ++i) {
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? t[i] != '-' : hexDigitValue(t[i]) < 0) return false;
  }
  return true;
}

AddressRecord parseAddressRecord(const u8* text, i64* cursor, i64 length) {
  AddressRecord r = noAddress();
  i64 at = *cursor;
  if (at < length && text[at] == '[') {
    ++*cursor;
    for (i32 group = 0; group < 8; ++group) {
      i64 value = parseHex(text, cursor, length, 0);
      if ((u64)value > 0xFFFF) return noAddress();
      r.address[2 * group] = (u8)(value >> 8);
      r.address[2 * group + 1] = (u8)value;
      if (!expect(text, cursor, length, group < 7 ? ':' : ']')) return noAddress();
    }
    r.family = AddressFamilyIpv6;
    if (!readPort(text, cursor, length, &r)) return noAddress();
    return r;
  }
  const u8* t = text + at;
  if (length - at >= 17 && t[2] == ':' && t[5] == ':' && t[8] == ':' && t[11] == ':' && t[14] == ':') {
    u8* device = (u8*)&r;  // the device address overlays the port bytes
    for (i32 i = 0; i < 6; ++i) {
      device[i] = (u8)parseHex(text, cursor, length, 0);
      if (i < 5) ++*cursor;
    }
    r.family = AddressFamilyBluetooth;
    const u8* s = text + *cursor;
    if (length - *cursor >= 38 && isBraceServiceClass(s)) {
      static const i32 groupStart[5] = {1, 10, 15, 20, 25};
      static const i32 groupBytes[5] = {4, 2, 2, 2, 6};
      i32 out = 0;
      for (i32 g = 0; g < 5; ++g) {
        for (i32 b = 0; b < groupBytes[g]; ++b) {
          const u8* h = s + groupStart[g] + 2 * b;
          r.address[out++] = (u8)(hexDigitValue(h[0]) * 16 + hexDigitValue(h[1]));
        }
      }
      *cursor += 38;
    } else if (*cursor < length) {
      ++*cursor;  // the separator after the sixth byte
    }
    return r;
  }
  for (i32 part = 0; part < 4; ++part) {
    if (part > 0 && !expect(text, cursor, length, '.')) return noAddress();
    i64 value = parseInteger(text, cursor, length, 0);
    if (value < 0 || value > 255) return noAddress();
    r.address[part] = (u8)value;
  }
  r.family = AddressFamilyIpv4;
  if (!readPort(text, cursor, length, &r)) return noAddress();
  return r;
}

// ---- Texts -------------------------------------------------------------------------

String readStringUntil(i32 delimiter, const u8* text, i64* cursor, i64 length) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  while (true) {
    i32 c = readCodePoint(text, cursor, length);
    if (c < 0 || c == delimiter) break;
    writeCodePoint(c, &w);
  }
  finishStringWriter(&s, &w);
  return s;
}

String readStringToEnd(const u8* text, i64* cursor, i64 length) { return readStringUntil(-100, text, cursor, length); }

void skipSpacesAndTabs(const u8* text, i64* cursor, i64 length) {
  while (*cursor < length && (text[*cursor] == ' ' || text[*cursor] == '\t')) ++*cursor;
}

void skipWhitespace(const u8* text, i64* cursor, i64 length) {
  while (*cursor < length) {
    u8 c = text[*cursor];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++*cursor;
  }
}

i32 equalsIgnoringCase(const char* key, const u8* data, i64 length) {
  i64 n = (i64)strlen(key);
  if (n != length) return 0;
  for (i64 i = 0; i < n; ++i) {
    if (foldAscii((u8)key[i]) != foldAscii(data[i])) return 0;
  }
  return 1;
}

bool startsWith(const u8* text, i64 at, i64 length, const char* prefix) {
  i64 n = (i64)strlen(prefix);
  return at >= 0 && length - at >= n && memcmp(text + at, prefix, (size_t)n) == 0;
}

bool endsWith(const u8* text, i64 length, const char* suffix) {
  i64 n = (i64)strlen(suffix);
  return length >= n && memcmp(text + length - n, suffix, (size_t)n) == 0;
}

i32 endsWithIgnoringCase(const u8* text, i64 length, const char* suffix) {
  i64 n = (i64)strlen(suffix);
  if (n > length) return 0;
  for (i64 i = 1; i <= n; ++i) {
    if (foldAscii((u8)suffix[n - i]) != foldAscii(text[length - i])) return 0;
  }
  return 1;
}

i32 matchesSubsequenceIgnoringCase(const char* key, const Span* text) {
  const u8* k = (const u8*)key;
  if (*k == 0) return 1;
  i64 cursor = 0;
  while (true) {
    i32 c = decodeNextCodePoint(text->data, text->length, &cursor);
    if (c < 0) {
      if (c == CodePointMalformed) return 0;
      return 0;
    }
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c == foldAscii(*k)) {
      ++k;
      if (*k == 0) return 1;
    }
  }
}
