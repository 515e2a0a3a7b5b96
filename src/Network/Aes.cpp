/*
 * Expands a key into round keys, then runs single blocks, CBC chains and GCM messages over that
 * schedule. The public functions query cryptoCpuFeatures on each call and take either the AES-NI
 * or the portable path; both read the same schedule layout, so a schedule expanded on one path
 * works on the other. expandAesKey comes first, and the cipher functions only read its result. In
 * GCM the counter-mode keystream and the GHASH of the ciphertext advance in one pass, and the
 * encrypted first counter block masks the hash to give the tag. The aesni flag alone selects code
 * that also uses PCLMULQDQ and SSE4.1, so it has to imply both.
 */
#include "Network/Aes.h"

#include <immintrin.h>
#include <string.h>

#include "Network/ConstantTime.h"
#include "Network/CryptoCpu.h"
#include "Network/HashCommon.h"
#include "Foundation/Profiler.h"

// ---- Portable constant-time AES ------------------------------------------------
// The S-box is computed, not looked up: the GF(2^8) inverse as x^254 followed
// by the affine map, on eight bytes at once in a 64-bit word. No memory access
// and no branch depends on key or data.

static const u64 Lanes01 = 0x0101010101010101ULL;

// Doubles each byte in GF(2^8). Top bits are masked off before the shift so nothing spills into
// the next lane, and each top bit that was set becomes 0x1b in its own lane: 0x57 gives 0xae, 0x80
// gives 0x1b.
static inline u64 xtimeLanes(u64 a) {
  return ((a & 0x7f7f7f7f7f7f7f7fULL) << 1) ^ (((a >> 7) & Lanes01) * 0x1b);
}

// Shift-and-add product per lane. Multiplying by 0xff spreads bit i of each b byte to 0x00 or
// 0xff, which decides whether a times x^i enters the sum. The eight steps run whatever the
// operands are, so the time does not depend on them.
static inline u64 gfMultiplyLanes(u64 a, u64 b) {
  u64 r = 0;
  for (int i = 0; i < 8; i++) {
    r ^= a & (((b >> i) & Lanes01) * 0xff);
    a = xtimeLanes(a);
  }
  return r;
}

// x^254 = x^-1 in GF(2^8) (and 0 for 0).
static inline u64 gfInverseLanes(u64 x) {
  // Addition chain for the exponent: 2, 3, 6, 12, 15, 30, 60, 120, 240, 252, 254, which takes
  // eleven multiplications.
  u64 x2 = gfMultiplyLanes(x, x);
  u64 x3 = gfMultiplyLanes(x2, x);
  u64 x6 = gfMultiplyLanes(x3, x3);
  u64 x12 = gfMultiplyLanes(x6, x6);
  u64 x15 = gfMultiplyLanes(x12, x3);
  u64 x30 = gfMultiplyLanes(x15, x15);
  u64 x60 = gfMultiplyLanes(x30, x30);
  u64 x120 = gfMultiplyLanes(x60, x60);
  u64 x240 = gfMultiplyLanes(x120, x120);
  u64 x252 = gfMultiplyLanes(x240, x12);
  return gfMultiplyLanes(x252, x2);
}

// Rotates each byte left by k. The masks drop the bits that crossed a lane border: for k = 1 they
// are 0xfe and 0x01 per lane, and 0x81 becomes 0x03.
static inline u64 rotlLanes(u64 b, int k) {
  u64 highMask = Lanes01 * (u64)((0xff << k) & 0xff);
  u64 lowMask = Lanes01 * (u64)((1 << k) - 1);
  return ((b << k) & highMask) | ((b >> (8 - k)) & lowMask);
}

// The affine step adds the inverse to four rotations of itself and then 0x63. A zero byte has
// inverse 0 and gives 0x63; 0x01 gives 0x1f ^ 0x63 = 0x7c.
static inline u64 subBytesLanes(u64 x) {
  u64 b = gfInverseLanes(x);
  return b ^ rotlLanes(b, 1) ^ rotlLanes(b, 2) ^ rotlLanes(b, 3) ^ rotlLanes(b, 4) ^ (Lanes01 * 0x63);
}

// Undoes the affine map first and inverts afterwards, as field inversion is its own inverse. For
// 0x63 the rotations are 0xc6, 0x1b and 0xd8; their sum 0x05 cancels the constant and the result
// is 0.
static inline u64 invSubBytesLanes(u64 s) {
  u64 b = rotlLanes(s, 1) ^ rotlLanes(s, 3) ^ rotlLanes(s, 6) ^ (Lanes01 * 0x05);
  return gfInverseLanes(b);
}

// The doubling of xtimeLanes for the four bytes of one column.
static inline u32 xtimeWord(u32 w) { return ((w & 0x7f7f7f7fU) << 1) ^ (((w >> 7) & 0x01010101U) * 0x1b); }

