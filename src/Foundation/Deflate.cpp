/*
 * Compresses a buffer into one deflate block with its own Huffman codes. A greedy matcher runs
 * twice over the data: the first pass counts symbols, from which code lengths and codes are built,
 * and the second writes the symbols with those codes. Both passes must make the same choices, or a
 * symbol could turn up that has no code. Bits go through an accumulator into a BitWriter, whose
 * count of used bits carries over, so a following block can start in the middle of a byte.
 */
#include "Foundation/Deflate.h"

#include <cstring>

// Three fixed byte permutations for the position hash, made once by a seeded
// shuffle so that the compressed bytes never change between builds.
struct HashTables {
  u8 t[3][256];
};

// A Fisher-Yates shuffle driven by a xorshift generator, evaluated at compile time. The state runs
// on from one table to the next, so the three permutations are drawn from different numbers.
static constexpr HashTables makeHashTables() {
  HashTables h = {};
  u32 state = 17;  // the seed that compressed a mixed corpus best
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 256; ++i) h.t[k][i] = (u8)i;
    for (int i = 255; i > 0; --i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      int j = (int)(state % (u32)(i + 1));
      u8 tmp = h.t[k][i];
      h.t[k][i] = h.t[k][j];
      h.t[k][j] = tmp;
    }
  }
  return h;
}
static constexpr HashTables hashTables = makeHashTables();

// XOR of three permuted bytes stays within 0-255, the size of the matcher's table. As each table
// is a permutation, two triples that differ in just one position get different hashes.
static inline u32 hashAt(const u8* p) {
  return (u32)(hashTables.t[0][p[0]] ^ hashTables.t[1][p[1]] ^ hashTables.t[2][p[2]]);
}

// A length is sent as a symbol plus its excess over the base in extra bits: length 20 is index 12,
// base 19, with excess 1 in two bits. Distances work the same way.
static const u16 deflateLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const u8 deflateLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const u16 deflateDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                            33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const u8 deflateDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
static const u8 deflateCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length 3-258 to its symbol index (0-28).
struct LengthSymbols {
  u8 index[259];
};
// Takes the last base that does not exceed the length, so 258 gets its own symbol 28 without extra
// bits rather than 227 plus 31.
static constexpr LengthSymbols makeLengthSymbols() {
  LengthSymbols t = {};
  const u16 base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  for (int len = 3; len <= 258; ++len) {
    int s = 0;
    while (s + 1 < 29 && base[s + 1] <= len) ++s;
    t.index[len] = (u8)s;
  }
  return t;
}
static constexpr LengthSymbols lengthSymbols = makeLengthSymbols();

// Past distance 4, each power of two is split into two symbols by the bit below the top one.
// Distance 10 gives d = 9, binary 1001, so bit = 3, the next bit is 0 and the symbol is 6, whose
// base is 9. Small values return early, which also keeps zero away from clz.
static inline u32 distanceSymbol(u32 distance) {
  u32 d = distance - 1;
  if (d < 4) return d;
  u32 bit = 31u - (u32)__builtin_clz(d);
  return 2 * bit + ((d >> (bit - 1)) & 1);
}

// Appends the low count bits of value, lowest first, filling the last byte upwards and opening new
// bytes as needed. With 6 bits used and 5 to write, two go into the top of the last byte and three
// into the next, leaving bitsUsed at 3. When the capacity runs out, overflow is set and the
// remaining bits are dropped.
void writeBits(u64 value, i32 count, BitWriter* bits) {
  ByteWriter* w = bits->writer;
  if (w->overflow || count < 1) return;
  if (count > 64) count = 64;
  u32 used = bits->bitsUsed;
  // Without a last byte there is nothing to add bits to.
  if (used > 8 || w->position < 1) used = 8;
  while (count > 0) {
    if (used == 8) {
      if (w->position >= w->capacity) {
        w->overflow = 1;
        break;
      }
      // Without a buffer the position still moves, so a counting pass arrives at the same size.
      if (w->buffer) w->buffer[w->position] = bits->fillByte;
      w->position += 1;
      used = 0;
    }
    i32 n = (i32)(8 - used);
    if (n > count) n = count;
    if (w->buffer) {
      u32 mask = ((1u << n) - 1) << used;
      u8* last = &w->buffer[w->position - 1];
      *last = (u8)((*last & ~mask) | (((u32)value << used) & mask));
    }
    value >>= n;
    count -= n;
    used += (u32)n;
  }
  bits->bitsUsed = used;
}

