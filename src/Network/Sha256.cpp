/*
 * Computes SHA-256 digests, in one call or in pieces through init, update and final. Data goes
 * through the shared hashUpdate to sha256Blocks, which picks the SHA-NI code or the plain
 * transform by the CPU's features; both must change the state in the same way. Final pads a copy
 * of the context, so the original can take more data or be finished again.
 */
#include <immintrin.h>

#include "Network/CryptoCpu.h"
#include "Network/Hash.h"
#include "Network/HashCommon.h"

const u32 Sha256InitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// FIPS 180-4 section 4.2.2. Aligned for the vector loads of the SHA-NI path.
alignas(16) static const u32 Sha256Constants[64] = {
#ifdef SORVANE_CRYPTO_FAULT_TEST
    0x428a2f99,
#else
    0x428a2f98,
#endif
    0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Compresses one 64-byte block into state. Sums are meant to wrap modulo 2^32, which u32
// arithmetic does by itself.
void sha256Transform(u32 state[8], const u8* block) {
  u32 w[64];
  for (int i = 0; i < 16; i++) w[i] = loadU32Be(block + 4 * i);
  for (int i = 16; i < 64; i++) {
    u32 s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    u32 s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  u32 a = state[0], b = state[1], c = state[2], d = state[3];
  u32 e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i++) {
    u32 s1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
    u32 ch = (e & f) ^ (~e & g);
    u32 t1 = h + s1 + ch + Sha256Constants[i] + w[i];
    u32 s0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
    u32 maj = (a & b) ^ (a & c) ^ (b & c);
    u32 t2 = s0 + maj;
    // The shift runs from h down to a so that each variable is read before it is overwritten; e in
    // particular needs the old d.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// The SHA extensions keep the state as the two vectors ABEF and CDGH and run
// two rounds per instruction.
__attribute__((target("sha,ssse3,sse4.1"))) static void sha256BlocksShaNi(u32* state,
                                                                          const u8* data,
                                                                          u64 count) {
  // Reverses the bytes within each 32-bit lane, turning the big-endian message words into native
  // ones.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128((const __m128i*)&state[0]);
  __m128i hgfe = _mm_loadu_si128((const __m128i*)&state[4]);
  // The vector names list lanes from highest to lowest, so the plain load of a, b, c, d is dcba.
  // 0xB1 swaps neighbours and 0x1B reverses all four; the align and the blend then join the halves
  // into ABEF and CDGH.
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  const __m128i* k = (const __m128i*)Sha256Constants;
  for (u64 n = 0; n < count; n++, data += 64) {
    __m128i abefStart = abef, cdghStart = cdgh;
    __m128i m[4];
    for (int i = 0; i < 4; i++) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), byteSwap);
    }
    // Each pass does four rounds, so 16 passes make 64. m is a ring of the last sixteen schedule
    // words.
    for (int r = 0; r < 16; r++) {
      __m128i* cur = &m[r & 3];
      if (r >= 4) {
        // With t = 4r, *cur holds W[t-16] to W[t-13] and is replaced by W[t] to W[t+3]. msg1 adds
        // the small sigma of W[t-15] onwards, the align supplies W[t-7] to W[t-4], and msg2 adds
        // the sigma of the words two back, including the two it has just made.
        __m128i t = _mm_sha256msg1_epu32(*cur, m[(r + 1) & 3]);
        t = _mm_add_epi32(t, _mm_alignr_epi8(m[(r + 3) & 3], m[(r + 2) & 3], 4));
        *cur = _mm_sha256msg2_epu32(t, m[(r + 3) & 3]);
      }
      __m128i msg = _mm_add_epi32(*cur, _mm_load_si128(k + r));
      // Takes its two round inputs from the low half of msg and returns the new ABEF, while the
      // old ABEF becomes the new CDGH. The two variables therefore trade roles here, and the
      // second call trades them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
      // Moves the upper two round inputs into the low half, where the next instruction reads them.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
    }
    abef = _mm_add_epi32(abef, abefStart);
    cdgh = _mm_add_epi32(cdgh, cdghStart);
  }
  // Undoes the packing so that state is again a to h in memory order, as sha256Transform and
  // sha256Final expect.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128((__m128i*)&state[0], dcba);
  _mm_storeu_si128((__m128i*)&state[4], hgfe);
}

static void sha256Blocks(u32* state, const u8* data, u64 count) {
  // The SHA-NI function may run only behind this test; on a CPU without the extension its
  // instructions would fault.
  if (cryptoCpuFeatures()->shaNi) {
    sha256BlocksShaNi(state, data, count);
    return;
  }
  for (u64 i = 0; i < count; i++) sha256Transform(state, data + 64 * i);
}

void sha256Init(Sha256Context* ctx) {
  memcpy(ctx->state, Sha256InitialState, sizeof ctx->state);
  ctx->bitCount = 0;
}

void sha256Update(Sha256Context* ctx, const void* data, u64 length) {
  hashUpdate(ctx->state, &ctx->bitCount, ctx->buffer, 64, data, length, sha256Blocks);
}

void sha256Final(u8 out[32], const Sha256Context* ctx) {
  static const u8 padding[64] = {0x80};
  Sha256Context copy = *ctx;
  // Taken before padding, because sha256Update also counts the padding bytes.
  u64 bits = copy.bitCount;
  u64 waiting = (bits / 8) % 64;
  // The 0x80 byte needs room before the 8-byte length. With 55 bytes waiting, one byte of padding
  // completes the block; with 56, all 64 padding bytes are used and a second block follows.
  sha256Update(&copy, padding, waiting < 56 ? 56 - waiting : 120 - waiting);
  u8 lengthField[8];
  storeBe64(lengthField, bits);
  sha256Update(&copy, lengthField, 8);
  for (int i = 0; i < 8; i++) storeBe32(out + 4 * i, copy.state[i]);
}

void sha256(u8 out[32], const void* data, u64 length) {
  Sha256Context ctx;
  sha256Init(&ctx);
  sha256Update(&ctx, data, length);
  sha256Final(out, &ctx);
}