// Column words hold row r in bits 8r..8r+7.
static inline u32 mixColumn(u32 w) {
  // Rotating right by 8 brings row r + 1 into the place of row r, so every row is computed at once
  // as 2(a0 + a1) + a1 + a2 + a3, which equals 2 a0 + 3 a1 + a2 + a3.
  u32 r1 = rotr32(w, 8), r2 = rotr32(w, 16), r3 = rotr32(w, 24);
  return xtimeWord(w ^ r1) ^ r1 ^ r2 ^ r3;
}

static inline u32 invMixColumn(u32 w) {
  // 14 a0 + 11 a1 + 13 a2 + 9 a3 is MixColumns after adding 4(a0 + a2) to
  // rows 0 and 2 and 4(a1 + a3) to rows 1 and 3.
  u32 t = xtimeWord(xtimeWord(w ^ rotr32(w, 16)));
  // The rotation by 16 pairs row r with row r + 2, so t already holds the right correction in all
  // four rows.
  return mixColumn(w ^ t);
}

struct PortableState {
  u8 b[16];  // FIPS 197 order: row r, column c at r + 4c
};

// Each byte is substituted on its own, so the byte order in which the two words are loaded does
// not matter as long as the store uses the same one.
static inline void subBytes(PortableState* s) {
  u64 lo, hi;
  memcpy(&lo, s->b, 8);
  memcpy(&hi, s->b + 8, 8);
  lo = subBytesLanes(lo);
  hi = subBytesLanes(hi);
  memcpy(s->b, &lo, 8);
  memcpy(s->b + 8, &hi, 8);
}

static inline void invSubBytes(PortableState* s) {
  u64 lo, hi;
  memcpy(&lo, s->b, 8);
  memcpy(&hi, s->b + 8, 8);
  lo = invSubBytesLanes(lo);
  hi = invSubBytesLanes(hi);
  memcpy(s->b, &lo, 8);
  memcpy(s->b + 8, &hi, 8);
}

static inline void shiftRows(PortableState* s) {
  // Row r moves left by r columns, so byte 1 (row 1, column 0) takes byte 5. The copy is needed
  // because the moves overlap within the state.
  PortableState t;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) t.b[r + 4 * c] = s->b[r + 4 * ((c + r) & 3)];
  }
  *s = t;
}

static inline void invShiftRows(PortableState* s) {
  PortableState t;
  for (int r = 0; r < 4; r++) {
    // The index pair of shiftRows with source and target exchanged: byte 1 returns to byte 5.
    for (int c = 0; c < 4; c++) t.b[r + 4 * ((c + r) & 3)] = s->b[r + 4 * c];
  }
  *s = t;
}

static inline void mixColumns(PortableState* s, bool inverse) {
  for (int c = 0; c < 4; c++) {
    // The little-endian load puts row r in bits 8r to 8r + 7, as the column functions expect.
    u32 w = loadU32Le(s->b + 4 * c);
    storeLe32(s->b + 4 * c, inverse ? invMixColumn(w) : mixColumn(w));
  }
}

static inline void addRoundKey(PortableState* s, const u8* roundKey) {
  for (int i = 0; i < 16; i++) s->b[i] ^= roundKey[i];
}

static void encryptBlockPortable(u8 block[16], const AesKeySchedule* schedule) {
  PortableState s;
  memcpy(s.b, block, 16);
  u32 rounds = schedule->roundCount;
  addRoundKey(&s, schedule->roundKeys);
  for (u32 round = 1; round <= rounds; round++) {
    subBytes(&s);
    shiftRows(&s);
    // The last round has no MixColumns. AESENCLAST leaves it out as well, which is why encryptNi
    // ends with that instruction.
    if (round != rounds) mixColumns(&s, false);
    addRoundKey(&s, schedule->roundKeys + 16 * round);
  }
  memcpy(block, s.b, 16);
}

static void decryptBlockPortable(u8 block[16], const AesKeySchedule* schedule) {
  PortableState s;
  memcpy(s.b, block, 16);
  u32 rounds = schedule->roundCount;
  addRoundKey(&s, schedule->roundKeys + 16 * rounds);
  // Undoes the rounds from the last to the first with the round keys as stored, so the key is
  // added before InvMixColumns. The AES-NI path swaps these two steps and needs transformed keys
  // for it; the resulting block is the same.
  for (u32 round = rounds - 1; round >= 1; round--) {
    invShiftRows(&s);
    invSubBytes(&s);
    addRoundKey(&s, schedule->roundKeys + 16 * round);
    mixColumns(&s, true);
  }
  invShiftRows(&s);
  invSubBytes(&s);
  addRoundKey(&s, schedule->roundKeys);
  memcpy(block, s.b, 16);
}

// ---- Key expansion ---------------------------------------------------------------

static u32 subWordPortable(u32 w) { return (u32)subBytesLanes((u64)w); }

