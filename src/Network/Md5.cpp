/*
 * Computes MD5 digests, in one call or piecewise through a context. md5Init must come first;
 * md5Update then passes bytes to hashUpdate, with md5Blocks as the callback that folds 64-byte
 * blocks into the state. md5Final pads, writes the 16-byte digest and resets the context for
 * another message.
 */
#include "Network/Hash.h"
#include "Network/HashCommon.h"

const u32 Md5InitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// T[i] = floor(2^32 * |sin(i + 1)|), RFC 1321 section 3.4.
static const u32 Md5Sines[64] = {
#ifdef SORVANE_CRYPTO_FAULT_TEST
    0xd76aa479,
#else
    0xd76aa478,
#endif
    0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

static const u8 Md5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void md5Transform(u32 state[4], const u8* block) {
  u32 x[16];
  for (int i = 0; i < 16; i++) x[i] = loadU32Le(block + 4 * i);
  u32 a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; i++) {
    u32 f;
    int g;
    int round = i >> 4;
    // g picks the message word. Each formula visits all 16 words once per round, because the
    // multipliers 5, 3 and 7 are odd: at i = 17, g = 86 & 15 = 6.
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
    }
    u32 t = a + f + Md5Sines[i] + x[g];
    a = d;
    d = c;
    c = b;
    b = b + rotl32(t, Md5Shifts[round][i & 3]);
  }
  // Adding back the starting state keeps the block step from being undone by running it in
  // reverse.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

static void md5Blocks(u32* state, const u8* data, u64 count) {
  for (u64 i = 0; i < count; i++) md5Transform(state, data + 64 * i);
}

void md5Init(Md5Context* ctx) {
  memcpy(ctx->state, Md5InitialState, sizeof ctx->state);
  ctx->bitCount = 0;
}

void md5Update(Md5Context* ctx, const void* data, u64 length) {
  hashUpdate(ctx->state, &ctx->bitCount, ctx->buffer, 64, data, length, md5Blocks);
}

void md5Final(u8 out[16], Md5Context* ctx) {
  static const u8 padding[64] = {0x80};
  // Read before padding, since the updates below share this counter and the length field must
  // cover the message alone.
  u64 bits = ctx->bitCount;
  u64 waiting = (bits / 8) % 64;
  // Fills to 56 bytes mod 64, leaving 8 for the length. With 3 bytes waiting it adds 53; with 60
  // it adds 60, spilling into another block. The result is 1 to 64, so the 0x80 marker always goes
  // in.
  md5Update(ctx, padding, waiting < 56 ? 56 - waiting : 120 - waiting);
  u8 lengthField[8];
  storeLe64(lengthField, bits);
  md5Update(ctx, lengthField, 8);
  for (int i = 0; i < 4; i++) storeLe32(out + 4 * i, ctx->state[i]);
  md5Init(ctx);
}

void md5(u8 out[16], const void* data, u64 length) {
  Md5Context ctx;
  md5Init(&ctx);
  md5Update(&ctx, data, length);
  md5Final(out, &ctx);
}
