#include "Foundation/Utf8.h"

// Number of continuation bytes a lead byte asks for, or -1 when the byte
// cannot start a sequence.
static int continuationCount(u8 lead, i32* valueBits) {
  if (lead < 0x80) { *valueBits = lead; return 0; }
  if (lead < 0xC0) return -1;
  if (lead < 0xE0) { *valueBits = lead & 0x1F; return 1; }
  if (lead < 0xF0) { *valueBits = lead & 0x0F; return 2; }
  if (lead < 0xF8) { *valueBits = lead & 0x07; return 3; }
  if (lead < 0xFC) { *valueBits = lead & 0x03; return 4; }
  if (lead < 0xFE) { *valueBits = lead & 0x01; return 5; }
  return -1;
}

i32 decodeNextCodePoint(const u8* text, i64 length, i64* cursor) {
  if (*cursor >= length) return CodePointEnd;
  u8 lead = text[(*cursor)++];
  if (lead < 0x80) return lead;
  i32 value = 0;
  int count = continuationCount(lead, &value);
  if (count < 0) return CodePointMalformed;
  for (int i = 0; i < count; ++i) {
    if (*cursor >= length) return CodePointCutOff;
    u8 b = text[*cursor];
    if ((b & 0xC0) != 0x80) return CodePointMalformed;
    // Six-byte forms can carry 31 bits; shift as unsigned to stay defined.
    value = (i32)(((u32)value << 6) | (b & 0x3F));
    ++*cursor;
  }
  return value;
}

i32 decodePreviousCodePoint(const u8* text, i64* cursor) {
  if (*cursor < 1) return CodePointEnd;
  u32 collected = 0;
  int stepped = 0;
  while (true) {
    --*cursor;
    u8 b = text[*cursor];
    if (b < 0x80) return stepped == 0 ? (i32)b : (i32)CodePointMalformed;
    if ((b & 0xC0) == 0x80) {
      if (stepped < 6) collected |= (u32)(b & 0x3F) << (6 * stepped);
      ++stepped;
      if (*cursor == 0) return CodePointEnd;
      continue;
    }
    i32 bits = 0;
    int count = continuationCount(b, &bits);
    if (count != stepped) return CodePointMalformed;
    return (i32)(collected | ((u32)bits << (6 * stepped)));
  }
}

u64 convertUtf8ToUtf16(const ByteWriter* source, u16* out, u64 units) {
  if (units < 2) {
    if (units == 1) out[0] = 0;
    return 0;
  }
  u64 room = units - 1;
  u64 count = 0;
  i64 cursor = 0;
  while (count < room) {
    i32 c = decodeNextCodePoint(source->buffer, source->position, &cursor);
    if (c == CodePointEnd || c == CodePointCutOff) break;
    if (c < 0) continue;
    if (c < 0x10000) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      out[count++] = (u16)c;
    } else if (c <= 0x10FFFF) {
      if (count + 2 > room) break;
      out[count++] = (u16)(0xD800 + ((c - 0x10000) >> 10));
      out[count++] = (u16)(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  out[count] = 0;
  return count;
}

void writeUtf16AsUtf8(const u16* text, i64 units, ByteWriter* w) {
  i64 i = 0;
  while (i < units && !w->overflow) {
    u16 u = text[i];
    if (u == 0) break;
    if (u < 0xD800 || u > 0xDFFF) {
      writeCodePoint(u, w);
      ++i;
    } else if (u >= 0xDC00) {
      ++i;  // lone low surrogate
    } else if (i + 1 >= units) {
      break;  // high surrogate cut off by the end
    } else if (text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      writeCodePoint(0x10000 + ((u & 0x3FF) << 10) + (text[i + 1] & 0x3FF), w);
      i += 2;
    } else {
      ++i;
    }
  }
}