// AESENCLAST with a zero key on four copies of the word is SubWord: ShiftRows
// only moves bytes between identical columns.
__attribute__((target("aes,sse4.1"))) static u32 subWordAesNi(u32 w) {
  __m128i x = _mm_set1_epi32((int)w);
  x = _mm_aesenclast_si128(x, _mm_setzero_si128());
  return (u32)_mm_cvtsi128_si32(x);
}

void expandAesKey(AesKeySchedule* schedule, i32 keyLength, const u8* key) {
  // Clearing comes before the length check so that a rejected key does not leave an earlier
  // schedule in place.
  memset(schedule, 0, sizeof *schedule);
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) return;
  bool hardware = cryptoCpuFeatures()->aesni;
  int nk = keyLength / 4;
  // 16 bytes give nk 4, 10 rounds and 44 words; 24 bytes give 6, 12 and 52; 32 bytes give 8, 14
  // and 60, which fills both w and roundKeys.
  int rounds = nk + 6;
  int total = 4 * (rounds + 1);
  // Words in little-endian byte order, so byte 0 of the word is its low byte.
  u32 w[60];
  for (int i = 0; i < nk; i++) w[i] = loadU32Le(key + 4 * i);
  u32 rcon = 1;
  for (int i = nk; i < total; i++) {
    u32 t = w[i - 1];
    if (i % nk == 0) {
      t = rotr32(t, 8);  // RotWord: bytes (a0 a1 a2 a3) become (a1 a2 a3 a0)
      t = hardware ? subWordAesNi(t) : subWordPortable(t);
      // The constant belongs on byte 0 of the word, which is the low byte here.
      t ^= rcon;
      // Doubles the constant in GF(2^8). The u32 keeps the bit shifted out at position 8, so the
      // full 0x11b is needed to clear it: 0x80 becomes 0x100 ^ 0x11b = 0x1b, and the next value is
      // 0x36.
      rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11b);
    } else if (nk == 8 && i % 8 == 4) {
      // 32-byte keys get one more SubWord in the middle of each group of eight words, without
      // rotation or constant.
      t = hardware ? subWordAesNi(t) : subWordPortable(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  schedule->roundCount = (u32)rounds;
  for (int i = 0; i < total; i++) storeLe32(schedule->roundKeys + 4 * i, w[i]);
}

// ---- AES-NI ------------------------------------------------------------------------

#define AESNI __attribute__((target("aes,pclmul,sse4.1")))

// Round keys loaded once per call. The 15 slots take keys 0 to 14, the number a 32-byte key needs.
struct AesNiKeys {
  __m128i k[15];
  u32 rounds;
};

AESNI static inline void loadEncryptKeys(AesNiKeys* keys, const AesKeySchedule* schedule) {
  keys->rounds = schedule->roundCount;
  for (u32 i = 0; i <= keys->rounds; i++) {
    keys->k[i] = _mm_loadu_si128((const __m128i*)(schedule->roundKeys + 16 * i));
  }
}

// The equivalent inverse cipher's keys, in the order AESDEC uses them.
AESNI static inline void loadDecryptKeys(AesNiKeys* keys, const AesKeySchedule* schedule) {
  u32 rounds = schedule->roundCount;
  keys->rounds = rounds;
  keys->k[0] = _mm_loadu_si128((const __m128i*)(schedule->roundKeys + 16 * rounds));
  for (u32 i = 1; i < rounds; i++) {
    // AESDEC runs InvMixColumns before it adds the key, so the middle keys need the same transform
    // for the sum to come out right. The first and last keys are added outside that step and stay
    // as stored.
    keys->k[i] = _mm_aesimc_si128(_mm_loadu_si128((const __m128i*)(schedule->roundKeys + 16 * (rounds - i))));
  }
  keys->k[rounds] = _mm_loadu_si128((const __m128i*)schedule->roundKeys);
}

AESNI static inline __m128i encryptNi(__m128i x, const AesNiKeys* keys) {
  x = _mm_xor_si128(x, keys->k[0]);
  for (u32 i = 1; i < keys->rounds; i++) x = _mm_aesenc_si128(x, keys->k[i]);
  return _mm_aesenclast_si128(x, keys->k[keys->rounds]);
}

// Needs keys from loadDecryptKeys, as does decrypt8Ni. Those from loadEncryptKeys run in the
// opposite order and lack the InvMixColumns step.
AESNI static inline __m128i decryptNi(__m128i x, const AesNiKeys* keys) {
  x = _mm_xor_si128(x, keys->k[0]);
  for (u32 i = 1; i < keys->rounds; i++) x = _mm_aesdec_si128(x, keys->k[i]);
  return _mm_aesdeclast_si128(x, keys->k[keys->rounds]);
}

// Eight blocks at once keep the AES units busy. The lane loops are unrolled
// so the eight blocks stay in registers: left as loops they go through the
// stack between rounds, which costs three quarters of the speed.
AESNI static inline void encrypt8Ni(__m128i* x, const AesNiKeys* keys) {
  #pragma GCC unroll 8
  for (int j = 0; j < 8; j++) x[j] = _mm_xor_si128(x[j], keys->k[0]);
  for (u32 i = 1; i < keys->rounds; i++) {
    __m128i k = keys->k[i];
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++) x[j] = _mm_aesenc_si128(x[j], k);
  }
  __m128i k = keys->k[keys->rounds];
  #pragma GCC unroll 8
  for (int j = 0; j < 8; j++) x[j] = _mm_aesenclast_si128(x[j], k);
}