// Scratch layout per symbol (in `codes`): group weight (f32 bits) in the low
// half, group id in bits 32-47, current length in bits 48-63.
static inline f32 groupWeight(u64 v) {
  u32 b = (u32)v;
  f32 f;
  memcpy(&f, &b, 4);
  return f;
}
static inline u32 groupOf(u64 v) { return (u32)(v >> 32) & 0xFFFF; }
static inline u32 lengthOf(u64 v) { return (u32)(v >> 48); }
// Group ids have 16 bits, so the symbol count must not exceed 65536 for the ids to stay distinct.
static inline u64 packScratch(f32 weight, u32 group, u32 length) {
  u32 b;
  memcpy(&b, &weight, 4);
  return (u64)b | ((u64)(group & 0xFFFF) << 32) | ((u64)(length & 0xFFFF) << 48);
}

// Builds a Huffman tree without nodes: each used symbol starts as its own group, and a merge adds
// one to the length of all members of both groups. Weights 1, 1, 2 merge the first two, then all,
// giving lengths 2, 2, 1. Symbols of zero weight get length 0 and code 0. A maxLength below 1
// means no limit.
void computeHuffmanCodeLengths(const f32* weights, i32 count, u8* lengths, u64* codes, i32 maxLength) {
  i32 used = 0;
  for (i32 i = 0; i < count; ++i) {
    codes[i] = packScratch(weights[i], (u32)i, 0);
    if (weights[i] != 0) used += 1;
  }
  if (used == 0) {
    for (i32 i = 0; i < count; ++i) lengths[i] = 0, codes[i] = 0;
    return;
  }
  // A lone symbol goes through no merge and would keep length 0, so it is given one bit.
  if (used == 1) {
    for (i32 i = 0; i < count; ++i) codes[i] = packScratch(weights[i], (u32)i, weights[i] != 0 ? 1 : 0);
  }

  // Merge the two lightest groups until one is left.
  for (i32 groups = used; groups > 1; --groups) {
    i32 best = -1, second = -1;
    for (i32 i = 0; i < count; ++i) {
      if (weights[i] == 0) continue;
      u64 c = codes[i];
      u32 g = groupOf(c);
      if (best >= 0 && g == groupOf(codes[best])) continue;
      if (second >= 0 && g == groupOf(codes[second])) continue;
      f32 w = groupWeight(c);
      u32 len = lengthOf(c);
      // On equal weight the candidate with the shorter length so far wins, which favours shallower
      // trees; after that the lower index stays.
      bool beatsBest = best < 0 || w < groupWeight(codes[best]) ||
                       (w == groupWeight(codes[best]) && len < lengthOf(codes[best]));
      if (beatsBest) {
        second = best;
        best = i;
        continue;
      }
      bool beatsSecond = second < 0 || w < groupWeight(codes[second]) ||
                         (w == groupWeight(codes[second]) && len < lengthOf(codes[second]));
      if (beatsSecond) second = i;
    }
    u32 gb = groupOf(codes[best]), gs = groupOf(codes[second]);
    f32 sum = groupWeight(codes[best]) + groupWeight(codes[second]);
    for (i32 i = 0; i < count; ++i) {
      if (weights[i] == 0) continue;
      u64 c = codes[i];
      u32 g = groupOf(c);
      // Members of both groups take on the same id and the summed weight, so any of them can stand
      // for the group in the next search.
      if (g == gb || g == gs) codes[i] = packScratch(sum, gs, lengthOf(c) + 1);
    }
  }

  // Limit the lengths, keeping the Kraft sum.
  for (i32 guard = 0; guard < 1000000; ++guard) {
    u32 m = 0;
    for (i32 i = 0; i < count; ++i) m = lengthOf(codes[i]) > m ? lengthOf(codes[i]) : m;
    if (maxLength < 1 || (i32)m <= maxLength) break;
    // Lengthens the heaviest symbol below the limit, then lets heavy longer symbols move up into
    // the freed places until a longest one has moved, and finally shortens another longest one.
    // With limit 3 and weights 8, 4, 2, 1, 1, lengths 1, 2, 3, 4, 4 become 2, 2, 2, 3, 3, and the
    // sum of 2^-length is still 1. Rounds repeat while a length exceeds the limit.
    i32 a = -1;
    for (i32 i = 0; i < count; ++i) {
      u32 len = lengthOf(codes[i]);
      if (len != 0 && (i32)len < maxLength && (a < 0 || weights[i] > weights[a])) a = i;
    }
    if (a < 0) break;
    u32 l = lengthOf(codes[a]) + 1;
    // Weight and group have done their work by now; from here on the length is all that is read
    // from the scratch value.
    codes[a] = packScratch(0, 0, l);
    while (l < m) {
      i32 b = -1;
      for (i32 i = 0; i < count; ++i) {
        if (lengthOf(codes[i]) > l && (b < 0 || weights[i] > weights[b])) b = i;
      }
      if (b < 0) break;
      u32 former = lengthOf(codes[b]);
      codes[b] = packScratch(0, 0, l);
      l = former;
    }
    i32 s = -1;
    for (i32 i = 0; i < count; ++i) {
      if (lengthOf(codes[i]) == m && (s < 0 || weights[i] > weights[s])) s = i;
    }
    if (s >= 0) codes[s] = packScratch(0, 0, m - 1);
  }

  // Canonical codes.
  u32 perLength[64] = {};
  for (i32 i = 0; i < count; ++i) {
    u32 len = lengthOf(codes[i]);
    lengths[i] = (u8)(len > 255 ? 255 : len);
    if (len < 64) perLength[len] += 1;
  }
  u64 next[64] = {};
  u64 code = 0;
  // Unused symbols were counted under length 0 and must not shift the first codes.
  perLength[0] = 0;
  // The first code of a length follows the last one of the length before, with a zero appended.
  // Lengths 2, 2, 2, 3, 3 give 00, 01, 10, 110, 111.
  for (i32 len = 1; len < 64; ++len) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (i32 i = 0; i < count; ++i) {
    u32 len = lengths[i];
    codes[i] = (len > 0 && len < 64) ? next[len]++ : 0;
  }
}

