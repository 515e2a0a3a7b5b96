#include "Foundation/JpegReader.h"

#include <cmath>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"

namespace {

// Natural (row-major) position of each coefficient in zigzag order.
const u8 ZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

enum { FastBits = 9, AcFastBits = 11 };

// An AC table's combined entries: a code with its extra bits, or end of
// block, or sixteen zeros, decoded in one look at the next AcFastBits bits.
enum : i32 {
  AcFastUsedMask = 255,       // bits the entry takes
  AcFastRunShift = 8,         // zeros before the coefficient, 4 bits
  AcFastEndOfBlock = 1 << 12,
  AcFastNoCoefficient = 1 << 13,  // sixteen zeros (ZRL)
  AcFastValueShift = 16,      // the coefficient, signed
};

// A canonical Huffman code of up to 16 bits. Like a decoding tree built from
// the stored lengths plus one extra leaf for the all-ones code, a code that no
// symbol owns decodes at the longest length to symbol index 0, and the
// all-ones leaf decodes to an index equal to the symbol count (refused).
struct HuffmanTable {
  u8 defined;
  u8 longest;              // longest code length, 0 when the table is empty
  i32 symbolCount;         // stored symbols
  i32 firstCode[17];       // first code value of each length
  i32 codeCount[17];       // codes of each length, the extra leaf included
  i32 firstIndex[17];      // symbol index of the first code of each length
  u16 fast[1 << FastBits]; // (length << 9 | index) for codes of FastBits or fewer; 0 = walk
  u8 symbols[256];
};

struct FrameComponent {
  u8 identifier;
  u8 h;
  u8 v;
  u8 quantSelector;
};

struct ScanComponent {
  i32 frameIndex;
  i32 dcSelector;
  i32 acSelector;
};

// Bits of the entropy-coded data, most significant first. Filling stops at a
// marker or at the end of the data and then appends zero bits, counted in
// `padded`, so that a block never waits for input; a block that used any of
// them read past the data and is refused afterwards.
struct BitReader {
  u64 buffer;  // valid bits at the top
  i32 count;
  i32 padded;
  i32 stop;  // -1 reading, 0x100 end of data, else the marker byte met
  const u8* data;
  i64 cursor;
  i64 end;
};

struct Decoder {
  ImageDecodeResult* result;
  const u8* bytes;
  i64 length;
  u8* pixels;  // null while nothing may be written
  u32 channels;
  u32 stride;
  u8 rowAlignment;
  u8 quantDefined[4];
  u16 quant[4][64];  // zigzag order, as stored
  HuffmanTable dcTables[4];
  HuffmanTable acTables[4];
  i32 acFast[4][1 << AcFastBits];  // the combined entries of each AC table (AcFast*); 0 = decode the usual way
  u32 frameMarker;
  u32 width;
  u32 height;
  i32 componentCount;
  FrameComponent components[3];
  i32 hMax;
  i32 vMax;
  i32 predictors[3];
  u32 restartInterval;
  i64 capacity;
  u8 rawColourPlaced;  // colour samples placed unconverted, to convert at the end
};

// Rows of the separable inverse transform: Basis[f][s] = C(f)/2 cos((2s+1)f pi/16).
struct IdctBasis {
  f32 b[8][8];
};

IdctBasis makeBasis() {
  IdctBasis basis;
  for (int f = 0; f < 8; ++f) {
    for (int s = 0; s < 8; ++s) {
      f64 c = f == 0 ? 0.70710678118654752 : 1.0;
      basis.b[f][s] = (f32)(0.5 * c * cos((2 * s + 1) * f * Pi / 16.0));
    }
  }
  return basis;
}

const IdctBasis Basis = makeBasis();

#if defined(__SSE2__)
struct IdctBasisSplat {
  __m128 b[8][8];
};

IdctBasisSplat makeBasisSplat() {
  IdctBasisSplat splat;
  for (int f = 0; f < 8; ++f)
    for (int s = 0; s < 8; ++s) splat.b[f][s] = _mm_set1_ps(Basis.b[f][s]);
  return splat;
}

const IdctBasisSplat BasisSplat = makeBasisSplat();
#endif

// --- Huffman tables ---------------------------------------------------------

// Decodes the code at the top of `bits` (at least 16 valid bits) by walking the
// lengths; returns the symbol index and stores the length used.
i32 walkCode(const HuffmanTable* t, u64 bits, i32* lengthUsed) {
  i32 code = 0;
  for (i32 l = 1; l <= t->longest; ++l) {
    code = code << 1 | (i32)((bits >> (63 - (l - 1))) & 1);
    if (code - t->firstCode[l] < t->codeCount[l]) {
      *lengthUsed = l;
      return t->firstIndex[l] + code - t->firstCode[l];
    }
  }
  *lengthUsed = t->longest > 0 ? t->longest : 1;
  return t->longest > 0 ? 0 : -1;
}

inline i32 extendValue(u32 bits, i32 size) {
  if (size == 0) return 0;
  i32 v = (i32)bits;
  return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// Builds the decoding tables; false after storing the failure text.
bool buildTable(Decoder* d, HuffmanTable* t, i32* acFast, const u8* counts, const u8* symbols, i32 total, bool dc) {
  memset(t, 0, sizeof *t);
  i32 lengthCounts[17] = {};
  i32 longest = 0;
  for (i32 l = 1; l <= 16; ++l) {
    lengthCounts[l] = counts[l - 1];
    if (counts[l - 1]) longest = l;
  }
  if (longest > 0) ++lengthCounts[longest];  // the all-ones leaf
  // Slots a flat decoding tree of these lengths takes: the root is one
  // internal node, each level holds two slots per internal node above it.
  i64 slots = 0;
  i64 internal = 1;
  i32 code = 0;
  for (i32 l = 1; l <= longest; ++l) {
    i64 level = 2 * internal;
    slots += level;
    internal = level - lengthCounts[l];
    if (internal < 0) {
      formatInt(&d->result->error, "Huffman table has more codes of length @ than fit.", l);
      return false;
    }
    t->firstCode[l] = code;
    t->codeCount[l] = lengthCounts[l];
    code = (code + lengthCounts[l]) << 1;
  }
  if (slots > 512) {
    formatInt(&d->result->error,
              dc ? "Parser didn't allocate enough memory for the dc huffman decoding tree. Needed @ slots."
                 : "Parser didn't allocate enough memory for the ac huffman decoding tree. Needed @ slots.",
              slots);
    return false;
  }
  i32 index = 0;
  for (i32 l = 1; l <= 16; ++l) {
    t->firstIndex[l] = index;
    index += lengthCounts[l];
  }
  t->longest = (u8)longest;
  t->symbolCount = total;
  memcpy(t->symbols, symbols, (size_t)total);
  // Each code of FastBits or fewer owns the run of table entries that start
  // with it; entries no code owns are walked when met.
  memset(t->fast, 0, sizeof t->fast);
  if (acFast) memset(acFast, 0, sizeof(i32) << AcFastBits);
  for (i32 l = 1; l <= longest; ++l) {
    for (i32 j = 0; j < t->codeCount[l]; ++j) {
      u32 code = (u32)(t->firstCode[l] + j);
      i32 symbolIndex = t->firstIndex[l] + j;
      if (l <= FastBits) {
        for (u32 v = code << (FastBits - l); v < (code + 1) << (FastBits - l); ++v)
          t->fast[v] = (u16)(l << 9 | symbolIndex);
      }
      if (!acFast || l > AcFastBits || symbolIndex >= total) continue;
      u8 symbol = symbols[symbolIndex];
      i32 size = symbol & 15, run = symbol >> 4;
      u32 first = code << (AcFastBits - l), end = (code + 1) << (AcFastBits - l);
      if (symbol == 0x00 || symbol == 0xF0) {
        i32 entry = symbol == 0x00 ? AcFastEndOfBlock | l : AcFastNoCoefficient | 15 << AcFastRunShift | l;
        for (u32 v = first; v < end; ++v) acFast[v] = entry;
      } else if (size > 0 && size <= 10 && l + size <= AcFastBits) {
        // Each value of the extra bits owns a run of entries.
        u32 runLength = 1u << (AcFastBits - l - size);
        for (u32 extra = 0, v = first; extra < (1u << size); ++extra) {
          i32 entry = (i32)((u32)extendValue(extra, size) << AcFastValueShift) | run << AcFastRunShift | (l + size);
          for (u32 n = 0; n < runLength; ++n) acFast[v++] = entry;
        }
      }
    }
  }
  t->defined = 1;
  return true;
}

// --- Entropy-coded data -----------------------------------------------------

void fillBits(BitReader* br) {
  // Whole words at a time while no 0xFF byte is in sight.
  if (br->stop < 0 && br->cursor + 8 <= br->end) {
    u64 word;
    memcpy(&word, br->data + br->cursor, 8);
    u64 inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
      word = __builtin_bswap64(word);
      i32 take = (63 - br->count) >> 3;
      if (take == 0) return;
      br->buffer |= (word >> (64 - 8 * take)) << (64 - 8 * take - br->count);
      br->count += 8 * take;
      br->cursor += take;
      return;
    }
  }
  while (br->count <= 56) {
    u32 byte = 0;
    if (br->stop < 0) {
      if (br->cursor >= br->end) {
        br->stop = 0x100;
      } else {
        byte = br->data[br->cursor];
        if (byte == 0xFF) {
          if (br->cursor + 1 >= br->end) {
            br->stop = 0x100;
          } else if (br->data[br->cursor + 1] != 0) {
            br->stop = br->data[br->cursor + 1];
          } else {
            br->cursor += 2;  // the stuffed zero goes with its 0xFF
          }
        } else {
          ++br->cursor;
        }
      }
    }
    if (br->stop >= 0) {
      byte = 0;
      br->padded += 8;
    }
    br->buffer |= (u64)byte << (56 - br->count);
    br->count += 8;
  }
}

inline u32 takeJpegBits(BitReader* br, i32 n) {
  u32 v = (u32)(br->buffer >> (64 - n));
  br->buffer <<= n;
  br->count -= n;
  return v;
}

bool ranPastData(const BitReader* br) { return br->padded > br->count; }

void reportPastData(Decoder* d, const BitReader* br) {
  if (br->stop == 0x100)
    d->result->error = makeString("Parsing scan line, but encountered end of data.");
  else
    formatHex(&d->result->error, "Unexpected marker 0xFF@ in scan line.", (u64)br->stop, 2);
}

// Decodes one symbol; -1 after storing the failure.
inline i32 decodeSymbol(Decoder* d, BitReader* br, const HuffmanTable* t) {
  u32 entry = t->fast[br->buffer >> (64 - FastBits)];
  i32 index;
  i32 used;
  if (entry) {
    used = (i32)(entry >> 9);
    index = (i32)(entry & 511);
  } else {
    index = walkCode(t, br->buffer, &used);
  }
  br->buffer <<= used;
  br->count -= used;
  if (index < 0 || index >= t->symbolCount) {
    if (ranPastData(br))
      reportPastData(d, br);
    else
      d->result->error = makeString("Invalid Huffman table symbol");
    return -1;
  }
  return t->symbols[index];
}

// The coefficients of one block, dequantised, in natural (row-major) order,
// with which rows and columns hold any that are not zero. Between blocks all
// values are zero: the transform clears what it read.
struct CoefficientBlock {
  alignas(32) f32 value[64];
  u32 rows;     // bit u set when row u holds a coefficient
  u32 columns;  // bit v set when column v holds one
  i32 count;    // coefficients decoded, the DC one included
};

// Rows and columns past the last that holds a coefficient add only zeros:
// the lower or right half is left out when it is empty.
inline i32 usedRowsOf(const CoefficientBlock* b) { return b->rows < 16 ? 4 : 8; }
inline i32 usedColumnsOf(const CoefficientBlock* b) { return b->columns < 16 ? 4 : 8; }

// Zeroes the rows the block's coefficients lie in, whole rows at a time.
inline void clearBlock(CoefficientBlock* b) {
  f32* v = b->value;
  const u64 zero[4] = {};
  for (i32 u = 0; u < usedRowsOf(b); ++u) memcpy(v + 8 * u, zero, 32);
}

// The reader's state a block's decoding keeps in registers: the bits, how
// many, and where the next byte is (the reader in memory would be stored
// and read back after every coefficient). `wordEnd` is the last position a
// whole word may be read from while no marker has been met; below 0 none.
struct HeldBits {
  u64 bits;
  i32 have;
  i64 cursor;
  i64 wordEnd;
};

inline HeldBits holdBits(const BitReader* br) {
  return HeldBits{br->buffer, br->count, br->cursor, br->stop < 0 ? br->end - 8 : -1};
}

inline void releaseBits(BitReader* br, const HeldBits* h) {
  br->buffer = h->bits;
  br->count = h->have;
  br->cursor = h->cursor;
}

// Tops up the held bits before each symbol, without a branch on how many
// are left: eight bytes go below the bits held, whole bytes count as taken,
// and the bits of a byte only partly taken are the stream's own, written
// again unchanged by the next top-up. Near a 0xFF byte (stuffing or a
// marker) or the end of the data the bytes go through fillBits one at a time
// instead, once fewer than 32 bits are left.
inline __attribute__((always_inline)) void topUpBits(HeldBits* h, BitReader* br) {
  if (h->cursor <= h->wordEnd) {
    u64 word;
    memcpy(&word, br->data + h->cursor, 8);
    u64 inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
      h->bits |= __builtin_bswap64(word) >> h->have;
      i32 take = (63 - h->have) >> 3;
      h->have += 8 * take;
      h->cursor += take;
      return;
    }
  }
  if (h->have >= 32) return;
  releaseBits(br, h);
  fillBits(br);
  *h = holdBits(br);
}