AESNI static inline void decrypt8Ni(__m128i* x, const AesNiKeys* keys) {
  #pragma GCC unroll 8
  for (int j = 0; j < 8; j++) x[j] = _mm_xor_si128(x[j], keys->k[0]);
  for (u32 i = 1; i < keys->rounds; i++) {
    __m128i k = keys->k[i];
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++) x[j] = _mm_aesdec_si128(x[j], k);
  }
  __m128i k = keys->k[keys->rounds];
  #pragma GCC unroll 8
  for (int j = 0; j < 8; j++) x[j] = _mm_aesdeclast_si128(x[j], k);
}

AESNI static void encryptBlockNi(u8 block[16], const AesKeySchedule* schedule) {
  AesNiKeys keys;
  loadEncryptKeys(&keys, schedule);
  __m128i x = _mm_loadu_si128((const __m128i*)block);
  _mm_storeu_si128((__m128i*)block, encryptNi(x, &keys));
}

AESNI static void decryptBlockNi(u8 block[16], const AesKeySchedule* schedule) {
  AesNiKeys keys;
  loadDecryptKeys(&keys, schedule);
  __m128i x = _mm_loadu_si128((const __m128i*)block);
  _mm_storeu_si128((__m128i*)block, decryptNi(x, &keys));
}

// On the AES-NI path each call loads all round keys again; the CBC and GCM functions load them
// once for the whole buffer.
void aesEncryptBlock(u8 block[16], const AesKeySchedule* schedule) {
  if (cryptoCpuFeatures()->aesni) {
    encryptBlockNi(block, schedule);
  } else {
    encryptBlockPortable(block, schedule);
  }
}

void aesDecryptBlock(u8 block[16], const AesKeySchedule* schedule) {
  if (cryptoCpuFeatures()->aesni) {
    decryptBlockNi(block, schedule);
  } else {
    decryptBlockPortable(block, schedule);
  }
}

// ---- CBC -------------------------------------------------------------------------------

AESNI static void cbcEncryptNi(const u8* input, u8* output, i64 blocks, u8 iv[16],
                               const AesKeySchedule* schedule) {
  AesNiKeys keys;
  loadEncryptKeys(&keys, schedule);
  __m128i chain = _mm_loadu_si128((const __m128i*)iv);
  // Each block is XORed with the ciphertext of the one before, so encryption cannot take eight
  // blocks at a time as cbcDecryptNi does.
  for (i64 i = 0; i < blocks; i++) {
    __m128i x = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(input + 16 * i)), chain);
    chain = encryptNi(x, &keys);
    _mm_storeu_si128((__m128i*)(output + 16 * i), chain);
  }
  // Storing the chain value lets a later call with the same iv array continue the message.
  _mm_storeu_si128((__m128i*)iv, chain);
}

AESNI static void cbcDecryptNi(const u8* input, u8* output, i64 blocks, const u8 iv[16],
                               const AesKeySchedule* schedule) {
  AesNiKeys keys;
  loadDecryptKeys(&keys, schedule);
  __m128i chain = _mm_loadu_si128((const __m128i*)iv);
  i64 i = 0;
  // Every block can be deciphered from ciphertext alone, and only the XOR afterwards needs its
  // neighbour, so eight go through together.
  for (; i + 8 <= blocks; i += 8) {
    __m128i c[8], x[8];
    #pragma GCC unroll 8
    // c keeps the ciphertext because x is overwritten by the decryption, and the input itself may
    // be overwritten by the store when both buffers are the same.
    for (int j = 0; j < 8; j++) x[j] = c[j] = _mm_loadu_si128((const __m128i*)(input + 16 * (i + j)));
    decrypt8Ni(x, &keys);
    // The first block of the group chains to the IV or to the last ciphertext block of the
    // previous group; the other seven chain inside the group.
    x[0] = _mm_xor_si128(x[0], chain);
    #pragma GCC unroll 8
    for (int j = 1; j < 8; j++) x[j] = _mm_xor_si128(x[j], c[j - 1]);
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++) _mm_storeu_si128((__m128i*)(output + 16 * (i + j)), x[j]);
    chain = c[7];
  }
  for (; i < blocks; i++) {
    __m128i c = _mm_loadu_si128((const __m128i*)(input + 16 * i));
    __m128i x = _mm_xor_si128(decryptNi(c, &keys), chain);
    _mm_storeu_si128((__m128i*)(output + 16 * i), x);
    chain = c;
  }
}