// Deflate sends Huffman codes from their top bit, while writeBits sends the lowest bit first, so
// 110 has to be stored as 011.
static inline u64 reverseBits(u64 code, u32 length) {
  u64 r = 0;
  for (u32 i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
  return r;
}

// Starts at 3 because the caller has compared the first three bytes; limit must be at least 3.
// Eight bytes are compared at once, and the lowest differing bit divided by 8 is the number of
// equal bytes, which relies on little-endian loads.
static inline i64 matchLength(const u8* a, const u8* b, i64 limit) {
  i64 n = 3;
  while (n + 8 <= limit) {
    u64 x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    u64 diff = x ^ y;
    if (diff) return n + (i64)(__builtin_ctzll(diff) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The greedy matcher both passes run: one candidate per hash value, the
// most recent position. Calls sink.literal(byte) or sink.match(length, distance).
template <class Sink>
static void runMatcher(const u8* data, i64 size, Sink* sink) {
  i64 table[256];
  for (i64& t : table) t = -1;
  i64 i = 0;
  while (i < size) {
    i64 length = 0;
    i64 distance = 0;
    // A hash reads three bytes, so the last two positions are neither looked up nor stored.
    if (i + 2 < size) {
      u32 h = hashAt(data + i);
      i64 c = table[h];
      // Different triples can share a hash, so the bytes themselves are compared. The candidate
      // may overlap the current position: eight equal bytes become one literal and a match of
      // length 7 at distance 1.
      if (c != -1 && i - c <= 32767 && data[c] == data[i] && data[c + 1] == data[i + 1] &&
          data[c + 2] == data[i + 2]) {
        i64 limit = size - i < 258 ? size - i : 258;
        length = matchLength(data + c, data + i, limit);
        distance = i - c;
      }
      // Stored after the lookup; otherwise the position would find itself at distance 0.
      table[h] = i;
    }
    if (length == 0) {
      sink->literal(data[i]);
      i += 1;
      continue;
    }
    sink->match((u32)length, (u32)distance);
    i64 end = i + length;
    i64 last = end < size - 2 ? end : size - 2;
    // Positions inside the match are entered too, so later data can refer to them.
    for (i64 p = i + 1; p < last; ++p) table[hashAt(data + p)] = p;
    i = end;
  }
}

struct CountingSink {
  f32* literalWeights;
  f32* distanceWeights;
  void literal(u8 b) { literalWeights[b] += 1; }
  void match(u32 length, u32 distance) {
    literalWeights[257 + lengthSymbols.index[length]] += 1;
    distanceWeights[distanceSymbol(distance)] += 1;
  }
};

// Collects bits in a word and hands them to writeBits 32 at a time; the
// bytes are the same as appending each code on its own.
struct BitAccumulator {
  BitWriter* bits;
  u64 pending;
  i32 count;
  // Fewer than 32 bits are pending on entry and the codes and extra bits used here have at most
  // 15, so the shift loses nothing and one hand-over is enough. Value must have no bits above n.
  inline void put(u64 value, u32 n) {
    pending |= value << count;
    count += (i32)n;
    if (count >= 32) {
      writeBits(pending, 32, bits);
      pending >>= 32;
      count -= 32;
    }
  }
  void flush() {
    if (count > 0) writeBits(pending, count, bits);
    pending = 0;
    count = 0;
  }
};

// Expects Huffman codes already reversed. Extra bits are plain numbers and go out lowest bit first
// as they are.
struct OutputSink {
  BitAccumulator* out;
  const u8* literalLengths;
  const u64* literalCodes;
  const u8* distanceLengths;
  const u64* distanceCodes;
  inline void literal(u8 b) { out->put(literalCodes[b], literalLengths[b]); }
  inline void match(u32 length, u32 distance) {
    u32 li = lengthSymbols.index[length];
    out->put(literalCodes[257 + li], literalLengths[257 + li]);
    out->put(length - deflateLengthBase[li], deflateLengthExtra[li]);
    u32 di = distanceSymbol(distance);
    out->put(distanceCodes[di], distanceLengths[di]);
    out->put(distance - deflateDistanceBase[di], deflateDistanceExtra[di]);
  }
};

// Writes all of data as a single block, in the order the format demands: header, code-length code,
// both length lists, symbols, end symbol. Empty input gives a block holding just the end symbol. A
// nonzero final marks the last block of the stream. The end is not padded to a whole byte.
void writeDeflateBlock(const u8* data, i64 size, i32 final, BitWriter* bits) {
  if (size < 0) size = 0;
  f32 literalWeights[288] = {};
  f32 distanceWeights[30] = {};
  f32 codeLengthWeights[19] = {};
  u8 literalLengths[288];
  u8 distanceLengths[30];
  u8 codeLengthLengths[19];
  u64 literalCodes[288];
  u64 distanceCodes[30];
  u64 codeLengthCodes[19];
  u16 runs[288 + 30];

  CountingSink counting = {literalWeights, distanceWeights};
  runMatcher(data, size, &counting);
  // The end symbol occurs once per block, so the literal alphabet has at least one code even for
  // empty input.
  literalWeights[256] += 1;

  computeHuffmanCodeLengths(literalWeights, 288, literalLengths, literalCodes, 15);
  // The header stores this count minus 257, so trailing zero lengths are cut off no further than
  // the end symbol. The distance count likewise stays at 1 or more, a single zero length when
  // there were no matches.
  i32 literalCount = 257;
  for (i32 i = 0; i < 288; ++i) {
    if (literalLengths[i]) literalCount = i + 1 > literalCount ? i + 1 : literalCount;
  }
  computeHuffmanCodeLengths(distanceWeights, 30, distanceLengths, distanceCodes, 15);
  i32 distanceCount = 1;
  for (i32 i = 0; i < 30; ++i) {
    if (distanceLengths[i]) distanceCount = i + 1 > distanceCount ? i + 1 : distanceCount;
  }
  for (i32 i = 0; i < 288; ++i) literalCodes[i] = reverseBits(literalCodes[i], literalLengths[i]);
  for (i32 i = 0; i < 30; ++i) distanceCodes[i] = reverseBits(distanceCodes[i], distanceLengths[i]);

  // Both length lists as one sequence, run-length encoded across the seam.
  i32 total = literalCount + distanceCount;
  i32 runCount = 0;
  auto lengthAt = [&](i32 k) { return k < literalCount ? literalLengths[k] : distanceLengths[k - literalCount]; };
  auto emit = [&](u32 symbol, u32 extra) {
    // The repeat count needs at most 7 bits, so symbol and extra share 16 bits.
    runs[runCount++] = (u16)(symbol | (extra << 8));
    codeLengthWeights[symbol] += 1;
  };
  for (i32 k = 0; k < total;) {
    u8 v = lengthAt(k);
    i32 r = 1;
    while (k + r < total && lengthAt(k + r) == v) ++r;
    k += r;
    if (v == 0) {
      // 150 zeros become runs of 138 and 12, while 140 leave two zeros that are too few for a run
      // and are written singly.
      while (r >= 3) {
        if (r >= 11) {
          i32 n = r < 138 ? r : 138;
          emit(18, (u32)(n - 11));
          r -= n;
        } else {
          emit(17, (u32)(r - 3));
          r = 0;
        }
      }
    } else {
      // Symbol 16 repeats the previous length, so the value itself has to come first. Eight equal
      // lengths become the value, a repeat of 6 and the value once more.
      emit(v, 0);
      r -= 1;
      while (r >= 3) {
        i32 n = r < 6 ? r : 6;
        emit(16, (u32)(n - 3));
        r -= n;
      }
    }
    while (r-- > 0) emit(v, 0);
  }

  // The limit is 7 because these lengths are stored in three bits each.
  computeHuffmanCodeLengths(codeLengthWeights, 19, codeLengthLengths, codeLengthCodes, 7);
  i32 codeLengthCount = 4;
  for (i32 k = 0; k < 19; ++k) {
    if (codeLengthLengths[deflateCodeLengthOrder[k]])
      codeLengthCount = k + 1 > codeLengthCount ? k + 1 : codeLengthCount;
  }
  for (i32 i = 0; i < 19; ++i) codeLengthCodes[i] = reverseBits(codeLengthCodes[i], codeLengthLengths[i]);

  BitAccumulator out = {bits, 0, 0};
  out.put(final ? 1 : 0, 1);
  // Block type 2 announces Huffman codes sent along with the block.
  out.put(2, 2);
  out.put((u64)(literalCount - 257), 5);
  out.put((u64)(distanceCount - 1), 5);
  out.put((u64)(codeLengthCount - 4), 4);
  for (i32 k = 0; k < codeLengthCount; ++k) out.put(codeLengthLengths[deflateCodeLengthOrder[k]], 3);
  for (i32 k = 0; k < runCount; ++k) {
    u32 symbol = runs[k] & 0xFF, extra = runs[k] >> 8;
    out.put(codeLengthCodes[symbol], codeLengthLengths[symbol]);
    if (symbol == 16) out.put(extra, 2);
    if (symbol == 17) out.put(extra, 3);
    if (symbol == 18) out.put(extra, 7);
  }

  OutputSink sink = {&out, literalLengths, literalCodes, distanceLengths, distanceCodes};
  // Starts with a fresh table over the same data, so it repeats the matches that were counted.
  runMatcher(data, size, &sink);
  out.put(literalCodes[256], literalLengths[256]);
  // Fewer than 32 bits may still be waiting in the accumulator and would be lost without this.
  out.flush();
}
