/*
 * Decodes raw DEFLATE data into the caller's buffer, keeping its progress in InflateState so that
 * a call that runs out of input can be continued by the next. inflate reads each block header,
 * then copies stored bytes or prepares two Huffman codes, fixed or read by readDynamicHeader, each
 * held as a tree plus a lookup table for its first bits. Symbols go through decodeFast while at
 * least 8 input bytes remain, and otherwise through a bit-by-bit path that can pause inside a
 * symbol. Both paths share the bit buffer, output position and trees.
 */
#include "Foundation/Inflate.h"

#include <cstring>

#include "Foundation/ByteReader.h"

// Symbols 286 and 287 never occur in a well-formed stream; they decode as 258
// like 285 rather than failing.
static const u16 lengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27, 31,
                                   35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 258, 258};
// Extra bits read after the symbol and added to its base: symbol 266 has index 9, base 13 and one
// extra bit, so it means length 13 or 14.
static const u8 lengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
// Symbols 30 and 31 continue the pattern past the 32 KB window.
static const u32 distanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                     49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                     2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
// Distance symbol 10 has base 33 and 4 extra bits, covering 33 to 48; symbol 11 goes on from 49.
static const u8 distanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// Order in which a dynamic header sends the code-length lengths. The header may stop early, and
// the entries it leaves out stay zero.
static const u8 codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Fast-table entry: symbol (or subtree node) in the low 16 bits, bits used in
// bits 16-23, and this flag when the code continues below the table's depth.
static const u32 FastSubtree = 0x80000000u;

// Lays the tree out level by level, two slots per internal node of the level above, with leaves
// first so that shorter and lower codes come first. Lengths {1, 2, 2} give slots {0, 2, -1, -2}:
// bit 0 is symbol 0, bit 1 leads to slot 2, where the next bit picks symbol 1 or 2. Child indices
// start at 2, so a positive slot is never mistaken for the leaf of symbol 0.
i32 buildHuffmanDecodeTree(const u8* lengths, i32 symbolCount, i32* slots, u32 capacity) {
  i64 perLength[256] = {};
  i32 maxLength = 0;
  for (i32 i = 0; i < symbolCount; ++i) {
    perLength[lengths[i]] += 1;
    if (lengths[i] > maxLength) maxLength = lengths[i];
  }
  if (maxLength == 0) return 0;

  // Level sizes grow by doubling; past this they are only counted, and the
  // count saturates instead of overflowing.
  const i64 saturated = (i64)1 << 40;
  // Lengths are bytes, so depth can reach 255, and the loop below also writes the entry after the
  // deepest level.
  i64 levelStart[257];
  i64 leavesPlaced[256] = {};
  i64 internal = 1;  // the root
  levelStart[1] = 0;
  for (i32 d = 1; d <= maxLength; ++d) {
    i64 levelSlots = 2 * internal;
    levelStart[d + 1] = levelStart[d] + levelSlots;
    if (levelStart[d + 1] > saturated) levelStart[d + 1] = saturated;
    // Over-subscribed lengths leave no room for internal nodes.
    internal = levelSlots - perLength[d];
    if (internal < 0) internal = 0;
    if (internal > saturated) internal = saturated;
  }

  // Leaves in increasing symbol order at the front of their level.
  for (i32 i = 0; i < symbolCount; ++i) {
    i32 d = lengths[i];
    if (d == 0) continue;
    i64 levelSlots = levelStart[d + 1] - levelStart[d];
    i64 k = leavesPlaced[d]++;
    // Leaves that do not fit an over-subscribed level are dropped, and a level that would end past
    // capacity is left unwritten as a whole.
    if (k >= levelSlots || levelStart[d + 1] > (i64)capacity) continue;
    slots[levelStart[d] + k] = -i;
  }
  // The rest of each level: internal nodes pointing into the next level, or
  // symbol 0 in the last level.
  for (i32 d = 1; d <= maxLength; ++d) {
    if (levelStart[d + 1] > (i64)capacity) continue;
    i64 levelSlots = levelStart[d + 1] - levelStart[d];
    i64 first = perLength[d] < levelSlots ? perLength[d] : levelSlots;
    for (i64 k = 0; first + k < levelSlots; ++k) {
      // The k-th internal node of a level owns the k-th pair of slots in the next one.
      slots[levelStart[d] + first + k] = d < maxLength ? (i32)(levelStart[d + 1] + 2 * k) : 0;
    }
  }
  i64 total = levelStart[maxLength + 1];
  return total > INT32_MAX ? INT32_MAX : (i32)total;
}

