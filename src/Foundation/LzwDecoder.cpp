#include "Foundation/LzwDecoder.h"

LzwTable* initLzwTable(LzwTable* table) {
  table->count = 258;
  for (i32 i = 0; i < 4096; ++i) {
    table->prefix[i] = 0xFFFF;
    table->suffix[i] = (u8)(i < 256 ? i : 0);
  }
  return table;
}

static i64 decode(const u8* input, u64 length, ByteWriter* out, bool stopWhenFull) {
  LzwTable table;
  initLzwTable(&table);
  u64 bits = 0;
  i32 bitCount = 0;
  u64 consumed = 0;
  i32 previous = -1;
  u8 previousFirst = 0;
  // A string is at most as long as the table; it is collected back to front.
  u8 string[4096];
  while (true) {
    i32 width = table.count < 511 ? 9 : table.count < 1023 ? 10 : table.count < 2047 ? 11 : 12;
    while (bitCount < width && consumed < length) {
      bits = bits << 8 | input[consumed++];
      bitCount += 8;
    }
    if (bitCount < width) return (i64)consumed;
    i32 code = (i32)((bits >> (bitCount - width)) & ((1u << width) - 1));
    bitCount -= width;
    if (code == 257) return (i64)consumed;
    if (code == 256) {
      table.count = 258;
      previous = -1;
      continue;
    }
    if (code > table.count || (code == table.count && previous < 0)) return LzwCodeBeyondTable;
    i32 start = 4096;
    if (code == table.count) string[--start] = previousFirst;
    // Entry k's prefix is always below k, so the walk ends within the table.
    for (i32 c = code == table.count ? previous : code; c != 0xFFFF; c = table.prefix[c]) {
      string[--start] = table.suffix[c];
      if (start == 0) break;
    }
    writeBytes(string + start, 4096 - start, out);
    if (stopWhenFull && out->overflow) return (i64)consumed;
    u8 first = string[start];
    if (previous >= 0) {
      if (table.count >= 4096) return LzwTableFull;
      table.prefix[table.count] = (u16)previous;
      table.suffix[table.count] = first;
      ++table.count;
    }
    previous = code;
    previousFirst = first;
  }
}

i64 decompressLzw(const u8* input, u64 length, ByteWriter* out) { return decode(input, length, out, false); }

i64 decompressLzwUntilFull(const u8* input, u64 length, ByteWriter* out) { return decode(input, length, out, true); }