// Entropy-decodes one block, its common path on held bits; the reader is
// brought up to date before anything else looks at it.
__attribute__((noinline)) bool decodeBlock(Decoder* d, BitReader* br, const HuffmanTable* dc, const HuffmanTable* ac,
                                           const i32* acFast, i32* predictor, const u16* quant,
                                           CoefficientBlock* block) {
  if (br->count < 32) fillBits(br);
  i32 size = decodeSymbol(d, br, dc);
  if (size < 0) return false;
  if (size > 11) {
    if (ranPastData(br)) reportPastData(d, br);
    else d->result->error = makeString("Invalid DC coefficient num bits");
    return false;
  }
  i32 diff = extendValue(size ? takeJpegBits(br, size) : 0, size);
  *predictor = (i32)((u32)*predictor + (u32)diff);
  u32 rows = 1, columns = 1;  // gathered locally: a u32 store through `block` could alias the reader
  block->value[0] = (f32)*predictor * (f32)quant[0];
  i32 count = 1;
  HeldBits h = holdBits(br);
  for (i32 k = 1; k < 64;) {
    topUpBits(&h, br);
    i32 fast = acFast[h.bits >> (64 - AcFastBits)];
    if (fast) {
      h.bits <<= fast & AcFastUsedMask;
      h.have -= fast & AcFastUsedMask;
      if (fast & AcFastEndOfBlock) break;
      k += (fast >> AcFastRunShift) & 15;
      if (k > 63) {
        releaseBits(br, &h);
        if (ranPastData(br)) reportPastData(d, br);
        else d->result->error = makeString("AC coefficient run goes past coefficient 63");
        return false;
      }
      if (!(fast & AcFastNoCoefficient)) {
        u8 natural = ZigzagToNatural[k];
        block->value[natural] = (f32)(fast >> AcFastValueShift) * (f32)quant[k];
        rows |= 1u << (natural >> 3);
        columns |= 1u << (natural & 7);
        ++count;
      }
      ++k;
      continue;
    }
    releaseBits(br, &h);
    i32 symbol = decodeSymbol(d, br, ac);
    if (symbol < 0) return false;
    if (symbol == 0) {
      h = holdBits(br);
      break;
    }
    i32 extra = symbol & 15;
    if (extra > 10) {
      if (ranPastData(br)) reportPastData(d, br);
      else d->result->error = makeString("Invalid AC coefficient num bits");
      return false;
    }
    k += symbol >> 4;
    if (k > 63) {
      if (ranPastData(br)) reportPastData(d, br);
      else d->result->error = makeString("AC coefficient run goes past coefficient 63");
      return false;
    }
    if (extra) {
      i32 value = extendValue(takeJpegBits(br, extra), extra);
      u8 natural = ZigzagToNatural[k];
      block->value[natural] = (f32)value * (f32)quant[k];
      rows |= 1u << (natural >> 3);
      columns |= 1u << (natural & 7);
      ++count;
    }
    h = holdBits(br);
    ++k;
  }
  releaseBits(br, &h);
  block->count = count;
  block->rows = rows;
  block->columns = columns;
  if (ranPastData(br)) {
    reportPastData(d, br);
    return false;
  }
  return true;
}

