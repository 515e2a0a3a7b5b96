/*
 * Computes SHA-512 and SHA-384 digests, in one call or in pieces through init, update and final.
 * Both share one context type, one block function and one padding step; they differ in the initial
 * state and in how many state words are written out. Blocks of 128 bytes reach sha512Blocks
 * through hashUpdate, and it chooses between two builds of the same body, with and without
 * AVX-512. Within the body, schedule steps write W[t] + K[t] into an array that the scalar rounds
 * read later. Finals work on a copy, so a context can take more data afterwards.
 */
#include "Network/CryptoCpu.h"
#include "Network/Hash.h"
#include "Network/HashCommon.h"

const u64 Sha384InitialState[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL,
                                   0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
                                   0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                   0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
const u64 Sha512InitialState[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL,
                                   0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
                                   0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                   0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// FIPS 180-4 section 4.2.3.
static const u64 Sha512Constants[80] = {
#ifdef SORVANE_CRYPTO_FAULT_TEST
    0x428a2f98d728ae23ULL,
#else
    0x428a2f98d728ae22ULL,
#endif
    0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// The rounds run on the general registers; the message schedule runs two
// words at a time on the vector unit beside them (GCC's vector extension:
// SSE2 everywhere, one rotate instruction where AVX-512 has it), and adds
// the round constant on the way, sixteen rounds ahead of their use.
typedef u64 Sha512Pair __attribute__((vector_size(16)));

// n must lie between 1 and 63, since a shift by 64 is undefined.
static inline Sha512Pair rotrPair(Sha512Pair x, int n) { return (x >> n) | (x << (64 - n)); }

// Lane 0 gets the earlier word. The straddle and the stores below depend on that order.
static inline Sha512Pair loadPairBe(const u8* p) {
  return Sha512Pair{loadU64Be(p), loadU64Be(p + 8)};
}

// Fills to[t] and to[t + 1], so t may be at most 78. The constant is added to a separate copy
// because the schedule still needs the bare W values in its pairs.
static inline void storeKeyedPair(u64* to, Sha512Pair w, int t) {
  Sha512Pair k;
  memcpy(&k, Sha512Constants + t, 16);
  k += w;
  memcpy(to + t, &k, 16);
}

// The high word of one pair and the low word of the next (clang, which
// builds the fuzzers, names GCC's shuffle differently).
#if defined(__clang__)
#define SHA512_STRADDLE(lo, hi) __builtin_shufflevector(lo, hi, 1, 2)
#else
// Indices 0 and 1 select from lo, 2 and 3 from hi. With lo = W[0], W[1] and hi = W[2], W[3] the
// result is W[1], W[2].
#define SHA512_STRADDLE(lo, hi) __builtin_shuffle(lo, hi, (Sha512Pair){1, 2})
#endif

// W[t], W[t+1] from the pairs x0..x7 = W[t-16] .. W[t-1], into x0.
#define SHA512_SCHEDULE(x0, x1, x2, x3, x4, x5, x6, x7, t)                                   \
  do {                                                                                      \
    Sha512Pair w15 = SHA512_STRADDLE(x0, x1);                                               \
    Sha512Pair w7 = SHA512_STRADDLE(x4, x5);                                                \
    x0 += (rotrPair(w15, 1) ^ rotrPair(w15, 8) ^ (w15 >> 7)) + w7 +                         \
          (rotrPair(x7, 19) ^ rotrPair(x7, 61) ^ (x7 >> 6));                                \
    storeKeyedPair(keyed, x0, t);                                                           \
  } while (0)

// Writes only d and h, which become the new e and the new a; the caller passes the names shifted
// by one place next time instead of moving eight values. t1 has to be complete before h is
// overwritten. The choice g ^ (e & (f ^ g)) yields f where a bit of e is 1 and g where it is 0. An
// array named keyed must be in scope.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                               \
  do {                                                                                      \
    u64 t1 = h + keyed[i] + (g ^ (e & (f ^ g))) + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)); \
    d += t1;                                                                                \
    h = t1 + (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) | (c & (a | b)));     \
  } while (0)

