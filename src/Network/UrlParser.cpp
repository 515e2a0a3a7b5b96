#include "Network/UrlParser.h"

#include <string.h>

#include "Foundation/Utf8.h"

// Code points up to the delimiter (consumed) or the end of the readable text.
static void readUntil(String* out, i32 delimiter, const u8* text, i64* cursor, i64 length) {
  ByteWriter w = beginStringWriter(out);
  for (;;) {
    i32 c = readCodePoint(text, cursor, length);
    if (c < 0 || c == delimiter) break;
    writeCodePoint(c, &w);
  }
  finishStringWriter(out, &w);
}

// Blanks, one sign and decimal digits, no overflow check (the port keeps the
// low 16 bits).
static i64 readInteger(const u8* text, i64* cursor, i64 length) {
  while (*cursor < length && (text[*cursor] == ' ' || text[*cursor] == '\t')) (*cursor)++;
  i64 sign = 1;
  if (*cursor < length && (text[*cursor] == '+' || text[*cursor] == '-')) {
    if (text[*cursor] == '-') sign = -1;
    (*cursor)++;
  }
  u64 value = 0;
  while (*cursor < length && text[*cursor] >= '0' && text[*cursor] <= '9') {
    value = value * 10 + (u64)(text[*cursor] - '0');
    (*cursor)++;
  }
  return (i64)value * sign;
}

ParsedUrl parseUrl(const ByteWriter* text, u16 defaultPort) {
  ParsedUrl url;
  memset(&url, 0, sizeof url);
  const u8* bytes = text->buffer;
  i64 length = text->position;
  i64 cursor = 0;
  readUntil(&url.scheme, ':', bytes, &cursor, length);
  if (readCodePoint(bytes, &cursor, length) != '/' || readCodePoint(bytes, &cursor, length) != '/') return url;

  ByteWriter host = beginStringWriter(&url.host);
  i32 c;
  for (;;) {
    c = readCodePoint(bytes, &cursor, length);
    if (c < 0 || c == '/' || c == ':') break;
    writeCodePoint(c, &host);
  }
  finishStringWriter(&url.host, &host);

  i64 pathStart = -1;
  if (c == ':') {
    url.port = (u16)readInteger(bytes, &cursor, length);
    if (readCodePoint(bytes, &cursor, length) == '/') pathStart = cursor - 1;
  } else {
    url.port = defaultPort;
    if (c == '/') pathStart = cursor - 1;
  }
  if (pathStart >= 0) {
    url.path.buffer = (u8*)bytes + pathStart;
    url.path.position = length - pathStart;
    url.path.capacity = url.path.position;
  }
  return url;
}
