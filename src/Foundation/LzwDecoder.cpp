#include "Foundation/LzwDecoder.h"

#include <cstring>

LzwTable* initLzwTable(LzwTable* table) {
  table->count = 258;
  for (i32 i = 0; i < 4096; ++i) {
    table->prefix[i] = 0xFFFF;
    table->suffix[i] = (u8)(i < 256 ? i : 0);
  }
  return table;
}

// Copies n bytes of earlier output (source + n <= destination) forward, eight
// at a time while the room allows: the bytes past n that a word writes are
// written again by what follows.
static inline void copyEarlierOutput(u8* destination, const u8* source, i64 n, i64 room) {
  if (n + 8 <= room) {
    for (i64 i = 0; i < n; i += 8) {
      u64 word;
      memcpy(&word, source + i, 8);
      memcpy(destination + i, &word, 8);
    }
  } else {
    memcpy(destination, source, (size_t)n);
  }
}

// Each entry's string is also a run of the output already written (the
// string it extends, then the first byte of the string that followed it):
// while the writer keeps every byte in its buffer, a code is one copy from
// there. Once it cannot (a counting writer, or one that overflowed), strings
// are collected back to front along the prefixes.
static i64 decode(const u8* input, u64 length, ByteWriter* out, bool stopWhenFull) {
  LzwTable table;
  initLzwTable(&table);
  u32 start[4096];
  u16 size[4096];
  for (i32 i = 0; i < 256; ++i) size[i] = 1;
  u64 bits = 0;
  i32 bitCount = 0;
  u64 consumed = 0;
  i32 previous = -1;
  u8 previousFirst = 0;
  i64 previousStart = 0;  // where the previous string was written
  i32 previousSize = 0;
  // Fast copies need the whole output in the buffer, within 32-bit offsets.
  bool inBuffer = out->buffer && !out->overflow && out->capacity <= (i64)UINT32_MAX;
  // A string is at most as long as the table; it is collected back to front.
  u8 string[4096];
  while (true) {
    i32 width = table.count < 511 ? 9 : table.count < 1023 ? 10 : table.count < 2047 ? 11 : 12;
    if (bitCount < width) {
      // Up to seven whole bytes at once, most significant first.
      while (bitCount <= 56 && consumed < length) {
        bits = bits << 8 | input[consumed++];
        bitCount += 8;
      }
      if (bitCount < width) return (i64)consumed;
    }
    i32 code = (i32)((bits >> (bitCount - width)) & ((1u << width) - 1));
    bitCount -= width;
    if (code == 257) {
      // The bytes read ahead of the code are not consumed.
      return (i64)(consumed - (u64)(bitCount / 8));
    }
    if (code == 256) {
      table.count = 258;
      previous = -1;
      continue;
    }
    if (code > table.count || (code == table.count && previous < 0)) return LzwCodeBeyondTable;
    u8 first;
    i32 written;
    i64 at = out->position;
    if (inBuffer) {
      i64 room = out->capacity - at;
      u8* destination = out->buffer + at;
      if (code < 256) {
        written = 1;
        first = (u8)code;
        if (room >= 1) destination[0] = first;
      } else if (code < table.count) {
        written = size[code];
        first = out->buffer[start[code]];
        if (written <= room) copyEarlierOutput(destination, out->buffer + start[code], written, room);
      } else {
        // The previous string and its own first byte.
        written = previousSize + 1;
        first = previousFirst;
        if (written <= room) {
          copyEarlierOutput(destination, out->buffer + previousStart, previousSize, room);
          destination[previousSize] = first;
        }
      }
      if (written > room) {
        // What fits is kept; from here on strings are collected.
        i32 begin = 4096;
        if (code == table.count) string[--begin] = previousFirst;
        for (i32 c = code == table.count ? previous : code; c != 0xFFFF; c = table.prefix[c]) {
          string[--begin] = table.suffix[c];
          if (begin == 0) break;
        }
        writeBytes(string + begin, 4096 - begin, out);
        inBuffer = false;
      } else {
        out->position = at + written;
      }
    } else {
      i32 begin = 4096;
      if (code == table.count) string[--begin] = previousFirst;
      // Entry k's prefix is always below k, so the walk ends within the table.
      for (i32 c = code == table.count ? previous : code; c != 0xFFFF; c = table.prefix[c]) {
        string[--begin] = table.suffix[c];
        if (begin == 0) break;
      }
      writeBytes(string + begin, 4096 - begin, out);
      first = string[begin];
      written = 4096 - begin;
    }
    if (stopWhenFull && out->overflow) return (i64)(consumed - (u64)(bitCount / 8));
    if (previous >= 0) {
      if (table.count >= 4096) return LzwTableFull;
      table.prefix[table.count] = (u16)previous;
      table.suffix[table.count] = first;
      start[table.count] = (u32)previousStart;
      size[table.count] = (u16)(previousSize + 1);
      ++table.count;
    }
    previous = code;
    previousFirst = first;
    previousStart = at;
    previousSize = written;
  }
}

i64 decompressLzw(const u8* input, u64 length, ByteWriter* out) { return decode(input, length, out, false); }

i64 decompressLzwUntilFull(const u8* input, u64 length, ByteWriter* out) { return decode(input, length, out, true); }
