/*
 * Builds, extends, splits and compares the 256-byte text values. Construction follows one path:
 * start from a zeroed string, open a writer over its bytes, let a write function fill it, then
 * store the writer's position and overflow flag back. Appending does the same from the string's
 * current end. Until that last step the text bytes may have changed while length and truncated
 * still hold their old values. The path and case functions decode or scan an existing value and
 * put their results through the same constructors.
 */
#include "Foundation/String.h"

#include <cstring>

#include "Foundation/DecimalText.h"
#include "Foundation/Utf8.h"

// The writer points straight into s->text, so s must outlive it and stay where it is until
// finishStringWriter runs. Passing the old truncated flag on lets an earlier overflow persist
// through later appends.
ByteWriter beginStringWriter(String* s) {
  return ByteWriter{s->length, StringCapacity, s->truncated, s->text};
}

void finishStringWriter(String* s, const ByteWriter* w) {
  // The narrowing relies on the position staying within StringCapacity, 253, which a u8 can hold.
  s->length = (u8)w->position;
  s->truncated = w->overflow;
}

String emptyString() {
  String s;
  // Zeroing the whole value gives cString its terminator: text has 254 bytes and the writer's
  // capacity is 253, so even a full string keeps a zero at the end.
  memset(&s, 0, sizeof s);
  return s;
}

String stringFromCString(const char* text) {
  String s = emptyString();
  if (!text) return s;
  ByteWriter w = beginStringWriter(&s);
  writeCString(text, &w);
  finishStringWriter(&s, &w);
  return s;
}

String makeString(const char* literal) { return stringFromCString(literal); }

String stringFromBytes(const void* data, i64 length) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeBytes(data, length, &w);
  finishStringWriter(&s, &w);
  return s;
}

String stringFromUtf8Bytes(const u8* data, i64 length) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeUtf8Text(data, length, &w);
  finishStringWriter(&s, &w);
  return s;
}

// Stops at the first NUL or at bound, whichever comes first; data[bound] itself is not read.
String stringFromUtf8(const u8* data, i64 bound) {
  i64 length = 0;
  while (length < bound && data[length] != 0) ++length;
  return stringFromUtf8Bytes(data, length);
}

String stringFromWriterText(const ByteWriter* w) { return stringFromUtf8Bytes(w->buffer, w->position); }

String stringFromCodePoint(i32 codePoint) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeCodePoint(codePoint, &w);
  finishStringWriter(&s, &w);
  return s;
}

String stringFromInteger(i64 value) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeSignedDecimal(value, &w);
  finishStringWriter(&s, &w);
  return s;
}

String stringFromFixedPoint(i64 value, i64 decimals) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeFixedPoint(value, decimals, &w);
  finishStringWriter(&s, &w);
  return s;
}

String stringFromTruncatedFixedPoint(f64 scaled, i64 decimals) {
  if (scaled != scaled) return makeString("NaN");
  // 2^63 is exact in a double; the conversion is defined only below it.
  if (scaled >= 9223372036854775808.0) return makeString("inf");
  // Strictly below, because -2^63 itself fits an i64. In range, the cast cuts toward zero: 1234.9
  // with 2 decimals is written from 1234, as 12.34.
  if (scaled < -9223372036854775808.0) return makeString("-inf");
  return stringFromFixedPoint((i64)scaled, decimals);
}

String stringFromDouble(f64 value, u32 decimals) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeDouble(value, 0, decimals, 0, &w);
  finishStringWriter(&s, &w);
  return s;
}

String stringFromDoubleTrimmed(f64 value, u32 decimals) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeDouble(value, 0, decimals, 1, &w);
  finishStringWriter(&s, &w);
  return s;
}

String stringFromHex(u64 value, i64 digits) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeHexDigits(value, digits, &w);
  finishStringWriter(&s, &w);
  return s;
}

String stringFromHexBytes(const u8* data, i64 length) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeHexBytes(data, length, &w);
  finishStringWriter(&s, &w);
  return s;
}

void appendCString(String* s, const char* text) {
  ByteWriter w = beginStringWriter(s);
  writeCString(text, &w);
  finishStringWriter(s, &w);
}

// text is a copy, so a string can be appended to itself.
void appendString(String* s, String text) {
  ByteWriter w = beginStringWriter(s);
  writeString(text, &w);
  finishStringWriter(s, &w);
}

static bool isPathSeparator(i32 c) { return c == '/' || c == '\\'; }

String getBaseName(String path) {
  i64 cursor = 0;
  i64 start = 0;
  while (true) {
    i32 c = decodeNextCodePoint(path.text, path.length, &cursor);
    if (c == CodePointEnd || c == CodePointCutOff) break;
    // The cursor already stands past the separator, so the last one found wins: "a/b\c.txt" gives
    // start 4 and "c.txt", and a path ending in a separator gives an empty name.
    if (isPathSeparator(c)) start = cursor;
  }
  return stringFromBytes(path.text + start, path.length - start);
}

// Cuts the first component off path and returns it: "maps/a/b" returns "maps" and leaves "a/b".
// Without a separator path stays whole and the result is empty; a leading separator also gives an
// empty result but is removed. Testing single bytes is enough, since UTF-8 multi-byte sequences
// contain no ASCII bytes.
String splitFirstPathComponent(String* path) {
  for (i64 k = 0; k < path->length; ++k) {
    if (isPathSeparator(path->text[k])) {
      String first = stringFromBytes(path->text, k);
      i64 rest = path->length - k - 1;
      // The ranges overlap, hence memmove; first was copied out before this overwrites it.
      memmove(path->text, path->text + k + 1, (size_t)rest);
      path->length = (u8)rest;
      return first;
    }
  }
  return emptyString();
}

static String mapAscii(String source, bool resourceName) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  i64 cursor = 0;
  while (true) {
    i32 c = decodeNextCodePoint(source.text, source.length, &cursor);
    if (c == CodePointEnd || c == CodePointCutOff) break;
    // Other negative results, such as a malformed sequence, are no characters and are left out of
    // the result.
    if (c < 0) continue;
    if (c >= 'a' && c <= 'z') c -= 32;
    else if (resourceName && c == ' ') c = '_';
    writeCodePoint(c, &w);
  }
  finishStringWriter(&s, &w);
  return s;
}

String toResourceName(String s) { return mapAscii(s, true); }
String toUpperAscii(String s) { return mapAscii(s, false); }

// Lengths are compared first, so memcmp reads only bytes both strings hold; the truncated flag
// plays no part.
bool stringsEqual(const String& a, const String& b) {
  return a.length == b.length && memcmp(a.text, b.text, a.length) == 0;
}

bool stringEqualsCString(const String& a, const char* text) {
  size_t n = strlen(text);
  return n == a.length && memcmp(a.text, text, n) == 0;
}