// 0: a complete code (or the single one-bit code RFC 1951 allows); 1: no
// symbols; -1: over-subscribed or incomplete.
static i32 checkCodeLengths(const u8* lengths, i32 count) {
  i32 perLength[16] = {};
  for (i32 i = 0; i < count; ++i) {
    if (lengths[i] > 15) return -1;
    perLength[lengths[i]] += 1;
  }
  i32 used = count - perLength[0];
  if (used == 0) return 1;
  // Counts the codes still free at each length: doubled per extra bit, less those used. The fixed
  // literal code goes 104 after length 7, 56 after length 8 and 0 after length 9, so it is
  // complete. A negative count means over-subscribed, and one left above zero means incomplete.
  i64 left = 1;
  for (i32 len = 1; len <= 15; ++len) {
    left = 2 * left - perLength[len];
    if (left < 0) return -1;
  }
  if (left > 0 && !(used == 1 && perLength[1] == 1)) return -1;
  return 0;
}

// Walks the tree to the table's depth. Bits arrive lowest first, so the bit read at a given depth
// becomes that bit of the table index. Since each tree level is filled completely, every table
// entry is rewritten and nothing of the previous block's code remains.
static void fillFastTable(const i32* tree, i32 node, i32 depth, u32 code, u32* table, i32 bits) {
  for (u32 b = 0; b < 2; ++b) {
    i32 v = tree[node + (i32)b];
    u32 c = code | (b << depth);
    i32 d = depth + 1;
    if (v <= 0) {
      // A leaf at depth d owns all entries whose low d bits are its code: in a 10-bit table a
      // 7-bit code fills 8 entries, 128 apart.
      for (u32 e = c; e < (1u << bits); e += 1u << d) table[e] = (u32)(-v) | ((u32)d << 16);
    } else if (d == bits) {
      // The node index fits the low 16 bits because the trees have at most 800 slots.
      table[c] = (u32)v | ((u32)d << 16) | FastSubtree;
    } else {
      fillFastTable(tree, v, d, c, table, bits);
    }
  }
}

// Builds a validated code's tree and its fast table; false when the lengths
// do not form a usable code.
static bool buildCode(const u8* lengths, i32 count, i32* tree, u32 slots, u32* fast, i32 fastBits) {
  // An empty code is refused here too, so a caller that accepts one has to check for it first. A
  // complete code of n symbols takes 2(n - 1) slots, 574 for 288 symbols and 62 for 32, which fits
  // both trees.
  if (checkCodeLengths(lengths, count) != 0) return false;
  buildHuffmanDecodeTree(lengths, count, tree, slots);
  fillFastTable(tree, 0, 0, 0, fast, fastBits);
  return true;
}

static bool buildFixedTrees(InflateState* s) {
  // All 288 literal and 32 distance symbols get a length, even those with no regular meaning,
  // because the code would otherwise be incomplete and checkCodeLengths would refuse it.
  for (i32 i = 0; i < 288; ++i) s->literalLengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  for (i32 i = 0; i < 32; ++i) s->distanceLengths[i] = 5;
  buildCode(s->literalLengths, 288, s->literalTree, InflateLiteralTreeSlots, s->literalFast,
            InflateLiteralFastBits);
  buildCode(s->distanceLengths, 32, s->distanceTree, InflateDistanceTreeSlots, s->distanceFast,
            InflateDistanceFastBits);
  s->distanceCodeEmpty = 0;
  // Makes inflate skip readDynamicHeader for this block.
  s->headerPhase = -1;
  return true;
}

// Checks the full 288 and 32 entries, not just the counts sent; this relies on inflate having
// zeroed both arrays at the start of the block.
static bool buildDynamicTrees(InflateState* s) {
  if (!buildCode(s->literalLengths, 288, s->literalTree, InflateLiteralTreeSlots, s->literalFast,
                 InflateLiteralFastBits)) {
    return false;
  }
  i32 distanceCheck = checkCodeLengths(s->distanceLengths, 32);
  if (distanceCheck < 0) return false;
  // A block of literals only may have no distance code at all.
  s->distanceCodeEmpty = distanceCheck == 1;
  // With no distance code the old distance tree and table stay in place, so decoders must test
  // distanceCodeEmpty before looking anything up.
  if (!s->distanceCodeEmpty) {
    buildCode(s->distanceLengths, 32, s->distanceTree, InflateDistanceTreeSlots, s->distanceFast,
              InflateDistanceFastBits);
  }
  s->headerPhase = -1;
  return true;
}

