/*
 * Computes SHA-1 digests, in one call or in pieces through init, update and final. Update passes
 * state, bit count and buffer to the shared hashUpdate together with sha1Blocks, which runs the
 * 80-round transform on 64-byte blocks. Final pads a copy of the context, so the caller can go on
 * adding data afterwards.
 */
#include "Network/Hash.h"
#include "Network/HashCommon.h"

const u32 Sha1InitialState[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

#ifdef SORVANE_CRYPTO_FAULT_TEST
// Differs from the real constant in its last digit, so a build with this macro produces wrong
// digests.
static const u32 Sha1Constants[4] = {0x5a827998, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};
#else
static const u32 Sha1Constants[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};
#endif

void sha1Transform(u32 state[5], const u8* block) {
  u32 w[80];
  for (int i = 0; i < 16; i++) w[i] = loadU32Be(block + 4 * i);
  for (int i = 16; i < 80; i++) w[i] = rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    u32 f;
    if (i < 20) {
      f = (b & c) | (~b & d);
    } else if (i < 40 || i >= 60) {
      f = b ^ c ^ d;
    } else {
      f = (b & c) | (b & d) | (c & d);
    }
    // i / 20 picks the constant for the current stretch of twenty rounds.
    u32 t = rotl32(a, 5) + f + e + Sha1Constants[i / 20] + w[i];
    e = d;
    d = c;
    c = rotl32(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

static void sha1Blocks(u32* state, const u8* data, u64 count) {
  for (u64 i = 0; i < count; i++) sha1Transform(state, data + 64 * i);
}

void sha1Init(Sha1Context* ctx) {
  memcpy(ctx->state, Sha1InitialState, sizeof ctx->state);
  ctx->bitCount = 0;
}

void sha1Update(Sha1Context* ctx, const void* data, u64 length) {
  hashUpdate(ctx->state, &ctx->bitCount, ctx->buffer, 64, data, length, sha1Blocks);
}

void sha1Final(u8 out[20], const Sha1Context* ctx) {
  static const u8 padding[64] = {0x80};
  Sha1Context copy = *ctx;
  // Must be read before the padding goes through sha1Update, which advances bitCount.
  u64 bits = copy.bitCount;
  u64 waiting = (bits / 8) % 64;
  // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes waiting it adds 53; with 60
  // it adds 60 and spills into a second block.
  sha1Update(&copy, padding, waiting < 56 ? 56 - waiting : 120 - waiting);
  u8 lengthField[8];
  storeBe64(lengthField, bits);
  sha1Update(&copy, lengthField, 8);
  for (int i = 0; i < 5; i++) storeBe32(out + 4 * i, copy.state[i]);
}

void sha1(u8 out[20], const void* data, u64 length) {
  Sha1Context ctx;
  sha1Init(&ctx);
  sha1Update(&ctx, data, length);
  sha1Final(out, &ctx);
}
