#pragma once
// The one UTF-8 decoder every text loop uses, and the UTF-16 conversions.
// Decoders return the code point, or -1 malformed, -2 end, -3 cut off; only
// well-formed UTF-8 decodes (no overlong form, surrogate or value past
// U+10FFFF).
#include "Foundation/ByteWriter.h"

enum : i32 { CodePointMalformed = -1, CodePointEnd = -2, CodePointCutOff = -3 };

i32 decodeNextCodePoint(const u8* text, i64 length, i64* cursor);
inline i32 readCodePoint(const u8* text, i64* cursor, i64 length) {
  return decodeNextCodePoint(text, length, cursor);
}
i32 decodePreviousCodePoint(const u8* text, i64* cursor);
// True when the bytes are well-formed UTF-8 from start to end.
bool isWellFormedUtf8(const u8* text, i64 length);
u64 convertUtf8ToUtf16(const ByteWriter* source, u16* out, u64 units);
void writeUtf16AsUtf8(const u16* text, i64 units, ByteWriter* w);