inline u8 toSample(f32 sum) {
  f32 v = sum + 128.5f;
  v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
  return (u8)(i32)v;
}

// The two-dimensional sum evaluated separably: first along each row, the
// row's coefficients times their basis rows in column order, then down the
// columns. Equal to the direct 64-term sum in real arithmetic, so samples
// differ from it by at most one. Rows and columns without coefficients add
// exact zeros, which change no sum; the empty lower or right half is left
// out, and otherwise every step is taken, so that no branch follows the
// values. Writes 8 rows of 8 samples, `stride` bytes apart, and clears the
// block for the next one.
#if defined(__x86_64__)
// Eight columns at a time with AVX2 where the CPU has it: every lane adds and
// multiplies in the order the four-wide code does (no fused multiply-add),
// so the samples are the same.
__attribute__((target("avx2"))) void inverseTransformWide(CoefficientBlock* block, u8* out, i64 stride) {
  i32 usedRows = usedRowsOf(block), usedColumns = usedColumnsOf(block);
  __m256 row[8];
  for (i32 u = 0; u < usedRows; ++u) {
    __m256 sum = _mm256_setzero_ps();
    for (i32 v = 0; v < usedColumns; ++v) {
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_broadcast_ss(&block->value[8 * u + v]), _mm256_loadu_ps(Basis.b[v])));
    }
    row[u] = sum;
    _mm256_store_ps(&block->value[8 * u], _mm256_setzero_ps());
  }
  // Down the columns: basis row u of sample 7 - x is that of sample x times
  // (-1)^u, so the even and odd rows give samples x and 7 - x together.
  const __m256 offset = _mm256_set1_ps(128.5f), low = _mm256_setzero_ps(), high = _mm256_set1_ps(255.0f);
  for (i32 x = 0; x < 4; ++x) {
    __m256 even = _mm256_setzero_ps(), odd = _mm256_setzero_ps();
    for (i32 u = 0; u < usedRows; u += 2) {
      even = _mm256_add_ps(even, _mm256_mul_ps(_mm256_broadcast_ss(&Basis.b[u][x]), row[u]));
      odd = _mm256_add_ps(odd, _mm256_mul_ps(_mm256_broadcast_ss(&Basis.b[u + 1][x]), row[u + 1]));
    }
    for (i32 side = 0; side < 2; ++side) {
      __m256 v = side ? _mm256_sub_ps(even, odd) : _mm256_add_ps(even, odd);
      v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(v, offset), low), high);
      __m256i whole = _mm256_cvttps_epi32(v);
      __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
      _mm_storel_epi64((__m128i*)(out + (side ? 7 - x : x) * stride), _mm_packus_epi16(words, words));
    }
  }
}

bool wideTransformAvailable() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

