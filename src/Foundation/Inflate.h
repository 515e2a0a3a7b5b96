#pragma once
// Raw DEFLATE decoder (RFC 1951) into one caller-owned output buffer, which
// is also the history window. Resumable: when the input runs out it returns
// and continues exactly where it stopped on the next call.
#include "Foundation/Types.h"

enum InflateResult : i32 {
  InflateNeedInput = 0,
  InflateOutputFull = 1,
  InflateDone = 2,
  InflateMalformed = 3,
};

enum {
  InflateLiteralTreeSlots = 800,
  InflateDistanceTreeSlots = 100,
  InflateLiteralFastBits = 10,
  InflateDistanceFastBits = 8,
};

// Zero-filled by the caller, who then sets output and capacity and leaves
// everything else alone.
struct InflateState {
  u8* output;  // null: a counting pass
  i64 position;
  i64 capacity;
  u64 bitBuffer;
  i32 bitCount;
  u32 inBlock;
  u32 finalBlock;
  u8 blockType;
  i64 storedProgress;
  u8 storedHeader[4];
  u16 storedLength;
  i32 headerPhase;  // -1 once both trees are built
  i32 literalCount;
  i32 distanceCount;
  i32 codeLengthCount;
  u8 codeLengthLengths[19];
  i32 literalLengthsRead;
  i32 distanceLengthsRead;
  u8 previousLength;
  u8 literalLengths[288];
  u8 distanceLengths[32];
  i32 awaitingDistance;
  i32 matchLength;
  i32 distanceSymbol;
  i32 node;
  i32 literalTree[InflateLiteralTreeSlots];
  i32 distanceTree[InflateDistanceTreeSlots];
  // Derived from the trees whenever they are built: the first bits of a code
  // resolved with one lookup instead of a walk (same symbols, same results).
  u32 distanceCodeEmpty;
  u32 literalFast[1 << InflateLiteralFastBits];
  u32 distanceFast[1 << InflateDistanceFastBits];
};

// Takes bytes input[*cursor] while *cursor < inputLength, advancing *cursor.
// Returns an InflateResult.
i32 inflate(const u8* input, i64* cursor, i64 inputLength, InflateState* state);

// Flat decoding tree of a canonical code: slot values > 0 are the index of an
// internal node's first child, values <= 0 are leaves holding minus the
// symbol. Returns the slots the whole tree needs (levels past capacity are
// not written), 0 when every length is 0.
i32 buildHuffmanDecodeTree(const u8* lengths, i32 symbolCount, i32* slots, u32 capacity);