// Makes at least n bits pending, taking whole bytes; false when the input
// ran out first (what was taken stays in the state).
static inline bool needBits(InflateState* s, const u8* input, i64* cursor, i64 inputLength, i32 n) {
  // Bytes are taken only when needed, so after a successful request and the matching takeBits
  // fewer than 8 bits stay pending. The stored-block start and the final cursor position depend on
  // that.
  while (s->bitCount < n) {
    if (*cursor >= inputLength) return false;
    s->bitBuffer |= (u64)input[*cursor] << s->bitCount;
    *cursor += 1;
    s->bitCount += 8;
  }
  return true;
}

static inline u32 takeBits(InflateState* s, i32 n) {
  // With n = 0 the mask is 0, so symbols without extra bits need no special case.
  u32 v = (u32)(s->bitBuffer & (((u64)1 << n) - 1));
  s->bitBuffer >>= n;
  s->bitCount -= n;
  return v;
}

// Walks the tree from s->node one bit at a time; -1 when the input ran out.
static inline i32 walkTree(InflateState* s, const i32* tree, const u8* input, i64* cursor, i64 inputLength) {
  for (;;) {
    if (!needBits(s, input, cursor, inputLength, 1)) return -1;
    i32 v = tree[s->node + (i32)takeBits(s, 1)];
    if (v > 0) {
      // Saved after each bit, so a walk cut short by the end of input resumes at the same node.
      s->node = v;
    } else {
      s->node = 0;
      return -v;
    }
  }
}

// A distance shorter than the length makes the match repeat its own output: distance 3 and length
// 7 after "abc" writes "abcabca". A plain memcpy is valid only when source and destination do not
// overlap.
static inline void copyMatch(u8* out, i64 position, i64 distance, i64 length) {
  u8* d = out + position;
  const u8* src = d - distance;
  if (distance >= length) {
    memcpy(d, src, (size_t)length);
  } else if (distance == 1) {
    memset(d, src[0], (size_t)length);
  } else if (distance >= 8) {
    i64 i = 0;
    // At a distance of 8 or more an 8-byte chunk never overlaps its own source, and earlier chunks
    // have already written whatever it reads.
    for (; i + 8 <= length; i += 8) memcpy(d + i, src + i, 8);
    for (; i < length; ++i) d[i] = src[i];
  } else {
    for (i64 i = 0; i < length; ++i) d[i] = src[i];
  }
}