void inverseTransform(CoefficientBlock* block, u8* out, i64 stride) {
  if (block->count == 1) {
    u8 s = toSample(block->value[0] * Basis.b[0][0] * Basis.b[0][0]);
    for (i32 x = 0; x < 8; ++x) memset(out + x * stride, s, 8);
    block->value[0] = 0;
    return;
  }
#if defined(__x86_64__)
  if (wideTransformAvailable()) {
    inverseTransformWide(block, out, stride);
    return;
  }
#endif
  i32 usedRows = usedRowsOf(block), usedColumns = usedColumnsOf(block);
#if defined(__SSE2__)
  __m128 rowLo[8], rowHi[8];
  for (i32 u = 0; u < usedRows; ++u) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (i32 v = 0; v < usedColumns; ++v) {
      __m128 c = _mm_set1_ps(block->value[8 * u + v]);
      lo = _mm_add_ps(lo, _mm_mul_ps(c, _mm_loadu_ps(Basis.b[v])));
      hi = _mm_add_ps(hi, _mm_mul_ps(c, _mm_loadu_ps(Basis.b[v] + 4)));
    }
    rowLo[u] = lo;
    rowHi[u] = hi;
  }
  clearBlock(block);
  const __m128 offset = _mm_set1_ps(128.5f), low = _mm_setzero_ps(), high = _mm_set1_ps(255.0f);
  for (i32 x = 0; x < 4; ++x) {
    __m128 evenLo = _mm_setzero_ps(), evenHi = _mm_setzero_ps(), oddLo = _mm_setzero_ps(), oddHi = _mm_setzero_ps();
    for (i32 u = 0; u < usedRows; u += 2) {
      __m128 m = BasisSplat.b[u][x], n = BasisSplat.b[u + 1][x];
      evenLo = _mm_add_ps(evenLo, _mm_mul_ps(m, rowLo[u]));
      evenHi = _mm_add_ps(evenHi, _mm_mul_ps(m, rowHi[u]));
      oddLo = _mm_add_ps(oddLo, _mm_mul_ps(n, rowLo[u + 1]));
      oddHi = _mm_add_ps(oddHi, _mm_mul_ps(n, rowHi[u + 1]));
    }
    for (i32 side = 0; side < 2; ++side) {
      __m128 lo = side ? _mm_sub_ps(evenLo, oddLo) : _mm_add_ps(evenLo, oddLo);
      __m128 hi = side ? _mm_sub_ps(evenHi, oddHi) : _mm_add_ps(evenHi, oddHi);
      lo = _mm_min_ps(_mm_max_ps(_mm_add_ps(lo, offset), low), high);
      hi = _mm_min_ps(_mm_max_ps(_mm_add_ps(hi, offset), low), high);
      __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
      _mm_storel_epi64((__m128i*)(out + (side ? 7 - x : x) * stride), _mm_packus_epi16(words, words));
    }
  }
#else
  f32 rows[8][8] = {};
  for (i32 u = 0; u < usedRows; ++u)
    for (i32 v = 0; v < usedColumns; ++v)
      for (i32 y = 0; y < 8; ++y) rows[u][y] += block->value[8 * u + v] * Basis.b[v][y];
  clearBlock(block);
  for (i32 x = 0; x < 4; ++x) {
    f32 even[8] = {}, odd[8] = {};
    for (i32 u = 0; u < usedRows; u += 2) {
      for (i32 y = 0; y < 8; ++y) {
        even[y] += Basis.b[u][x] * rows[u][y];
        odd[y] += Basis.b[u + 1][x] * rows[u + 1][y];
      }
    }
    for (i32 y = 0; y < 8; ++y) {
      out[x * stride + y] = toSample(even[y] + odd[y]);
      out[(7 - x) * stride + y] = toSample(even[y] - odd[y]);
    }
  }
#endif
}

// Writes the samples of one block, each repeated over scaleX x scaleY pixels.
void placeBlock(Decoder* d, const u8* samples, i32 component, u32 left, u32 top, i32 scaleX, i32 scaleY) {
  if (left >= d->width || top >= d->height) return;
  u32 channels = d->channels;
  u32 columns = d->width - left;
  if (columns > (u32)(8 * scaleX)) columns = (u32)(8 * scaleX);
  u32 rows = d->height - top;
  if (rows > (u32)(8 * scaleY)) rows = (u32)(8 * scaleY);
  for (u32 r = 0; r < rows; ++r) {
    const u8* source = samples + 8 * (r / (u32)scaleY);
    u8* dest = d->pixels + (u64)(top + r) * d->stride + (u64)left * channels + (u32)component;
    if (scaleX == 1) {
      for (u32 c = 0; c < columns; ++c) dest[c * channels] = source[c];
    } else if (scaleX == 2) {
      for (u32 c = 0; c < columns; ++c) dest[c * channels] = source[c >> 1];
    } else {
      for (u32 c = 0; c < columns; ++c) dest[c * channels] = source[c / (u32)scaleX];
    }
  }
}

// At a restart marker the bits left over are byte padding, the predictors
// start again from 0 and the data continues after the marker.
bool restart(Decoder* d, BitReader* br) {
  if (ranPastData(br)) {
    reportPastData(d, br);
    return false;
  }
  i64 c = br->cursor;
  if (br->stop >= 0xD0 && br->stop <= 0xD7) {
    c += 2;
  } else if (br->stop >= 0 && br->stop != 0x100) {
    formatHex(&d->result->error, "Unexpected marker 0xFF@ in scan line.", (u64)br->stop, 2);
    return false;
  } else if (c + 1 < br->end && br->data[c] == 0xFF && br->data[c + 1] >= 0xD0 && br->data[c + 1] <= 0xD7) {
    c += 2;
  } else {
    d->result->error = makeString(br->stop == 0x100 ? "Parsing scan line, but encountered end of data."
                                                    : "Expected a restart marker in scan line.");
    return false;
  }
  br->buffer = 0;
  br->count = 0;
  br->padded = 0;
  br->stop = -1;
  br->cursor = c;
  for (i32& p : d->predictors) p = 0;
  return true;
}

// Position of the first byte whose bits were not used: whole bytes still in
// the buffer are given back, a stuffed pair counting as one byte.
i64 firstUnusedByte(const BitReader* br, i64 scanStart) {
  i64 c = br->cursor;
  i32 unused = (br->count - br->padded) / 8;
  for (i32 i = 0; i < unused && c > scanStart; ++i) {
    if (c - 2 >= scanStart && br->data[c - 1] == 0 && br->data[c - 2] == 0xFF) c -= 2;
    else c -= 1;
  }
  return c;
}

