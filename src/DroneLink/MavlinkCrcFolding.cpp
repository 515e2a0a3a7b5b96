#include "DroneLink/MavlinkCrcFolding.h"

#include "DroneLink/MavlinkFraming.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// x^n modulo the generator x^16 + x^12 + x^5 + 1; bit j is the coefficient
// of x^j.
constexpr u32 powerOfX(u32 n) {
  u32 r = 1;
  for (u32 i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return r;
}

constexpr u64 reversed16(u32 v) {
  u64 r = 0;
  for (int i = 0; i < 16; ++i) r |= (u64)((v >> i) & 1) << (15 - i);
  return r;
}

// The checksum takes each byte's lowest bit first, so bit t of a 16-byte
// block loaded as it lies stands for x^(E - t), E set by where the block
// lies in the message, and a product of two such values keeps that form
// (exponents add). A multiplier holding x^n mod P in bits 48 to 63 (bit k
// for x^(63 - k)) therefore carries the block's low half (bits 0 to 63)
// forward by n - 63 bits and its high half by n + 1 - 64: with n = d + 63 and
// n = d - 1 both land d bits further on, lined up with the block there and
// equal to the halves modulo P.
constexpr u64 multiplier(u32 n) { return reversed16(powerOfX(n)) << 48; }

struct FoldPair {
  u64 low, high;
};
constexpr FoldPair foldBy(u32 bits) { return FoldPair{multiplier(bits + 63), multiplier(bits - 1)}; }

constexpr FoldPair By128 = foldBy(128), By256 = foldBy(256), By384 = foldBy(384), By512 = foldBy(512);

// The last block (bit t for x^(127 - t)) is three parts: bits 0 to 47 stand
// for A x^80, bits 48 to 95 for B x^32, bits 96 to 127 for C. A and B, each
// put in bits 16 to 63 of a half, are multiplied by x^79 and x^31 (mod P):
// the products lie wholly in the high half, whose bit j then stands for
// x^(63 - j) times one more x, the eight bytes' own form; C is already
// there. The eight bytes left equal the block modulo P.
constexpr FoldPair ToEightBytes = {multiplier(79), multiplier(31)};

// Windows for shifting a block by a byte count with one shuffle: -1 clears.
alignas(16) const u8 ShuffleWindow[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};
alignas(16) const u8 HighBytesWindow[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

#define SORVANE_CARRYLESS __attribute__((target("pclmul,ssse3")))

SORVANE_CARRYLESS inline __m128i load(const u8* at) { return _mm_loadu_si128((const __m128i*)at); }

SORVANE_CARRYLESS inline __m128i fold(__m128i block, FoldPair k) {
  __m128i m = _mm_set_epi64x((long long)k.high, (long long)k.low);
  return _mm_xor_si128(_mm_clmulepi64_si128(block, m, 0x00), _mm_clmulepi64_si128(block, m, 0x11));
}

SORVANE_CARRYLESS u16 foldCarryless(u16 crc, const u8* bytes, i64 length) {
  const u8* end = bytes + length;
  // The running checksum enters as if it had been xored into the first two
  // bytes.
  __m128i x = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(crc));
  const u8* at = bytes + 16;
  if (length >= 64) {
    // Four blocks at once, each folded 64 bytes on: four independent chains.
    __m128i x1 = load(at), x2 = load(at + 16), x3 = load(at + 32);
    at += 48;
    for (; end - at >= 64; at += 64) {
      x = _mm_xor_si128(fold(x, By512), load(at));
      x1 = _mm_xor_si128(fold(x1, By512), load(at + 16));
      x2 = _mm_xor_si128(fold(x2, By512), load(at + 32));
      x3 = _mm_xor_si128(fold(x3, By512), load(at + 48));
    }
    x = _mm_xor_si128(_mm_xor_si128(fold(x, By384), fold(x1, By256)), _mm_xor_si128(fold(x2, By128), x3));
  }
  for (; end - at >= 16; at += 16) x = _mm_xor_si128(fold(x, By128), load(at));
  i64 rest = end - at;
  if (rest > 0) {
    // The last 16 bytes of the message become the block: x's first rest
    // bytes, in a block of their own just before it, fold onto x's other
    // bytes followed by the rest.
    __m128i front = _mm_shuffle_epi8(x, load(ShuffleWindow + rest));
    __m128i back = _mm_shuffle_epi8(x, load(ShuffleWindow + 16 + rest));
    __m128i tail = _mm_and_si128(load(end - 16), load(HighBytesWindow + rest));
    x = _mm_xor_si128(fold(front, By128), _mm_or_si128(back, tail));
  }
  __m128i a = _mm_slli_epi64(x, 16);
  __m128i b = _mm_slli_epi64(_mm_srli_si128(x, 6), 16);
  __m128i m = _mm_set_epi64x((long long)ToEightBytes.high, (long long)ToEightBytes.low);
  __m128i c = _mm_and_si128(x, _mm_set_epi64x((long long)0xFFFFFFFF00000000ull, 0));
  __m128i y = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, m, 0x00), _mm_clmulepi64_si128(b, m, 0x10)), c);
  u64 word = (u64)_mm_cvtsi128_si64(_mm_unpackhi_epi64(y, y));
  const u16(*t)[256] = MavlinkCrcTables.values;
  return (u16)(t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^ t[5][(word >> 16) & 0xFF] ^ t[4][(word >> 24) & 0xFF] ^
               t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^ t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56]);
}

}  // namespace

bool foldMavlinkCrc(u16 crc, const u8* bytes, i64 length, u16* result) {
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  if (!available || length < MavlinkCrcFoldingMinimum) return false;
  *result = foldCarryless(crc, bytes, length);
  return true;
}

#else

bool foldMavlinkCrc(u16, const u8*, i64, u16*) { return false; }

#endif