u8* aesCbcEncrypt(u8 work[16], const u8* input, u8* output, i64 length, u8 iv[16],
                  const AesKeySchedule* schedule) {
  // An empty input leaves output, iv and the contents of work untouched.
  if (length <= 0) return work;
  // Rounds up to whole blocks: a length of 17 gives 2 blocks, so 32 bytes are read and written.
  i64 blocks = (length + 15) / 16;
  if (cryptoCpuFeatures()->aesni) {
    cbcEncryptNi(input, output, blocks, iv, schedule);
  } else {
    for (i64 i = 0; i < blocks; i++) {
      u8 x[16];
      for (int j = 0; j < 16; j++) x[j] = input[16 * i + j] ^ iv[j];
      encryptBlockPortable(x, schedule);
      memcpy(output + 16 * i, x, 16);
      memcpy(iv, x, 16);
    }
  }
  // Holds for both paths, as each has just left the last ciphertext block in iv.
  memcpy(work, iv, 16);
  return work;
}

void aesCbcDecrypt(const u8* input, u8* output, i64 length, const u8 iv[16],
                   const AesKeySchedule* schedule) {
  if (length <= 0) return;
  i64 blocks = (length + 15) / 16;
  if (cryptoCpuFeatures()->aesni) {
    cbcDecryptNi(input, output, blocks, iv, schedule);
    return;
  }
  // The chain lives in a local copy because iv must stay unchanged for the caller.
  u8 chain[16];
  memcpy(chain, iv, 16);
  for (i64 i = 0; i < blocks; i++) {
    u8 c[16], x[16];
    // The ciphertext is saved before the plaintext is written, since it is the next block's chain
    // value and may sit in the same memory.
    memcpy(c, input + 16 * i, 16);
    memcpy(x, c, 16);
    decryptBlockPortable(x, schedule);
    for (int j = 0; j < 16; j++) output[16 * i + j] = x[j] ^ chain[j];
    memcpy(chain, c, 16);
  }
}

// ---- GHASH, portable -------------------------------------------------------------------
// SP 800-38D algorithm 1 on the operands held as two big-endian 64-bit halves
// (bit 0 of the standard is the top bit of `hi`); masks instead of branches.

struct Block128 {
  u64 hi, lo;
};

static inline Block128 loadBlock(const u8* p) { return Block128{loadU64Be(p), loadU64Be(p + 8)}; }
static inline void storeBlock(u8* p, Block128 b) {
  storeBe64(p, b.hi);
  storeBe64(p + 8, b.lo);
}

// Walks through the bits of x from the standard's bit 0 while v runs through h, h x, h x^2 and so
// on; z sums the v values whose bit is set. The mask is all ones or all zeros, so the same work is
// done for either bit.
static Block128 ghashMultiplyPortable(Block128 x, Block128 h) {
  Block128 z = {0, 0}, v = h;
  for (int i = 0; i < 128; i++) {
    // Bit 0 is the top bit of hi and bit 127 the low bit of lo. The choice of half depends on the
    // loop counter alone, not on the data.
    u64 bit = i < 64 ? (x.hi >> (63 - i)) & 1 : (x.lo >> (127 - i)) & 1;
    u64 mask = 0 - bit;
    z.hi ^= v.hi & mask;
    z.lo ^= v.lo & mask;
    // In this bit order multiplying by x is a right shift. A bit that leaves at the low end stands
    // for x^128 and comes back as 1 + x + x^2 + x^7, which is 0xe1 in the top byte.
    u64 carry = 0 - (v.lo & 1);
    // lo has to be shifted first, because it takes the low bit that hi still holds.
    v.lo = (v.lo >> 1) | (v.hi << 63);
    v.hi = (v.hi >> 1) ^ (0xe100000000000000ULL & carry);
  }
  return z;
}

// ---- GHASH with PCLMULQDQ ----------------------------------------------------------------
// Blocks are byte-reversed so that the field's bit order becomes a plain
// reflected polynomial; products are summed unreduced and reduced once.

