/*
 * Serialises text and numbers into a bounded buffer through a writer that holds the buffer,
 * position, capacity and a sticky overflow flag. Without a buffer the same calls only advance the
 * position, which lets a caller measure output before producing it. Raw byte copies keep the part
 * that fits, while code points and fixed-width integers go in whole or not at all. A length field
 * is reserved as zeros before its payload and patched once the value is known.
 */
#include "Foundation/ByteWriter.h"

#include <cstring>

#include "Foundation/DecimalText.h"
#include "Foundation/String.h"
#include "Foundation/Utf8.h"

// Copy semantics: one byte at a time up to the capacity, keep what fits.
static void copyBytes(const u8* data, i64 length, ByteWriter* w) {
  if (w->overflow || length < 1) return;
  // With 3 bytes of room and 5 to write, 3 are copied and overflow is set; an exact fit leaves the
  // flag clear.
  i64 room = w->capacity - w->position;
  i64 n = length <= room ? length : room;
  if (w->buffer && n > 0) memcpy(w->buffer + w->position, data, (size_t)n);
  w->position += n;
  if (n < length) w->overflow = 1;
}

// Whole semantics: all bytes or none.
static bool reserveWhole(i64 size, ByteWriter* w) {
  // The flag is tested first, so a short value cannot slip in after a longer one failed and leave
  // a gap in the output.
  if (w->overflow || w->capacity - w->position < size) {
    w->overflow = 1;
    return false;
  }
  return true;
}

void writeBytes(const void* data, i64 length, ByteWriter* w) { copyBytes((const u8*)data, length, w); }

void writeCString(const char* text, ByteWriter* w) {
  if (w->overflow || !text) return;
  copyBytes((const u8*)text, (i64)strlen(text), w);
}

void writeString(String text, ByteWriter* w) { copyBytes(text.text, text.length, w); }
void writeStringRef(const String* text, ByteWriter* w) { copyBytes(text->text, text->length, w); }

void writeByte(u8 value, ByteWriter* w) {
  if (!reserveWhole(1, w)) return;
  if (w->buffer) w->buffer[w->position] = value;
  w->position += 1;
}

void writeCodePoint(i32 c, ByteWriter* w) {
  // A negative value writes nothing and does not count as overflow.
  if (c < 0 || w->overflow) return;
  u8 bytes[6];
  i64 n;
  if (c < 0x80) {
    bytes[0] = (u8)c;
    n = 1;
  } else if (c < 0x800) {
    bytes[0] = (u8)(0xC0 | (c >> 6));
    n = 2;
  } else if (c < 0x10000) {
    bytes[0] = (u8)(0xE0 | (c >> 12));
    n = 3;
  } else if (c < 0x200000) {
    bytes[0] = (u8)(0xF0 | ((c >> 18) & 7));
    n = 4;
  } else if (c < 0x4000000) {
    bytes[0] = (u8)(0xF8 | ((c >> 24) & 3));
    n = 5;
  } else {
    bytes[0] = (u8)(0xFC | ((c >> 30) & 1));
    n = 6;
  }
  // Each continuation byte carries six bits, highest first: 0x20AC has n = 3 and becomes E2 82 AC.
  for (i64 i = 1; i < n; ++i) bytes[i] = (u8)(0x80 | ((c >> (6 * (n - 1 - i))) & 0x3F));
  if (!reserveWhole(n, w)) return;
  if (w->buffer) memcpy(w->buffer + w->position, bytes, (size_t)n);
  w->position += n;
}

void writeUtf8Text(const u8* data, i64 length, ByteWriter* w) {
  if (!data) return;  // a counting writer as source has no text to copy
  i64 cursor = 0;
  while (!w->overflow) {
    i32 c = decodeNextCodePoint(data, length, &cursor);
    if (c == CodePointEnd || c == CodePointCutOff) break;
    // Other negative results are skipped without output and decoding goes on from the cursor.
    if (c >= 0) writeCodePoint(c, w);
  }
}

static const char HexDigits[] = "0123456789ABCDEF";

void writeHexDigits(u64 value, i64 digits, ByteWriter* w) {
  for (i64 i = digits - 1; i >= 0; --i) {
    // Shifting a u64 by 64 or more is undefined, so digits beyond the sixteenth are written as 0.
    // Too few digits drop the high part: 0x12F in two digits gives 2F.
    u64 nibble = i < 16 ? (value >> (4 * i)) & 15 : 0;
    writeByte((u8)HexDigits[nibble], w);
  }
}

void writeHexBytes(const u8* data, i64 length, ByteWriter* w) {
  for (i64 i = 0; i < length; ++i) {
    writeByte((u8)HexDigits[data[i] >> 4], w);
    writeByte((u8)HexDigits[data[i] & 15], w);
  }
}