// Decodes whole symbols while at least 8 input bytes remain, so no code,
// length or distance can run out of bits midway. Returns a result, or -1 to
// go on at a block end or with the slow path. Unused whole bytes are handed
// back to the input, leaving the state as the bit-by-bit path would.
static i32 decodeFast(const u8* input, i64* cursor, i64 inputLength, InflateState* s) {
  u8* out = s->output;
  i64 pos = s->position;
  const i64 cap = s->capacity;
  u64 bits = s->bitBuffer;
  i32 count = s->bitCount;
  const i64 start = *cursor;
  i64 cur = start;
  const i32* literalTree = s->literalTree;
  const i32* distanceTree = s->distanceTree;
  const u32* literalFast = s->literalFast;
  const u32* distanceFast = s->distanceFast;
  i32 result = -1;

  while (inputLength - cur >= 8) {
    // Bits loaded above count belong to a byte not yet taken. The next load ORs the same bits into
    // the same places, so they do no harm. With count 5, seven bytes are taken and count becomes
    // 61, which is what OR with 56 gives.
    bits |= loadU64Le(input + cur) << count;
    cur += (63 - count) >> 3;
    // At least 56 bits are now counted. One pass takes at most 15 + 5 for a length and 15 + 14 for
    // a distance, 49 in all, so no second load is needed.
    count |= 56;

    u32 e = literalFast[bits & ((1u << InflateLiteralFastBits) - 1)];
    i32 symbol;
    i32 used;
    if (e & FastSubtree) {
      // The table has resolved its full depth, so the walk goes on from the stored node with the
      // bits above it.
      i32 node = (i32)(e & 0xFFFF);
      used = InflateLiteralFastBits;
      for (;;) {
        i32 v = literalTree[node + (i32)((bits >> used) & 1)];
        used += 1;
        if (v <= 0) {
          symbol = -v;
          break;
        }
        node = v;
      }
    } else {
      symbol = (i32)(e & 0xFFFF);
      used = (i32)((e >> 16) & 0xFF);
    }
    bits >>= used;
    count -= used;

    if (symbol < 256) {
      // Tested only once a literal is known, so an end-of-block code can still be read when the
      // output is exactly full.
      if (pos == cap) {
        result = InflateOutputFull;
        break;
      }
      if (out) out[pos] = (u8)symbol;
      pos += 1;
      continue;
    }
    if (symbol == 256) {
      // The result stays -1; inflate tells this exit from running low on input by inBlock being 0.
      s->inBlock = 0;
      break;
    }
    // At most 30 for symbol 287, the last index of the length tables.
    i32 li = symbol - 257;
    i32 extra = lengthExtra[li];
    i64 length = lengthBase[li] + (i64)(bits & ((1u << extra) - 1));
    bits >>= extra;
    count -= extra;
    // The checks come in the same order as on the slow path, so both report the same result for
    // the same data.
    if (pos + length > cap) {
      result = InflateOutputFull;
      break;
    }
    if (s->distanceCodeEmpty) {
      result = InflateMalformed;
      break;
    }
    e = distanceFast[bits & ((1u << InflateDistanceFastBits) - 1)];
    if (e & FastSubtree) {
      i32 node = (i32)(e & 0xFFFF);
      used = InflateDistanceFastBits;
      for (;;) {
        i32 v = distanceTree[node + (i32)((bits >> used) & 1)];
        used += 1;
        if (v <= 0) {
          symbol = -v;
          break;
        }
        node = v;
      }
    } else {
      symbol = (i32)(e & 0xFFFF);
      used = (i32)((e >> 16) & 0xFF);
    }
    bits >>= used;
    count -= used;
    extra = distanceExtra[symbol];
    i64 distance = distanceBase[symbol] + (i64)(bits & ((1u << extra) - 1));
    bits >>= extra;
    count -= extra;
    // A match cannot reach back before the first output byte, since the output is the only
    // history.
    if (distance > pos) {
      result = InflateMalformed;
      break;
    }
    if (out) copyMatch(out, pos, distance, length);
    pos += length;
  }

  // Returns the whole bytes that were loaded but not used, though never more than this call took.
  // Fewer than 8 bits stay pending, as needBits would leave them.
  i64 back = count >> 3;
  if (back > cur - start) back = cur - start;
  cur -= back;
  count -= (i32)(back * 8);
  // Clears the bits above count that came from a partly loaded byte, so the buffer holds only
  // counted bits.
  if (count < 64) bits &= ((u64)1 << count) - 1;
  s->bitBuffer = bits;
  s->bitCount = count;
  s->position = pos;
  *cursor = cur;
  return result;
}