AESNI static inline __m128i byteReverse(__m128i x) {
  // The shuffle is its own inverse, so it also turns results back into memory order.
  return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// A product before reduction. Reduction is linear over XOR, so several of these can be summed and
// reduced together.
struct Wide256 {
  __m128i lo, hi;
};

// Schoolbook product from four 64-bit carry-less multiplications. The two cross products straddle
// the middle, so their sum is split between the upper half of lo and the lower half of hi.
AESNI static inline Wide256 clmulWide(__m128i a, __m128i b) {
  __m128i t0 = _mm_clmulepi64_si128(a, b, 0x00);
  __m128i t1 = _mm_clmulepi64_si128(a, b, 0x10);
  __m128i t2 = _mm_clmulepi64_si128(a, b, 0x01);
  __m128i t3 = _mm_clmulepi64_si128(a, b, 0x11);
  t1 = _mm_xor_si128(t1, t2);
  Wide256 r;
  r.lo = _mm_xor_si128(t0, _mm_slli_si128(t1, 8));
  r.hi = _mm_xor_si128(t3, _mm_srli_si128(t1, 8));
  return r;
}

AESNI static inline void accumulate(Wide256* sum, Wide256 p) {
  sum->lo = _mm_xor_si128(sum->lo, p.lo);
  sum->hi = _mm_xor_si128(sum->hi, p.hi);
}

// Shift the 255-bit reflected product left by one and reduce it modulo
// x^128 + x^7 + x^2 + x + 1 (reflected).
AESNI static inline __m128i reduceWide(Wide256 p) {
  __m128i lo = p.lo, hi = p.hi;
  // There is no single-bit shift across a whole 128-bit register, so each 32-bit lane shifts alone
  // and its top bit is saved and moved to the next lane. The top bit of lo goes through `across`
  // into the lowest lane of hi.
  __m128i carryLo = _mm_srli_epi32(lo, 31);
  __m128i carryHi = _mm_srli_epi32(hi, 31);
  lo = _mm_slli_epi32(lo, 1);
  hi = _mm_slli_epi32(hi, 1);
  __m128i across = _mm_srli_si128(carryLo, 12);
  carryHi = _mm_slli_si128(carryHi, 4);
  carryLo = _mm_slli_si128(carryLo, 4);
  lo = _mm_or_si128(lo, carryLo);
  hi = _mm_or_si128(hi, carryHi);
  hi = _mm_or_si128(hi, across);

  // First phase of the reduction. The left shifts by 31, 30 and 25 are 32 minus 1, 2 and 7: they
  // give the bits that leave their lane when lo is shifted right by 1, 2 and 7.
  __m128i a = _mm_slli_epi32(lo, 31);
  __m128i b = _mm_slli_epi32(lo, 30);
  __m128i c = _mm_slli_epi32(lo, 25);
  a = _mm_xor_si128(a, b);
  a = _mm_xor_si128(a, c);
  // The share of the lowest lane goes into the top lane of lo now, as the second phase must see
  // it. The shares of the other three lanes wait in `rest`, already moved one lane down.
  __m128i rest = _mm_srli_si128(a, 4);
  a = _mm_slli_si128(a, 12);
  lo = _mm_xor_si128(lo, a);
  // Second phase: the parts of the shifts by 1, 2 and 7 that stay in their lane, taken from the
  // updated lo. Computing them before the step above would lose the bits folded into the top lane.
  __m128i d = _mm_srli_epi32(lo, 1);
  __m128i e = _mm_srli_epi32(lo, 2);
  __m128i f = _mm_srli_epi32(lo, 7);
  d = _mm_xor_si128(d, e);
  d = _mm_xor_si128(d, f);
  d = _mm_xor_si128(d, rest);
  lo = _mm_xor_si128(lo, d);
  return _mm_xor_si128(hi, lo);
}

AESNI static inline __m128i gfMultiplyNi(__m128i a, __m128i b) { return reduceWide(clmulWide(a, b)); }

struct GhashNi {
  __m128i powers[8];  // H^1 .. H^8, byte-reversed
  __m128i y;          // running value, byte-reversed
};

AESNI static void ghashNiInit(GhashNi* g, __m128i hashKey) {
  __m128i h = byteReverse(hashKey);
  g->powers[0] = h;
  // Seven multiplications for each message, done even if it is shorter than the 128 bytes that use
  // all the powers.
  for (int i = 1; i < 8; i++) g->powers[i] = gfMultiplyNi(g->powers[i - 1], h);
  g->y = _mm_setzero_si128();
}

// Folds eight blocks: Y = (Y + X1) H^8 + X2 H^7 + ... + X8 H.
AESNI static inline void ghashNi8(GhashNi* g, const __m128i* blocks) {
  // The running value joins the first block only. powers[7 - j] then pairs block 1 with H^7 and
  // block 7 with H, and one reduction serves all eight products.
  Wide256 sum = clmulWide(_mm_xor_si128(g->y, byteReverse(blocks[0])), g->powers[7]);
  #pragma GCC unroll 8
  for (int j = 1; j < 8; j++) accumulate(&sum, clmulWide(byteReverse(blocks[j]), g->powers[7 - j]));
  g->y = reduceWide(sum);
}

AESNI static inline void ghashNi1(GhashNi* g, __m128i block) {
  g->y = gfMultiplyNi(_mm_xor_si128(g->y, byteReverse(block)), g->powers[0]);
}

// Copies only n bytes, 1 to 15 in both uses, so nothing past the end of the data is read. The zero
// fill is the padding GHASH needs.
AESNI static inline __m128i loadPartial(const u8* p, i64 n) {
  u8 buffer[16] = {0};
  memcpy(buffer, p, (size_t)n);
  return _mm_loadu_si128((const __m128i*)buffer);
}

// A short last block is padded here, so one field has to be passed in a single call; splitting it
// inside a block would change the hash.
AESNI static void ghashNiBytes(GhashNi* g, const u8* data, i64 length) {
  i64 i = 0;
  for (; i + 128 <= length; i += 128) {
    __m128i x[8];
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++) x[j] = _mm_loadu_si128((const __m128i*)(data + i + 16 * j));
    ghashNi8(g, x);
  }
  for (; i + 16 <= length; i += 16) ghashNi1(g, _mm_loadu_si128((const __m128i*)(data + i)));
  if (i < length) ghashNi1(g, loadPartial(data + i, length - i));
}