// Colour conversion of one pixel, as the output layout defines it (20-bit
// fixed point).
inline void convertPixel(i32 luma, i32 cb, i32 cr, u8* p) {
  i32 base = luma * (1 << 20) + (1 << 19);
  i32 red = (base + (cr - 128) * 1470208) >> 20;
  i32 green = (base + (i32)((u32)((128 - cb) * 360960) & 0xFFFF0000u) + (128 - cr) * 748800) >> 20;
  i32 blue = (base + (cb - 128) * 1858048) >> 20;
  p[0] = (u8)(red < 0 ? 0 : red > 255 ? 255 : red);
  p[1] = (u8)(green < 0 ? 0 : green > 255 ? 255 : green);
  p[2] = (u8)(blue < 0 ? 0 : blue > 255 ? 255 : blue);
}

#if defined(__SSE2__)
// Eight pixels of convertPixel in registers: 16-bit red, green and blue.
// Every constant of the 20-bit form is a multiple of 256, so the same results
// come from a 12-bit form whose products fit 16 x 16-bit multiplies.
inline void convertEightLanes(__m128i luma, __m128i cb, __m128i cr, __m128i* red, __m128i* green, __m128i* blue) {
  const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128), half = _mm_set1_epi32(2048);
  __m128i y = _mm_unpacklo_epi8(luma, zero);
  __m128i b = _mm_sub_epi16(_mm_unpacklo_epi8(cb, zero), centre);
  __m128i r = _mm_sub_epi16(_mm_unpacklo_epi8(cr, zero), centre);
  __m128i yrLo = _mm_unpacklo_epi16(y, r), yrHi = _mm_unpackhi_epi16(y, r);
  __m128i ybLo = _mm_unpacklo_epi16(y, b), ybHi = _mm_unpackhi_epi16(y, b);
  const __m128i redK = _mm_set1_epi32(5743 << 16 | 4096), blueK = _mm_set1_epi32(7258 << 16 | 4096);
  const __m128i greenK = _mm_set1_epi32((i32)((u32)(u16)(i16)-2925 << 16 | 4096));
  const __m128i cbK = _mm_set1_epi32((i32)(u32)(u16)(i16)-1410);
  __m128i rLo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yrLo, redK), half), 12);
  __m128i rHi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yrHi, redK), half), 12);
  __m128i bLo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ybLo, blueK), half), 12);
  __m128i bHi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ybHi, blueK), half), 12);
  __m128i tLo = _mm_slli_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b, zero), cbK), 8), 8);
  __m128i tHi = _mm_slli_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b, zero), cbK), 8), 8);
  __m128i gLo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yrLo, greenK), tLo), half), 12);
  __m128i gHi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yrHi, greenK), tHi), half), 12);
  *red = _mm_packs_epi32(rLo, rHi);
  *green = _mm_packs_epi32(gLo, gHi);
  *blue = _mm_packs_epi32(bLo, bHi);
}
#endif

// Eight pixels of convertPixel at once.
inline void convertEight(const u8* luma, const u8* cb, const u8* cr, u8* red, u8* green, u8* blue) {
#if defined(__SSE2__)
  __m128i r, g, b;
  convertEightLanes(_mm_loadl_epi64((const __m128i*)luma), _mm_loadl_epi64((const __m128i*)cb),
                    _mm_loadl_epi64((const __m128i*)cr), &r, &g, &b);
  _mm_storel_epi64((__m128i*)red, _mm_packus_epi16(r, r));
  _mm_storel_epi64((__m128i*)green, _mm_packus_epi16(g, g));
  _mm_storel_epi64((__m128i*)blue, _mm_packus_epi16(b, b));
#else
  for (i32 i = 0; i < 8; ++i) {
    u8 p[3];
    convertPixel(luma[i], cb[i], cr[i], p);
    red[i] = p[0], green[i] = p[1], blue[i] = p[2];
  }
#endif
}

// One MCU of a colour image, its three components' samples side by side in
// planes of 8H x 8V, converted to RGB straight into the output.
struct McuPlanes {
  alignas(16) u8 samples[3][32 * 32 + 16];  // 16 spare bytes: a row's last group may read past it
};

#if defined(__SSE2__)
// Four pixels held as red, green, blue, spare bytes to twelve bytes in the
// output: each 64-bit half closes up to six bytes, then the upper half moves
// down beside the lower one.
inline void storeTwelve(__m128i quad, u8* out) {
  const __m128i low3 = _mm_set1_epi64x(0x0000000000FFFFFFll), high3 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  __m128i six = _mm_or_si128(_mm_and_si128(quad, low3), _mm_and_si128(_mm_srli_epi64(quad, 8), high3));
  __m128i joined = _mm_or_si128(_mm_and_si128(six, _mm_set_epi64x(0, 0x0000FFFFFFFFFFFFll)),
                                _mm_and_si128(_mm_srli_si128(six, 2), _mm_set_epi64x(0xFFFFFFFFll, 0xFFFF000000000000ll)));
  _mm_storel_epi64((__m128i*)out, joined);
  i32 last = _mm_cvtsi128_si32(_mm_srli_si128(joined, 8));
  memcpy(out + 8, &last, 4);
}

// Eight or sixteen converted pixels (pairs of eight-pixel halves) into the
// output as RGB or RGBA.
inline void storeConverted(__m128i red, __m128i green, __m128i blue, u32 count, u32 channels, u8* out) {
  __m128i alpha = channels == 4 ? _mm_set1_epi8((char)0xFF) : _mm_setzero_si128();
  __m128i rg[2] = {_mm_unpacklo_epi8(red, green), _mm_unpackhi_epi8(red, green)};
  __m128i ba[2] = {_mm_unpacklo_epi8(blue, alpha), _mm_unpackhi_epi8(blue, alpha)};
  for (u32 h = 0; h < count / 8; ++h) {
    __m128i first = _mm_unpacklo_epi16(rg[h], ba[h]), second = _mm_unpackhi_epi16(rg[h], ba[h]);
    if (channels == 4) {
      _mm_storeu_si128((__m128i*)(out + 32 * h), first);
      _mm_storeu_si128((__m128i*)(out + 32 * h + 16), second);
    } else {
      storeTwelve(first, out + 24 * h);
      storeTwelve(second, out + 24 * h + 12);
    }
  }
}
#endif