static void writeFixed(u64 value, i64 size, bool bigEndian, ByteWriter* w) {
  if (!reserveWhole(size, w)) return;
  if (w->buffer) {
    for (i64 i = 0; i < size; ++i) {
      // 0x1234 in two bytes uses shifts 8 then 0 for big-endian, giving 12 34, and 0 then 8 for
      // little-endian, giving 34 12.
      i64 shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
      w->buffer[w->position + i] = (u8)(value >> shift);
    }
  }
  w->position += size;
}

void writeU16Be(u16 v, ByteWriter* w) { writeFixed(v, 2, true, w); }
void writeU16Le(u16 v, ByteWriter* w) { writeFixed(v, 2, false, w); }
void writeU32Be(u32 v, ByteWriter* w) { writeFixed(v, 4, true, w); }
void writeU32Le(u32 v, ByteWriter* w) { writeFixed(v, 4, false, w); }
void writeU64Be(u64 v, ByteWriter* w) { writeFixed(v, 8, true, w); }
void writeU64Le(u64 v, ByteWriter* w) { writeFixed(v, 8, false, w); }
void writeI32Le(i32 v, ByteWriter* w) { writeFixed((u32)v, 4, false, w); }
void writeI64Le(i64 v, ByteWriter* w) { writeFixed((u64)v, 8, false, w); }
void writeF32Le(f32 v, ByteWriter* w) {
  u32 bits;
  memcpy(&bits, &v, 4);
  writeFixed(bits, 4, false, w);
}

// Spaces up to the column, leaving room for `textLength` bytes of text.
static void writeFill(i64 column, i64 textLength, ByteWriter* w) {
  if (w->overflow) return;
  // The column is measured from the start of the writer, not of a line. At position 4, column 10
  // and 3 bytes of text need 3 spaces; text too long for the column gets none and runs past it.
  i64 fill = column - w->position - textLength;
  if (fill < 1) return;
  if (!w->buffer) {
    // Counting must end in the same state as the writing loop below: position at capacity and
    // overflow set when the spaces do not fit.
    if (fill > w->capacity - w->position) {
      w->position = w->capacity;
      w->overflow = 1;
    } else {
      w->position += fill;
    }
    return;
  }
  for (i64 i = 0; i < fill && !w->overflow; ++i) {
    if (w->position >= w->capacity) {
      w->overflow = 1;
      break;
    }
    w->buffer[w->position++] = ' ';
  }
}

void writeCStringRightAligned(const char* text, i64 column, ByteWriter* w) {
  writeFill(column, (i64)strlen(text), w);
  writeCString(text, w);
}

void writeDecimalRightAligned(i64 value, i64 column, ByteWriter* w) {
  // The number is first written to a counting writer, because its length, sign included, must be
  // known before the spaces go out.
  ByteWriter counter = makeCountingWriter();
  writeSignedDecimal(value, &counter);
  writeFill(column, counter.position, w);
  writeSignedDecimal(value, w);
}

void writeTextRightAligned(const ByteWriter* source, i64 column, ByteWriter* w) {
  // The width is in bytes, so a multi-byte character takes up more than one column.
  writeFill(column, source->position, w);
  writeUtf8Text(source->buffer, source->position, w);
}

static i64 lengthFieldWidth(u32 kind) {
  switch (kind) {
    case LengthFieldU8: return 1;
    case LengthFieldU16Be: case LengthFieldU16Le: return 2;
    case LengthFieldU24Be: case LengthFieldU24Le: return 3;
    case LengthFieldU32Be: case LengthFieldU32Le: return 4;
    default: return 0;
  }
}

LengthFieldMark reserveLengthField(u32 kind, ByteWriter* w) {
  i64 width = lengthFieldWidth(kind);
  u8 zeros[4] = {};
  // An unknown kind or a failed reservation yields a mark of kind LengthFieldNone, whose width of
  // 0 makes the later patch do nothing.
  if (width == 0 || !reserveWhole(width, w)) return LengthFieldMark{w, w->position, LengthFieldNone};
  if (w->buffer) memcpy(w->buffer + w->position, zeros, (size_t)width);
  w->position += width;
  // The mark holds the position just after the field, where the payload starts; patching steps
  // back by the width to reach the field.
  return LengthFieldMark{w, w->position, kind};
}

void patchLengthField(LengthFieldMark* mark, u64 value) {
  ByteWriter* w = mark->writer;
  i64 width = lengthFieldWidth(mark->kind);
  if (width == 0 || !w) return;
  // After an overflow the payload is incomplete, so the field keeps its zeros.
  if (mark->position > w->capacity || w->overflow) {
    w->overflow = 1;
    return;
  }
  if (!w->buffer) return;
  bool bigEndian = mark->kind == LengthFieldU16Be || mark->kind == LengthFieldU24Be ||
                   mark->kind == LengthFieldU32Be || mark->kind == LengthFieldU8;
  u8* field = w->buffer + mark->position - width;
  for (i64 i = 0; i < width; ++i) {
    i64 shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
    // Only the low bytes that fit the field are kept: 300 in a one-byte field is stored as 44.
    field[i] = (u8)(value >> shift);
  }
}