AESNI static inline __m128i counterBlock(__m128i j0, u32 counter) {
  // The swap stores the counter big-endian in the last four bytes and leaves the 12 IV bytes in
  // place.
  return _mm_insert_epi32(j0, (int)__builtin_bswap32(counter), 3);
}

// One GCM pass over the data: CTR encryption or decryption with GHASH of the
// ciphertext (the output when encrypting, the input when decrypting).
AESNI static void gcmNi(u8 tag[16], const u8* input, u8* output, i64 length, const u8 iv[12],
                        const u8* aad, i64 aadLength, const AesKeySchedule* schedule, bool decrypting) {
  AesNiKeys keys;
  // Encryption keys serve both directions, since counter mode encrypts counter blocks and XORs the
  // result with the data either way.
  loadEncryptKeys(&keys, schedule);
  GhashNi g;
  // The hash key H is the encryption of the all-zero block.
  ghashNiInit(&g, encryptNi(_mm_setzero_si128(), &keys));
  u8 j0Bytes[16];
  memcpy(j0Bytes, iv, 12);
  // The first counter block is the IV followed by 1. Its encryption is kept for the tag, so the
  // data starts at counter 2.
  storeBe32(j0Bytes + 12, 1);
  __m128i j0 = _mm_loadu_si128((const __m128i*)j0Bytes);
  __m128i tagMask = encryptNi(j0, &keys);

  ghashNiBytes(&g, aad, aadLength);

  u32 counter = 2;
  i64 i = 0;
  for (; i + 128 <= length; i += 128) {
    __m128i in[8], ks[8];
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
      // The whole group is loaded before its results are stored, which is what allows input and
      // output to be the same buffer.
      in[j] = _mm_loadu_si128((const __m128i*)(input + i + 16 * j));
      ks[j] = counterBlock(j0, counter + (u32)j);
    }
    counter += 8;
    if (decrypting) ghashNi8(&g, in);
    encrypt8Ni(ks, &keys);
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
      ks[j] = _mm_xor_si128(ks[j], in[j]);
      _mm_storeu_si128((__m128i*)(output + i + 16 * j), ks[j]);
    }
    if (!decrypting) ghashNi8(&g, ks);
  }
  // At most seven whole blocks remain for this loop.
  for (; i + 16 <= length; i += 16) {
    __m128i in = _mm_loadu_si128((const __m128i*)(input + i));
    __m128i out = _mm_xor_si128(in, encryptNi(counterBlock(j0, counter++), &keys));
    _mm_storeu_si128((__m128i*)(output + i), out);
    ghashNi1(&g, decrypting ? in : out);
  }
  if (i < length) {
    i64 n = length - i;
    __m128i in = loadPartial(input + i, n);
    __m128i out = _mm_xor_si128(in, encryptNi(counterBlock(j0, counter), &keys));
    u8 buffer[16];
    _mm_storeu_si128((__m128i*)buffer, out);
    // out holds bare keystream beyond the n data bytes. It must be cleared before hashing, because
    // GHASH covers the ciphertext padded with zeros; when decrypting, loadPartial has already
    // padded `in`.
    memset(buffer + n, 0, (size_t)(16 - n));
    memcpy(output + i, buffer, (size_t)n);
    ghashNi1(&g, decrypting ? in : _mm_loadu_si128((const __m128i*)buffer));
  }

  u8 lengths[16];
  // The closing block holds both lengths in bits: 20 bytes of additional data and 64 of text give
  // 160 and 512. The padding added above is not counted.
  storeBe64(lengths, (u64)aadLength * 8);
  storeBe64(lengths + 8, (u64)length * 8);
  ghashNi1(&g, _mm_loadu_si128((const __m128i*)lengths));
  _mm_storeu_si128((__m128i*)tag, _mm_xor_si128(byteReverse(g.y), tagMask));
}

// ---- GCM, portable -----------------------------------------------------------------------