// Reads the rest of a dynamic block header: -1 once both trees are built,
// else the result to return.
static i32 readDynamicHeader(InflateState* s, const u8* input, i64* cursor, i64 inputLength) {
  // Each pass finishes one field and then advances headerPhase. A field that lacks bits returns
  // with the phase unchanged and is tried again on the next call.
  for (;;) {
    i32 phase = s->headerPhase;
    if (phase == 0) {
      if (!needBits(s, input, cursor, inputLength, 5)) return InflateNeedInput;
      s->literalCount = (i32)takeBits(s, 5) + 257;
      s->headerPhase = 1;
    } else if (phase == 1) {
      if (!needBits(s, input, cursor, inputLength, 5)) return InflateNeedInput;
      s->distanceCount = (i32)takeBits(s, 5) + 1;
      s->headerPhase = 2;
    } else if (phase == 2) {
      if (!needBits(s, input, cursor, inputLength, 4)) return InflateNeedInput;
      s->codeLengthCount = (i32)takeBits(s, 4) + 4;
      s->headerPhase = 3;
    } else if (phase >= 3 && phase < 3 + 19) {
      // Phase 3 + k reads the k-th code-length length.
      i32 k = phase - 3;
      if (k == s->codeLengthCount) {
        // The code-length code borrows the literal tree and table; buildDynamicTrees overwrites
        // them once all lengths are read.
        if (!buildCode(s->codeLengthLengths, 19, s->literalTree, InflateLiteralTreeSlots, s->literalFast,
                       InflateLiteralFastBits)) {
          return InflateMalformed;
        }
        s->node = 0;
        s->headerPhase = 40;
        continue;
      }
      if (!needBits(s, input, cursor, inputLength, 3)) return InflateNeedInput;
      s->codeLengthLengths[codeLengthOrder[k]] = (u8)takeBits(s, 3);
      s->headerPhase = phase + 1;
    } else if (phase == 3 + 19) {
      // All 19 read: same as reaching codeLengthCount.
      if (!buildCode(s->codeLengthLengths, 19, s->literalTree, InflateLiteralTreeSlots, s->literalFast,
                     InflateLiteralFastBits)) {
        return InflateMalformed;
      }
      s->node = 0;
      s->headerPhase = 40;
    } else if (phase == 40) {
      i32 total = s->literalCount + s->distanceCount;
      // Both sets of lengths form one sequence, so a repeat may start in the literal lengths and
      // run on into the distance lengths.
      i32 read = s->literalLengthsRead + s->distanceLengthsRead;
      if (read == total) {
        if (!buildDynamicTrees(s)) return InflateMalformed;
        s->node = 0;
        return -1;
      }
      i32 symbol;
      if (s->node >= 0) {
        symbol = walkTree(s, s->literalTree, input, cursor, inputLength);
        if (symbol < 0) return InflateNeedInput;
        // A negative node marks a repeat symbol that is decoded but still lacks its extra bits; on
        // resuming, the symbol is taken from here rather than decoded again.
        if (symbol >= 16) s->node = -symbol;  // its extra bits are pending
      } else {
        symbol = -s->node;
      }
      i32 repeat = 1;
      u8 value;
      if (symbol < 16) {
        value = (u8)symbol;
      } else if (symbol <= 18) {
        i32 extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        if (!needBits(s, input, cursor, inputLength, extra)) return InflateNeedInput;
        u32 v = takeBits(s, extra);
        s->node = 0;
        // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18
        // writes 11 to 138 zeros.
        repeat = (i32)v + (symbol == 16 ? 3 : symbol == 17 ? 3 : 11);
        value = symbol == 16 ? s->previousLength : 0;
      } else {
        return InflateMalformed;
      }
      // Checked before writing, which keeps both arrays within their declared counts of at most
      // 288 and 32.
      if (read + repeat > total) return InflateMalformed;
      for (i32 r = 0; r < repeat; ++r) {
        if (s->literalLengthsRead < s->literalCount) {
          s->literalLengths[s->literalLengthsRead++] = value;
        } else {
          s->distanceLengths[s->distanceLengthsRead++] = value;
        }
      }
      s->previousLength = value;
    } else {
      return InflateMalformed;
    }
  }
}