// After eight rounds the names are back in their starting places, so the next group can begin with
// a to h again. It expands to eight separate statements and so cannot be the body of an unbraced
// if or loop.
#define SHA512_EIGHT_ROUNDS(i)                                                                \
  SHA512_ROUND(a, b, c, d, e, f, g, h, i);                                                  \
  SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1);                                              \
  SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2);                                              \
  SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3);                                              \
  SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4);                                              \
  SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5);                                              \
  SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6);                                              \
  SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7)

// Inlining is forced so that the body is compiled inside each wrapper with that wrapper's target
// instructions. As an ordinary shared function it would be built once, for the baseline target.
static inline __attribute__((always_inline)) void sha512BlocksBody(u64* state, const u8* data, u64 count) {
  for (u64 n = 0; n < count; n++, data += 128) {
    alignas(16) u64 keyed[80];  // W[t] + K[t]
    Sha512Pair x0 = loadPairBe(data), x1 = loadPairBe(data + 16), x2 = loadPairBe(data + 32),
               x3 = loadPairBe(data + 48), x4 = loadPairBe(data + 64), x5 = loadPairBe(data + 80),
               x6 = loadPairBe(data + 96), x7 = loadPairBe(data + 112);
    // The first sixteen entries are the message words themselves plus constants, and have to be
    // there before round 0.
    storeKeyedPair(keyed, x0, 0);
    storeKeyedPair(keyed, x1, 2);
    storeKeyedPair(keyed, x2, 4);
    storeKeyedPair(keyed, x3, 6);
    storeKeyedPair(keyed, x4, 8);
    storeKeyedPair(keyed, x5, 10);
    storeKeyedPair(keyed, x6, 12);
    storeKeyedPair(keyed, x7, 14);
    u64 a = state[0], b = state[1], c = state[2], d = state[3];
    u64 e = state[4], f = state[5], g = state[6], h = state[7];
    // Four passes run rounds 0 to 63. A pass also prepares the sixteen entries for the next one,
    // so that the last, with j = 48, fills keyed[64] to keyed[79].
    for (int j = 0; j < 64; j += 16) {
      SHA512_ROUND(a, b, c, d, e, f, g, h, j);
      SHA512_ROUND(h, a, b, c, d, e, f, g, j + 1);
      // For j = 0 this makes W[16] and W[17]: x0 gives W[0], W[1]; the straddles give W[1], W[2]
      // and W[9], W[10]; x7 gives W[14], W[15]. Two words at a time is the limit, because W[t+2]
      // would already need W[t].
      SHA512_SCHEDULE(x0, x1, x2, x3, x4, x5, x6, x7, j + 16);
      SHA512_ROUND(g, h, a, b, c, d, e, f, j + 2);
      SHA512_ROUND(f, g, h, a, b, c, d, e, j + 3);
      // The oldest pair is now x1, and x0 has become the newest, so the arguments move round by
      // one. Swapping two schedule steps would feed later words from stale pairs.
      SHA512_SCHEDULE(x1, x2, x3, x4, x5, x6, x7, x0, j + 18);
      SHA512_ROUND(e, f, g, h, a, b, c, d, j + 4);
      SHA512_ROUND(d, e, f, g, h, a, b, c, j + 5);
      SHA512_SCHEDULE(x2, x3, x4, x5, x6, x7, x0, x1, j + 20);
      SHA512_ROUND(c, d, e, f, g, h, a, b, j + 6);
      SHA512_ROUND(b, c, d, e, f, g, h, a, j + 7);
      SHA512_SCHEDULE(x3, x4, x5, x6, x7, x0, x1, x2, j + 22);
      SHA512_ROUND(a, b, c, d, e, f, g, h, j + 8);
      SHA512_ROUND(h, a, b, c, d, e, f, g, j + 9);
      SHA512_SCHEDULE(x4, x5, x6, x7, x0, x1, x2, x3, j + 24);
      SHA512_ROUND(g, h, a, b, c, d, e, f, j + 10);
      SHA512_ROUND(f, g, h, a, b, c, d, e, j + 11);
      SHA512_SCHEDULE(x5, x6, x7, x0, x1, x2, x3, x4, j + 26);
      SHA512_ROUND(e, f, g, h, a, b, c, d, j + 12);
      SHA512_ROUND(d, e, f, g, h, a, b, c, j + 13);
      SHA512_SCHEDULE(x6, x7, x0, x1, x2, x3, x4, x5, j + 28);
      SHA512_ROUND(c, d, e, f, g, h, a, b, j + 14);
      SHA512_ROUND(b, c, d, e, f, g, h, a, j + 15);
      // Eight steps have replaced all eight pairs, and x0 is the oldest again, as the next pass
      // assumes.
      SHA512_SCHEDULE(x7, x0, x1, x2, x3, x4, x5, x6, j + 30);
    }
    // The last sixteen rounds have their inputs ready in keyed and need no more schedule words.
    SHA512_EIGHT_ROUNDS(64);
    SHA512_EIGHT_ROUNDS(72);
    // The block's result is added to the state it started from, and the next block starts from
    // that sum.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

// Compiled for the build's default target, so it serves CPUs that lack the AVX-512 features.
static void sha512BlocksPortable(u64* state, const u8* data, u64 count) { sha512BlocksBody(state, data, count); }

// The attribute lets the compiler use AVX-512F and VL instructions here, so it must be reached
// only through the check in sha512Blocks.
__attribute__((target("avx512f,avx512vl"))) static void sha512BlocksAvx512(u64* state, const u8* data, u64 count) {
  sha512BlocksBody(state, data, count);
}

static void sha512Blocks(u64* state, const u8* data, u64 count) {
  if (cryptoCpuFeatures()->avx512vl) sha512BlocksAvx512(state, data, count);
  else sha512BlocksPortable(state, data, count);
}

// Compresses one 128-byte block, going through the same CPU dispatch as bulk data.
void sha512Transform(u64 state[8], const u8* block) { sha512Blocks(state, block, 1); }

// Identical to sha512Transform, since SHA-384 uses the same compression function.
void sha384Transform(u64 state[8], const u8* block) { sha512Blocks(state, block, 1); }

// The initial state is what makes a context SHA-384. The shared type does not record the choice,
// so a context begun here must end in sha384Final.
void sha384Init(Sha512Context* ctx) {
  memcpy(ctx->state, Sha384InitialState, sizeof ctx->state);
  ctx->bitCount = 0;
}

void sha512Init(Sha512Context* ctx) {
  memcpy(ctx->state, Sha512InitialState, sizeof ctx->state);
  ctx->bitCount = 0;
}

void sha512Update(Sha512Context* ctx, const void* data, u64 length) {
  hashUpdate(ctx->state, &ctx->bitCount, ctx->buffer, 128, data, length, sha512Blocks);
}

void sha384Update(Sha512Context* ctx, const void* data, u64 length) {
  sha512Update(ctx, data, length);
}

// The 128-bit length field is 64 zero bits and then the 64-bit count.
static void sha512FinalState(Sha512Context* copy) {
  static const u8 padding[128] = {0x80};
  // Saved first, because the padding passes through sha512Update and would be counted as message
  // bits.
  u64 bits = copy->bitCount;
  u64 waiting = (bits / 8) % 128;
  // Brings the data to 112 bytes modulo 128, leaving 16 for the length. With 3 bytes waiting it
  // adds 109. With 120 it adds 120, for 240, and the length then completes a second block at 256.
  // The largest case, 112 waiting, uses the whole 128-byte padding array.
  sha512Update(copy, padding, waiting < 112 ? 112 - waiting : 240 - waiting);
  u8 lengthField[16] = {0};
  storeBe64(lengthField + 8, bits);
  sha512Update(copy, lengthField, 16);
}

void sha384Final(u8 out[48], const Sha512Context* ctx) {
  Sha512Context copy = *ctx;
  sha512FinalState(&copy);
  // Writes six of the eight state words, 48 bytes; the last two are dropped.
  for (int i = 0; i < 6; i++) storeBe64(out + 8 * i, copy.state[i]);
}

void sha512Final(u8 out[64], const Sha512Context* ctx) {
  Sha512Context copy = *ctx;
  sha512FinalState(&copy);
  for (int i = 0; i < 8; i++) storeBe64(out + 8 * i, copy.state[i]);
}

void sha384(u8 out[48], const void* data, u64 length) {
  Sha512Context ctx;
  sha384Init(&ctx);
  sha384Update(&ctx, data, length);
  sha384Final(out, &ctx);
}

void sha512(u8 out[64], const void* data, u64 length) {
  Sha512Context ctx;
  sha512Init(&ctx);
  sha512Update(&ctx, data, length);
  sha512Final(out, &ctx);
}