void placeConvertedMcu(Decoder* d, const McuPlanes* planes, u32 left, u32 top) {
  u32 columns = d->width - left, rows = d->height - top;
  if (columns > (u32)(8 * d->hMax)) columns = (u32)(8 * d->hMax);
  if (rows > (u32)(8 * d->vMax)) rows = (u32)(8 * d->vMax);
  alignas(16) u8 line[3][48] = {};
  alignas(16) u8 rgb[3][40];
  u32 channels = d->channels;
  u32 scaleX[3], scaleY[3], planeStride[3];
  for (i32 c = 0; c < 3; ++c) {
    scaleX[c] = (u32)(d->hMax / d->components[c].h);
    scaleY[c] = (u32)(d->vMax / d->components[c].v);
    planeStride[c] = 8u * d->components[c].h;
  }
  u8* out = d->pixels + (u64)top * d->stride + (u64)left * channels;
  // Each component's sample row moves on every scaleY output rows.
  const u8* source[3] = {planes->samples[0], planes->samples[1], planes->samples[2]};
  u32 rowsLeft[3] = {scaleY[0], scaleY[1], scaleY[2]};
  for (u32 r = 0; r < rows; ++r, out += d->stride) {
    if (r > 0) {
      for (i32 c = 0; c < 3; ++c) {
        if (--rowsLeft[c] == 0) {
          source[c] += planeStride[c];
          rowsLeft[c] = scaleY[c];
        }
      }
    }
    u32 j = 0;
#if defined(__SSE2__)
    // Whole groups of eight or sixteen pixels in registers: chroma repeated
    // by unpacking (each sample beside itself), converted and interleaved.
    if (scaleX[0] == 1 && scaleX[1] <= 2 && scaleX[2] <= 2) {
      for (; j + 8 <= columns; j += (columns - j >= 16 ? 16 : 8)) {
        u32 count = columns - j >= 16 ? 16 : 8;
        __m128i y = _mm_loadu_si128((const __m128i*)(source[0] + j));
        __m128i chroma[2];
        for (i32 c = 1; c < 3; ++c) {
          if (scaleX[c] == 1) {
            chroma[c - 1] = _mm_loadu_si128((const __m128i*)(source[c] + j));
          } else {
            __m128i half = _mm_loadl_epi64((const __m128i*)(source[c] + j / 2));
            chroma[c - 1] = _mm_unpacklo_epi8(half, half);
          }
        }
        __m128i r0, g0, b0, r1 = _mm_setzero_si128(), g1 = r1, b1 = r1;
        convertEightLanes(y, chroma[0], chroma[1], &r0, &g0, &b0);
        if (count == 16) {
          convertEightLanes(_mm_srli_si128(y, 8), _mm_srli_si128(chroma[0], 8), _mm_srli_si128(chroma[1], 8), &r1,
                            &g1, &b1);
        }
        storeConverted(_mm_packus_epi16(r0, r1), _mm_packus_epi16(g0, g1), _mm_packus_epi16(b0, b1), count, channels,
                       out + (u64)j * channels);
      }
    }
#endif
    if (j >= columns) continue;
    // The rest one sample at a time through the lines.
    for (i32 c = 0; c < 3; ++c) {
      u8* to = line[c];
      for (u32 k = j; k < columns; ++k) to[k - j] = source[c][k / scaleX[c]];
    }
    for (u32 k = 0; k < columns - j; k += 8)
      convertEight(line[0] + k, line[1] + k, line[2] + k, rgb[0] + k, rgb[1] + k, rgb[2] + k);
    u8* o = out + (u64)j * channels;
    for (u32 k = 0; k < columns - j; ++k, o += channels) {
      o[0] = rgb[0][k], o[1] = rgb[1][k], o[2] = rgb[2][k];
      if (channels == 4) o[3] = 255;
    }
  }
}

bool decodeScan(Decoder* d, const ScanComponent* scan, i32 scanCount, i64* cursor) {
  BitReader br = {};
  br.stop = -1;
  br.data = d->bytes;
  br.cursor = *cursor;
  br.end = d->length;
  CoefficientBlock block;
  memset(&block, 0, sizeof block);
  alignas(16) u8 samples[64];
  McuPlanes planes;
  memset(&planes, 0, sizeof planes);
  // An interleaved scan walks MCUs of 8 Hmax x 8 Vmax pixels; a scan of one
  // component walks that component's blocks one at a time in raster order.
  u32 mcuColumns, mcuRows;
  if (scanCount == 1) {
    const FrameComponent& fc = d->components[scan[0].frameIndex];
    u32 componentWidth = (u32)(((u64)d->width * fc.h + d->hMax - 1) / d->hMax);
    u32 componentHeight = (u32)(((u64)d->height * fc.v + d->vMax - 1) / d->vMax);
    mcuColumns = (componentWidth + 7) / 8;
    mcuRows = (componentHeight + 7) / 8;
  } else {
    mcuColumns = (u32)((d->width + 8 * (u64)d->hMax - 1) / (8 * (u64)d->hMax));
    mcuRows = (u32)((d->height + 8 * (u64)d->vMax - 1) / (8 * (u64)d->vMax));
  }
  // A colour scan of all three components converts each MCU as it is
  // decoded; other scans place raw samples, converted at the end.
  bool direct = d->pixels && scanCount == 3 && d->componentCount == 3 && d->channels >= 3;
  for (i32 c = 0; c < d->componentCount; ++c)
    if (d->components[c].h > 4 || d->components[c].v > 4) direct = false;
  if (d->pixels && !direct && d->componentCount == 3 && d->channels >= 3) d->rawColourPlaced = 1;
  u64 mcuTotal = (u64)mcuColumns * mcuRows;
  u64 mcuIndex = 0;
  for (u32 my = 0; my < mcuRows; ++my) {
    for (u32 mx = 0; mx < mcuColumns; ++mx, ++mcuIndex) {
      if (d->restartInterval && mcuIndex && mcuIndex % d->restartInterval == 0 && mcuIndex < mcuTotal) {
        if (!restart(d, &br)) return false;
      }
      for (i32 s = 0; s < scanCount; ++s) {
        i32 ci = scan[s].frameIndex;
        const FrameComponent& fc = d->components[ci];
        i32 scaleX = d->hMax / fc.h;
        i32 scaleY = d->vMax / fc.v;
        i32 blocksAcross = scanCount == 1 ? 1 : fc.h;
        i32 blocksDown = scanCount == 1 ? 1 : fc.v;
        bool wanted = d->pixels != nullptr && (u32)ci < d->channels;
        const HuffmanTable* dc = &d->dcTables[scan[s].dcSelector];
        const HuffmanTable* ac = &d->acTables[scan[s].acSelector];
        const i32* acFast = d->acFast[scan[s].acSelector];
        for (i32 by = 0; by < blocksDown; ++by) {
          for (i32 bx = 0; bx < blocksAcross; ++bx) {
            if (!decodeBlock(d, &br, dc, ac, acFast, &d->predictors[ci], d->quant[fc.quantSelector], &block))
              return false;
            if (!wanted) {
              clearBlock(&block);
              continue;
            }
            if (direct) {
              inverseTransform(&block, planes.samples[ci] + by * 8 * (8 * fc.h) + bx * 8, 8 * fc.h);
              continue;
            }
            inverseTransform(&block, samples, 8);
            u64 left, top;
            if (scanCount == 1) {
              left = (u64)mx * 8 * scaleX;
              top = (u64)my * 8 * scaleY;
            } else {
              left = (u64)mx * 8 * d->hMax + (u64)bx * 8 * scaleX;
              top = (u64)my * 8 * d->vMax + (u64)by * 8 * scaleY;
            }
            if (left < d->width && top < d->height)
              placeBlock(d, samples, ci, (u32)left, (u32)top, scaleX, scaleY);
          }
        }
      }
      if (direct) placeConvertedMcu(d, &planes, mx * 8 * (u32)d->hMax, my * 8 * (u32)d->vMax);
    }
  }
  *cursor = firstUnusedByte(&br, *cursor);
  return true;
}

