#include "Foundation/Utf8.h"

// Only well-formed UTF-8 as the Unicode standard defines it (its table of
// well-formed byte sequences) decodes: no overlong form, which could hide a
// line break or a quote behind other bytes, no surrogate and nothing above
// U+10FFFF. A lead byte fixes the range of the byte after it; every later
// byte is 80-BF. An ill-formed sequence gives -1 for its longest start that
// could still have been well-formed, and decoding goes on after it.
i32 decodeNextCodePoint(const u8* text, i64 length, i64* cursor) {
  if (*cursor >= length) return CodePointEnd;
  u8 lead = text[(*cursor)++];
  if (lead < 0x80) return lead;
  i32 value;
  int count;
  u8 low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead < 0xC2) {
    return CodePointMalformed;  // a continuation byte, or the lead of an overlong pair
  } else if (lead < 0xE0) {
    value = lead & 0x1F;
    count = 1;
  } else if (lead < 0xF0) {
    value = lead & 0x0F;
    count = 2;
    if (lead == 0xE0) low = 0xA0;        // below: overlong
    else if (lead == 0xED) high = 0x9F;  // above: surrogates
  } else if (lead < 0xF5) {
    value = lead & 0x07;
    count = 3;
    if (lead == 0xF0) low = 0x90;        // below: overlong
    else if (lead == 0xF4) high = 0x8F;  // above: past U+10FFFF
  } else {
    return CodePointMalformed;
  }
  for (int i = 0; i < count; ++i) {
    if (*cursor >= length) return CodePointCutOff;
    u8 b = text[*cursor];
    if (b < low || b > high) return CodePointMalformed;  // not taken: it may start the next
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (b & 0x3F);
    ++*cursor;
  }
  return value;
}

i32 decodePreviousCodePoint(const u8* text, i64* cursor) {
  if (*cursor < 1) return CodePointEnd;
  i64 end = *cursor;
  int stepped = 0;
  while (true) {
    --*cursor;
    u8 b = text[*cursor];
    if (b < 0x80) return stepped == 0 ? (i32)b : (i32)CodePointMalformed;
    if ((b & 0xC0) == 0x80) {
      ++stepped;
      if (*cursor == 0) return CodePointEnd;
      continue;
    }
    // A lead: the sequence counts when it decodes forwards to exactly here.
    i64 probe = *cursor;
    i32 c = decodeNextCodePoint(text, end, &probe);
    return c >= 0 && probe == end ? c : (i32)CodePointMalformed;
  }
}

bool isWellFormedUtf8(const u8* text, i64 length) {
  i64 cursor = 0;
  while (true) {
    i32 c = decodeNextCodePoint(text, length, &cursor);
    if (c == CodePointEnd) return true;
    if (c < 0) return false;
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
