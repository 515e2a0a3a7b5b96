#include "Foundation/JpegReader.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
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

enum { FastBits = 9 };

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
  // AC tables: a code and its extra bits together within FastBits, as
  // value << 16 | run << 8 | bits used; 0 = decode the usual way.
  i32 acFast[1 << FastBits];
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
bool buildTable(Decoder* d, HuffmanTable* t, const u8* counts, const u8* symbols, i32 total, bool dc) {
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
  for (u32 v = 0; v < (1u << FastBits); ++v) {
    i32 used = 0;
    i32 symbol = walkCode(t, (u64)v << (64 - FastBits), &used);
    t->fast[v] = (symbol >= 0 && used <= FastBits) ? (u16)(used << 9 | symbol) : 0;
    t->acFast[v] = 0;
    if (dc || symbol < 0 || symbol >= total || used > FastBits) continue;
    i32 size = symbols[symbol] & 15;
    if (size == 0 || used + size > FastBits) continue;
    u32 extra = (v >> (FastBits - used - size)) & ((1u << size) - 1);
    i32 value = extendValue(extra, size);
    t->acFast[v] = (i32)((u32)value << 16) | (symbols[symbol] >> 4) << 8 | (used + size);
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

// The non-zero coefficients of one block, dequantised, in decoding order.
struct CoefficientList {
  i32 count;
  u32 rows;  // bit u set when natural row u holds one of them
  u8 index[64];  // natural position
  f32 value[64];
};

// Entropy-decodes one block.
bool decodeBlock(Decoder* d, BitReader* br, const HuffmanTable* dc, const HuffmanTable* ac, i32* predictor,
                 const u16* quant, CoefficientList* list) {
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
  list->index[0] = 0;
  list->value[0] = (f32)*predictor * (f32)quant[0];
  list->rows = 1;
  i32 count = 1;
  for (i32 k = 1; k < 64;) {
    if (br->count < 32) fillBits(br);
    i32 fast = ac->acFast[br->buffer >> (64 - FastBits)];
    if (fast) {
      br->buffer <<= fast & 255;
      br->count -= fast & 255;
      k += (fast >> 8) & 15;
      if (k > 63) {
        if (ranPastData(br)) reportPastData(d, br);
        else d->result->error = makeString("AC coefficient run goes past coefficient 63");
        return false;
      }
      u8 natural = ZigzagToNatural[k];
      list->index[count] = natural;
      list->value[count] = (f32)(fast >> 16) * (f32)quant[k];
      list->rows |= 1u << (natural >> 3);
      ++count;
      ++k;
      continue;
    }
    i32 symbol = decodeSymbol(d, br, ac);
    if (symbol < 0) return false;
    if (symbol == 0) break;
    i32 bits = symbol & 15;
    if (bits > 10) {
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
    if (bits) {
      i32 value = extendValue(takeJpegBits(br, bits), bits);
      u8 natural = ZigzagToNatural[k];
      list->index[count] = natural;
      list->value[count] = (f32)value * (f32)quant[k];
      list->rows |= 1u << (natural >> 3);
      ++count;
    }
    ++k;
  }
  list->count = count;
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

// The two-dimensional sum evaluated separably: first along rows, where each
// non-zero coefficient adds its scaled basis row, then down the columns. Equal
// to the direct 64-term sum in real arithmetic, so samples differ from it by
// at most one. Writes 8 rows of 8 samples, `stride` bytes apart.
void inverseTransform(const CoefficientList* list, u8* out, i64 stride) {
  if (list->count == 1 && list->index[0] == 0) {
    u8 s = toSample(list->value[0] * Basis.b[0][0] * Basis.b[0][0]);
    for (i32 x = 0; x < 8; ++x) memset(out + x * stride, s, 8);
    return;
  }
#if defined(__SSE2__)
  __m128 rowLo[8], rowHi[8];
  for (i32 u = 0; u < 8; ++u) rowLo[u] = rowHi[u] = _mm_setzero_ps();
  for (i32 i = 0; i < list->count; ++i) {
    i32 u = list->index[i] >> 3, v = list->index[i] & 7;
    __m128 c = _mm_set1_ps(list->value[i]);
    rowLo[u] = _mm_add_ps(rowLo[u], _mm_mul_ps(c, _mm_loadu_ps(Basis.b[v])));
    rowHi[u] = _mm_add_ps(rowHi[u], _mm_mul_ps(c, _mm_loadu_ps(Basis.b[v] + 4)));
  }
  // Down the columns: basis row u of sample 7 - x is that of sample x times
  // (-1)^u, so the even and odd rows give samples x and 7 - x together.
  const __m128 offset = _mm_set1_ps(128.5f), low = _mm_setzero_ps(), high = _mm_set1_ps(255.0f);
  u32 evenRows = list->rows & 0x55, oddRows = list->rows & 0xAA;
  for (i32 x = 0; x < 4; ++x) {
    __m128 evenLo = _mm_setzero_ps(), evenHi = _mm_setzero_ps(), oddLo = _mm_setzero_ps(), oddHi = _mm_setzero_ps();
    for (u32 rows = evenRows; rows; rows &= rows - 1) {
      i32 u = __builtin_ctz(rows);
      __m128 m = BasisSplat.b[u][x];
      evenLo = _mm_add_ps(evenLo, _mm_mul_ps(m, rowLo[u]));
      evenHi = _mm_add_ps(evenHi, _mm_mul_ps(m, rowHi[u]));
    }
    for (u32 rows = oddRows; rows; rows &= rows - 1) {
      i32 u = __builtin_ctz(rows);
      __m128 m = BasisSplat.b[u][x];
      oddLo = _mm_add_ps(oddLo, _mm_mul_ps(m, rowLo[u]));
      oddHi = _mm_add_ps(oddHi, _mm_mul_ps(m, rowHi[u]));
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
  for (i32 i = 0; i < list->count; ++i) {
    i32 u = list->index[i] >> 3, v = list->index[i] & 7;
    for (i32 y = 0; y < 8; ++y) rows[u][y] += list->value[i] * Basis.b[v][y];
  }
  for (i32 x = 0; x < 8; ++x) {
    f32 o[8] = {};
    for (u32 r = list->rows; r; r &= r - 1) {
      i32 u = __builtin_ctz(r);
      for (i32 y = 0; y < 8; ++y) o[y] += Basis.b[u][x] * rows[u][y];
    }
    for (i32 y = 0; y < 8; ++y) out[x * stride + y] = toSample(o[y]);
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

// Eight pixels of convertPixel at once. Every constant of the 20-bit form is
// a multiple of 256, so the same results come from a 12-bit form whose
// products fit 16 x 16-bit multiplies.
inline void convertEight(const u8* luma, const u8* cb, const u8* cr, u8* red, u8* green, u8* blue) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128), half = _mm_set1_epi32(2048);
  __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)luma), zero);
  __m128i b = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)cb), zero), centre);
  __m128i r = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)cr), zero), centre);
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
  __m128i rr = _mm_packs_epi32(rLo, rHi), gg = _mm_packs_epi32(gLo, gHi), bb = _mm_packs_epi32(bLo, bHi);
  _mm_storel_epi64((__m128i*)red, _mm_packus_epi16(rr, rr));
  _mm_storel_epi64((__m128i*)green, _mm_packus_epi16(gg, gg));
  _mm_storel_epi64((__m128i*)blue, _mm_packus_epi16(bb, bb));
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
  alignas(16) u8 samples[3][32 * 32];
};