i32 inflate(const u8* input, i64* cursor, i64 inputLength, InflateState* s) {
  for (;;) {
    if (!s->inBlock) {
      // At most 7 bits are pending here, so the cursor stands just after the byte that holds the
      // last bit of the stream.
      if (s->finalBlock) return InflateDone;
      if (!needBits(s, input, cursor, inputLength, 3)) return InflateNeedInput;
      u32 header = takeBits(s, 3);
      s->finalBlock = header & 1;
      s->blockType = (u8)(header >> 1);
      s->inBlock = 1;
      s->node = 0;
      s->awaitingDistance = 0;
      if (s->blockType == 0) {
        // Stored data starts on a byte boundary. Only the rest of the current byte is pending
        // after the header, so clearing the buffer skips padding and no data.
        s->bitBuffer = 0;
        s->bitCount = 0;
        s->storedProgress = 0;
      } else if (s->blockType == 1) {
        buildFixedTrees(s);
      } else if (s->blockType == 2) {
        s->headerPhase = 0;
        s->literalLengthsRead = 0;
        s->distanceLengthsRead = 0;
        // Lengths of an earlier block would otherwise show through wherever this header sends
        // fewer entries.
        memset(s->codeLengthLengths, 0, sizeof(s->codeLengthLengths));
        memset(s->literalLengths, 0, sizeof(s->literalLengths));
        memset(s->distanceLengths, 0, sizeof(s->distanceLengths));
      } else {
        return InflateMalformed;
      }
    }

    if (s->blockType == 0) {
      // storedProgress counts the 4 header bytes and then the data, so one number is enough to
      // resume in either part.
      while (s->storedProgress < 4) {
        if (*cursor >= inputLength) return InflateNeedInput;
        s->storedHeader[s->storedProgress++] = input[(*cursor)++];
        if (s->storedProgress == 4) {
          u16 len = loadU16Le(s->storedHeader);
          u16 nlen = loadU16Le(s->storedHeader + 2);
          // The second field must be the complement of the first: length 5 is stored as 0x0005 and
          // 0xFFFA.
          if ((u16)~len != nlen) return InflateMalformed;
          s->storedLength = len;
        }
      }
      // With length 10 and progress 7, three data bytes are done and seven remain.
      i64 remaining = (i64)s->storedLength - (s->storedProgress - 4);
      i64 available = inputLength - *cursor;
      i64 room = s->capacity - s->position;
      i64 n = remaining;
      if (n > available) n = available;
      if (n > room) n = room;
      if (n > 0) {
        if (s->output) memcpy(s->output + s->position, input + *cursor, (size_t)n);
        *cursor += n;
        s->position += n;
        s->storedProgress += n;
        remaining -= n;
      }
      // A full output is reported ahead of missing input. A block with nothing remaining,
      // including an empty one, passes even when the output is full.
      if (remaining > 0) return s->position == s->capacity ? InflateOutputFull : InflateNeedInput;
      s->inBlock = 0;
      continue;
    }

    if (s->headerPhase != -1) {
      i32 r = readDynamicHeader(s, input, cursor, inputLength);
      if (r >= 0) return r;
    }

    // Compressed data, one symbol (or the rest of a split one) per pass.
    for (;;) {
      // decodeFast starts only between symbols, because it knows nothing of a half-walked code or
      // a match awaiting its distance.
      if (s->node == 0 && !s->awaitingDistance && inputLength - *cursor >= 8) {
        i32 r = decodeFast(input, cursor, inputLength, s);
        if (r >= 0) return r;
        if (!s->inBlock) break;
        continue;
      }
      if (!s->awaitingDistance) {
        i32 symbol;
        // While no distance is awaited, node is 0 or more during a code walk and minus the length
        // symbol while that symbol's extra bits are pending.
        if (s->node >= 0) {
          symbol = walkTree(s, s->literalTree, input, cursor, inputLength);
          if (symbol < 0) return InflateNeedInput;
          if (symbol < 256) {
            if (s->position == s->capacity) return InflateOutputFull;
            if (s->output) s->output[s->position] = (u8)symbol;
            s->position += 1;
            continue;
          }
          if (symbol == 256) {
            s->inBlock = 0;
            break;
          }
          s->node = -symbol;
        }
        symbol = -s->node;
        i32 li = symbol - 257;
        if (!needBits(s, input, cursor, inputLength, lengthExtra[li])) return InflateNeedInput;
        s->matchLength = lengthBase[li] + (i32)takeBits(s, lengthExtra[li]);
        s->node = 0;
        if (s->position + s->matchLength > s->capacity) return InflateOutputFull;
        if (s->distanceCodeEmpty) return InflateMalformed;
        // From here a pause resumes at the distance. matchLength keeps the decoded length, and
        // node is 0 again, ready for the distance tree.
        s->awaitingDistance = 1;
      }
      if (s->node >= 0) {
        i32 symbol = walkTree(s, s->distanceTree, input, cursor, inputLength);
        if (symbol < 0) return InflateNeedInput;
        // Kept in its own field because distance symbol 0 negated would look like the tree root;
        // node = -1 then only says that the symbol is known and its extra bits are not.
        s->distanceSymbol = symbol;
        s->node = -1;
      }
      i32 extra = distanceExtra[s->distanceSymbol];
      if (!needBits(s, input, cursor, inputLength, extra)) return InflateNeedInput;
      i64 distance = distanceBase[s->distanceSymbol] + (i64)takeBits(s, extra);
      s->node = 0;
      s->awaitingDistance = 0;
      // Must come before the copy, which would otherwise read in front of the output buffer.
      if (distance > s->position) return InflateMalformed;
      if (s->position + s->matchLength > s->capacity) return InflateOutputFull;
      if (s->output) {
        // One byte at a time so overlapping matches repeat recent bytes.
        u8* d = s->output + s->position;
        for (i64 i = 0; i < s->matchLength; ++i) d[i] = d[i - distance];
      }
      s->position += s->matchLength;
    }
  }
}