// --- Segments ----------------------------------------------------------------

bool readQuantTables(Decoder* d, const u8* p, i64 size) {
  i64 i = 0;
  while (i < size) {
    u32 destination = p[i] & 15;
    u32 precision = p[i] >> 4;
    if (destination >= 4) {
      formatInt(&d->result->error, "Unrecognized quantization table destination identifier: @. Expected 0-3.",
                destination);
      return false;
    }
    if (precision > 1) {
      formatInt(&d->result->error,
                "Unrecognized quantization table precision value: @. Expected 0 (8 bit) or 1 (16 bit).", precision);
      return false;
    }
    ++i;
    i64 bytes = precision ? 128 : 64;
    if (i + bytes > size) {
      d->result->error = makeString("Quantization table doesn't fit within segment length");
      return false;
    }
    for (i32 k = 0; k < 64; ++k) d->quant[destination][k] = (u16)(precision ? loadU16Be(p + i + 2 * k) : p[i + k]);
    d->quantDefined[destination] = 1;
    i += bytes;
  }
  return true;
}

bool readHuffmanTables(Decoder* d, const u8* p, i64 size) {
  i64 i = 0;
  while (i < size) {
    u32 tableClass = p[i] >> 4;
    u32 destination = p[i] & 15;
    if (destination > 3) {
      formatInt(&d->result->error, "Unrecognized huffman table destination identifier: @. Expected 0-3.",
                destination);
      return false;
    }
    if (i + 17 > size) {
      d->result->error = makeString("Huffman table doesn't fit within segment length");
      return false;
    }
    const u8* counts = p + i + 1;
    i32 total = 0;
    for (i32 l = 0; l < 16; ++l) total += counts[l];
    if (total > 256) {
      formatInt(&d->result->error, "Huffman table has @ symbols, more than 256.", total);
      return false;
    }
    if (i + 17 + total > size) {
      d->result->error = makeString("Huffman table doesn't fit within segment length");
      return false;
    }
    if (tableClass <= 1) {
      HuffmanTable* t = tableClass == 0 ? &d->dcTables[destination] : &d->acTables[destination];
      i32* acFast = tableClass == 0 ? nullptr : d->acFast[destination];
      if (!buildTable(d, t, acFast, counts, p + i + 17, total, tableClass == 0)) return false;
    }
    i += 17 + total;
  }
  return true;
}

bool readFrame(Decoder* d, u32 marker, const u8* p, i64 size) {
  ImageDecodeResult* r = d->result;
  if (size < 6) {
    r->error = makeString("Frame header doesn't fit within segment length");
    return false;
  }
  d->frameMarker = marker;
  if (p[0] != 8) {
    r->error = makeString("Only 8-bit jpeg supported.");
    return false;
  }
  d->height = r->height = loadU16Be(p + 1);
  d->width = r->width = loadU16Be(p + 3);
  i32 count = p[5];
  if (count > 3) {
    r->error = makeString("More than 3 image components in the frame.");
    return false;
  }
  if (size < 6 + 3 * count) {
    r->error = makeString("Frame header doesn't fit within segment length");
    return false;
  }
  if (r->channels == 0) r->channels = (u32)count;
  d->channels = r->channels;
  u64 rowBytes = (u64)r->channels * r->width;
  u64 stride = (rowBytes + d->rowAlignment - 1) / d->rowAlignment * d->rowAlignment;
  d->stride = r->stride = (u32)stride;
  d->componentCount = count;
  d->hMax = 1;
  d->vMax = 1;
  for (i32 c = 0; c < count; ++c) {
    FrameComponent& fc = d->components[c];
    fc.identifier = p[6 + 3 * c];
    fc.h = p[7 + 3 * c] >> 4;
    fc.v = p[7 + 3 * c] & 15;
    fc.quantSelector = p[8 + 3 * c];
    if (fc.h == 0 || fc.v == 0) {
      formatHexIntInt(&r->error, "For image component 0x@, a sampling factor is 0 (horizontal @, vertical @).",
                      fc.identifier, 2, fc.h, fc.v);
      return false;
    }
    if (fc.h > d->hMax) d->hMax = fc.h;
    if (fc.v > d->vMax) d->vMax = fc.v;
  }
  for (i32 c = 0; c < count; ++c) {
    const FrameComponent& fc = d->components[c];
    if (d->vMax % fc.v) {
      formatHexIntInt(&r->error,
                      "For image component 0x@, The vertical sampling factor (@) does not divide evenly into the "
                      "maximum sampling factor (@).",
                      fc.identifier, 2, fc.v, d->vMax);
      return false;
    }
    if (d->hMax % fc.h) {
      formatHexIntInt(&r->error,
                      "For image component 0x@, The horizontal sampling factor (@) does not divide evenly into the "
                      "maximum sampling factor (@).",
                      fc.identifier, 2, fc.h, d->hMax);
      return false;
    }
  }
  i64 required = imageBytesRequired(stride, r->height);
  if (!imageFitsCapacity(required, d->capacity)) {
    // Parsing goes on so that a later failure can still be reported.
    formatIntIntIntIntIntInt(&r->error,
                             "@x@ image with @ channels and with rows starting on multiples of @ bytes requires @ "
                             "bytes of memory. imageBufferCapacity was only @",
                             r->width, r->height, r->channels, d->rowAlignment, required, d->capacity);
    d->pixels = nullptr;
    r->pixels = nullptr;
  }
  return true;
}