static void ghashPortableBytes(Block128* y, Block128 h, const u8* data, i64 length) {
  // Each block, the last one padded with zeros, is added to y and the sum multiplied by h. Length
  // 0 leaves y as it was.
  for (i64 i = 0; i < length; i += 16) {
    u8 block[16] = {0};
    memcpy(block, data + i, (size_t)(length - i < 16 ? length - i : 16));
    Block128 x = loadBlock(block);
    y->hi ^= x.hi;
    y->lo ^= x.lo;
    *y = ghashMultiplyPortable(*y, h);
  }
}

static void gcmPortable(u8 tag[16], const u8* input, u8* output, i64 length, const u8 iv[12],
                        const u8* aad, i64 aadLength, const AesKeySchedule* schedule, bool decrypting) {
  u8 hBytes[16] = {0};
  encryptBlockPortable(hBytes, schedule);
  Block128 h = loadBlock(hBytes);
  u8 counterBytes[16];
  memcpy(counterBytes, iv, 12);
  storeBe32(counterBytes + 12, 1);
  u8 tagMask[16];
  memcpy(tagMask, counterBytes, 16);
  encryptBlockPortable(tagMask, schedule);

  Block128 y = {0, 0};
  ghashPortableBytes(&y, h, aad, aadLength);
  u32 counter = 2;
  for (i64 i = 0; i < length; i += 16) {
    i64 n = length - i < 16 ? length - i : 16;
    u8 block[16] = {0}, ks[16];
    memcpy(block, input + i, (size_t)n);
    // Only the last four bytes change from block to block. ks gets a copy, as encryption works in
    // place and would destroy the IV bytes.
    storeBe32(counterBytes + 12, counter++);
    memcpy(ks, counterBytes, 16);
    encryptBlockPortable(ks, schedule);
    u8 out[16] = {0};
    for (i64 j = 0; j < n; j++) out[j] = block[j] ^ ks[j];
    memcpy(output + i, out, (size_t)n);
    // Hashing 16 bytes is right for a short block too: both arrays start as zeros and only n bytes
    // are filled.
    ghashPortableBytes(&y, h, decrypting ? block : out, 16);
  }
  u8 lengths[16];
  storeBe64(lengths, (u64)aadLength * 8);
  storeBe64(lengths + 8, (u64)length * 8);
  ghashPortableBytes(&y, h, lengths, 16);
  storeBlock(tag, y);
  for (int j = 0; j < 16; j++) tag[j] ^= tagMask[j];
}

u8* encryptAesGcm(u8 tag[16], const u8* input, u8* output, i64 length, const u8 iv[12],
                  const u8* additionalData, i64 additionalLength, const AesKeySchedule* schedule) {
  // A negative length counts as empty. The tag is still computed and then covers the additional
  // data and the two lengths.
  if (length < 0) length = 0;
  if (additionalLength < 0) additionalLength = 0;
  if (cryptoCpuFeatures()->aesni) {
    gcmNi(tag, input, output, length, iv, additionalData, additionalLength, schedule, false);
  } else {
    gcmPortable(tag, input, output, length, iv, additionalData, additionalLength, schedule, false);
  }
  return tag;
}

// The extern declaration in the header gives this constant external linkage; without it a const
// object would be local to this file.
const char* const DecryptAesGcmRegion = "Decrypt AES GCM";

i32 decryptAesGcm(const u8* input, u8* output, i64 length, const u8 iv[12], const u8* additionalData,
                  i64 additionalLength, const AesKeySchedule* schedule, const u8 expectedTag[16]) {
  ProfilingScope profilingScope(DecryptAesGcmRegion);
  if (length < 0) length = 0;
  if (additionalLength < 0) additionalLength = 0;
  u8 tag[16];
  if (cryptoCpuFeatures()->aesni) {
    gcmNi(tag, input, output, length, iv, additionalData, additionalLength, schedule, true);
  } else {
    gcmPortable(tag, input, output, length, iv, additionalData, additionalLength, schedule, true);
  }
  // The result is a status, not a truth value: 0 means the tag matched.
  return constantTimeEqual(tag, expectedTag, 16) ? 0 : 1;
}

AESNI static void ghashMultiplyNi(u8 out[16], const u8 x[16], const u8 h[16]) {
  __m128i a = byteReverse(_mm_loadu_si128((const __m128i*)x));
  __m128i b = byteReverse(_mm_loadu_si128((const __m128i*)h));
  _mm_storeu_si128((__m128i*)out, byteReverse(gfMultiplyNi(a, b)));
}

// Both paths load x and h completely before they write, so out may be the same array as either
// operand.
u8* ghashMultiply(u8 out[16], const u8 x[16], const u8 h[16]) {
  if (cryptoCpuFeatures()->aesni) {
    ghashMultiplyNi(out, x, h);
  } else {
    storeBlock(out, ghashMultiplyPortable(loadBlock(x), loadBlock(h)));
  }
  return out;
}
