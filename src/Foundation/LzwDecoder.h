#pragma once
// TIFF LZW (codes most significant bit first, widths 9 to 12 bits switched one
// code early, Clear 256, end of information 257).
#include "Foundation/ByteWriter.h"

struct LzwTable {
  i32 count;  // the next code to assign
  u16 prefix[4096];  // the code an entry extends; 0xFFFF = none
  u8 suffix[4096];   // the byte an entry adds
};

enum : i64 { LzwCodeBeyondTable = -1, LzwTableFull = -2 };

LzwTable* initLzwTable(LzwTable* table);

// Appends the decoded bytes of one strip or tile to `out` (a full writer sets
// its overflow flag and decoding goes on). Returns the input bytes consumed
// when it stops at the end-of-information code or at the end of the input, or
// one of the negative results above.
i64 decompressLzw(const u8* input, u64 length, ByteWriter* out);
// The same, but stops as soon as the writer is full (its flag set), so that
// the work is bounded by the writer's capacity: a counting writer with a
// capacity measures a stream up to a limit.
i64 decompressLzwUntilFull(const u8* input, u64 length, ByteWriter* out);