bool readScan(Decoder* d, const u8* p, i64 size, i64* cursor) {
  ImageDecodeResult* r = d->result;
  if (size < 1) {
    r->error = makeString("Scan header doesn't fit within segment length");
    return false;
  }
  i32 count = p[0];
  if (count > 3) {
    r->error = makeString("Scan line has more than 3 components.");
    return false;
  }
  if (count == 0) {
    r->error = makeString("Scan line has no components.");
    return false;
  }
  if (size < 1 + 2 * count + 3) {
    r->error = makeString("Scan header doesn't fit within segment length");
    return false;
  }
  ScanComponent scan[3];
  for (i32 s = 0; s < count; ++s) {
    u8 identifier = p[1 + 2 * s];
    i32 found = -1;
    for (i32 c = 0; c < d->componentCount; ++c)
      if (d->components[c].identifier == identifier) found = c;
    if (found < 0) {
      formatHex(&r->error,
                "Didn't find 0x@ in one of the image components described at the start of the frame.", identifier,
                2);
      return false;
    }
    scan[s].frameIndex = found;
    scan[s].dcSelector = p[2 + 2 * s] >> 4;
    scan[s].acSelector = p[2 + 2 * s] & 15;
  }
  if (d->frameMarker == 0xC2) {
    formatHex(&r->error, "Unsupported frame type 0x@.", d->frameMarker, 2);
    return false;
  }
  // Every table a scan uses must have been defined by then.
  for (i32 s = 0; s < count; ++s) {
    const FrameComponent& fc = d->components[scan[s].frameIndex];
    if (scan[s].dcSelector > 3 || !d->dcTables[scan[s].dcSelector].defined) {
      formatIntHex(&r->error, "Scan uses DC huffman table @, which was not defined (component 0x@).",
                   scan[s].dcSelector, fc.identifier, 2);
      return false;
    }
    if (scan[s].acSelector > 3 || !d->acTables[scan[s].acSelector].defined) {
      formatIntHex(&r->error, "Scan uses AC huffman table @, which was not defined (component 0x@).",
                   scan[s].acSelector, fc.identifier, 2);
      return false;
    }
    if (fc.quantSelector > 3 || !d->quantDefined[fc.quantSelector]) {
      formatIntHex(&r->error, "Scan uses quantization table @, which was not defined (component 0x@).",
                   fc.quantSelector, fc.identifier, 2);
      return false;
    }
  }
  return decodeScan(d, scan, count, cursor);
}

bool isFrameMarker(u32 code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

void convertColours(Decoder* d) {
  u8* pixels = d->pixels;
  u32 channels = d->channels;
  u32 width = d->width;
  for (u32 y = 0; y < d->height; ++y) {
    u8* p = pixels + (u64)y * d->stride;
    if (d->componentCount == 3 && channels >= 3) {
      if (!d->rawColourPlaced) return;
      for (u32 x = 0; x < width; ++x, p += channels) {
        convertPixel(p[0], p[1], p[2], p);
        if (channels == 4) p[3] = 255;
      }
    } else if (d->componentCount == 3 && channels == 2) {
      for (u32 x = 0; x < width; ++x, p += 2) p[1] = 255;
    } else if (d->componentCount == 1 && channels >= 2) {
      for (u32 x = 0; x < width; ++x, p += channels) {
        if (channels == 2) {
          p[1] = 255;
        } else {
          p[1] = p[0];
          p[2] = p[0];
          if (channels == 4) p[3] = 255;
        }
      }
    }
  }
}

}  // namespace

ImageDecodeResult* parseJpeg(ImageDecodeResult* result, const u8* bytes, i64 length, u8* pixels,
                             i64 imageBufferCapacity, u32 channels, u8 rowAlignment) {
  ProfilingScope profilingScope("Parse JPEG");
  memset(result, 0, sizeof *result);
  result->channels = channels;
  result->pixels = pixels;
  if (!bytes) {
    result->error = makeString("JPEG bytes pointer was NULL");
    return result;
  }
  if (length < 20) {
    formatInt(&result->error, "Insufficient bytes (@ bytes) for JPEG header (20 bytes)", length);
    return result;
  }
  if (bytes[0] != 0xFF || bytes[1] != 0xD8) {
    result->error = makeString("First two bytes weren't 0xFFD8");
    return result;
  }
  if (channels > 4) {
    formatInt(&result->error, "Unsupported channel count @ (expected 0 to 4)", channels);
    return result;
  }
  if (rowAlignment < 1) {
    result->error = makeString("Row alignment must be at least 1");
    return result;
  }
  Decoder decoder;
  memset(&decoder, 0, sizeof decoder);
  Decoder* d = &decoder;
  d->result = result;
  d->bytes = bytes;
  d->length = length;
  d->pixels = pixels;
  d->rowAlignment = rowAlignment;
  d->capacity = imageBufferCapacity;
  d->hMax = 1;
  d->vMax = 1;
  i64 cursor = 2;
  while (true) {
    if (length - cursor < 2) {
      result->error = makeString("Insufficient bytes to read next segment marker");
      return result;
    }
    while (cursor < length && bytes[cursor] == 0xFF) ++cursor;
    if (cursor >= length) {
      result->error = makeString("Insufficient bytes to read next segment marker");
      return result;
    }
    u32 code = bytes[cursor++];
    if (code == 0xD9) break;
    if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;
    if (length - cursor < 2) {
      formatHex(&result->error, "Insufficient bytes to read segment 0xFF@", code, 2);
      return result;
    }
    i64 segmentLength = loadU16Be(bytes + cursor);
    if (segmentLength < 2 || cursor + segmentLength > length) {
      formatHex(&result->error, "Insufficient bytes to read segment 0xFF@", code, 2);
      return result;
    }
    const u8* payload = bytes + cursor + 2;
    i64 size = segmentLength - 2;
    i64 next = cursor + segmentLength;
    bool ok = true;
    if (code == 0xDB) {
      ok = readQuantTables(d, payload, size);
    } else if (code == 0xC4) {
      ok = readHuffmanTables(d, payload, size);
    } else if (isFrameMarker(code)) {
      ok = readFrame(d, code, payload, size);
    } else if (code == 0xDD) {
      // Restart interval; a shorter segment leaves restarts off.
      d->restartInterval = size >= 2 ? loadU16Be(payload) : 0;
    } else if (code == 0xDA) {
      ok = readScan(d, payload, size, &next);
    }
    if (!ok) return result;
    cursor = next;
    if (cursor >= length) {
      result->error = makeString("Read all segments but didn't encounter end of image (0xFFD9)");
      return result;
    }
  }
  if (d->pixels) convertColours(d);
  result->pixels = d->pixels;
  return result;
}