void placeConvertedMcu(Decoder* d, const McuPlanes* planes, u32 left, u32 top) {
  u32 columns = d->width - left, rows = d->height - top;
  if (columns > (u32)(8 * d->hMax)) columns = (u32)(8 * d->hMax);
  if (rows > (u32)(8 * d->vMax)) rows = (u32)(8 * d->vMax);
  alignas(16) u8 line[3][40] = {};
  alignas(16) u8 rgb[3][40];
  u32 channels = d->channels;
  u32 scaleX[3], scaleY[3], planeStride[3];
  for (i32 c = 0; c < 3; ++c) {
    scaleX[c] = (u32)(d->hMax / d->components[c].h);
    scaleY[c] = (u32)(d->vMax / d->components[c].v);
    planeStride[c] = 8u * d->components[c].h;
  }
  u8* out = d->pixels + (u64)top * d->stride + (u64)left * channels;
  for (u32 r = 0; r < rows; ++r, out += d->stride) {
    for (i32 c = 0; c < 3; ++c) {
      const u8* source = planes->samples[c] + (scaleY[c] == 1 ? r : scaleY[c] == 2 ? r >> 1 : r / scaleY[c]) *
                                                   planeStride[c];
      u8* to = line[c];
      if (scaleX[c] == 1) {
        memcpy(to, source, 32);  // planes are 32 wide at most; the rest is unused
      } else if (scaleX[c] == 2) {
#if defined(__SSE2__)
        __m128i half = _mm_loadu_si128((const __m128i*)source);
        _mm_storeu_si128((__m128i*)to, _mm_unpacklo_epi8(half, half));
        _mm_storeu_si128((__m128i*)(to + 16), _mm_unpackhi_epi8(half, half));
#else
        for (u32 j = 0; j < columns; j += 2) to[j] = to[j + 1] = source[j >> 1];
#endif
      } else {
        for (u32 j = 0; j < columns; ++j) to[j] = source[j / scaleX[c]];
      }
    }
    for (u32 j = 0; j < columns; j += 8)
      convertEight(line[0] + j, line[1] + j, line[2] + j, rgb[0] + j, rgb[1] + j, rgb[2] + j);
    u8* o = out;
    if (channels == 3) {
      for (u32 j = 0; j < columns; ++j, o += 3) o[0] = rgb[0][j], o[1] = rgb[1][j], o[2] = rgb[2][j];
    } else {
      for (u32 j = 0; j < columns; ++j, o += 4) o[0] = rgb[0][j], o[1] = rgb[1][j], o[2] = rgb[2][j], o[3] = 255;
    }
  }
}

bool decodeScan(Decoder* d, const ScanComponent* scan, i32 scanCount, i64* cursor) {
  BitReader br = {};
  br.stop = -1;
  br.data = d->bytes;
  br.cursor = *cursor;
  br.end = d->length;
  CoefficientList list;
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
        for (i32 by = 0; by < blocksDown; ++by) {
          for (i32 bx = 0; bx < blocksAcross; ++bx) {
            if (!decodeBlock(d, &br, dc, ac, &d->predictors[ci], d->quant[fc.quantSelector], &list)) return false;
            if (!wanted) continue;
            if (direct) {
              inverseTransform(&list, planes.samples[ci] + by * 8 * (8 * fc.h) + bx * 8, 8 * fc.h);
              continue;
            }
            inverseTransform(&list, samples, 8);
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
      if (!buildTable(d, t, counts, p + i + 17, total, tableClass == 0)) return false;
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
