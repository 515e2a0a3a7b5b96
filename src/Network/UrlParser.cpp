/*
 * Cuts a URL into scheme, host, port and path with one cursor that moves forward through the text,
 * and writes URLs in a shortened form for logs. Parsing reports no errors: fields it does not
 * reach keep the zeros they start with.
 */
#include "Network/UrlParser.h"

#include <string.h>

#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"

ParsedUrl parseUrl(const ByteWriter* text, u16 defaultPort) {
  ParsedUrl url;
  memset(&url, 0, sizeof url);
  const u8* bytes = text->buffer;
  i64 length = text->position;
  i64 cursor = 0;
  url.scheme = readStringUntil(':', bytes, &cursor, length);
  if (readCodePoint(bytes, &cursor, length) != '/' || readCodePoint(bytes, &cursor, length) != '/') return url;

  ByteWriter host = beginStringWriter(&url.host);
  // Outlives the loop: the character that ended the host decides below whether a port, a path or
  // nothing follows.
  i32 c;
  for (;;) {
    c = readCodePoint(bytes, &cursor, length);
    if (c < 0 || c == '/' || c == ':') break;
    writeCodePoint(c, &host);
  }
  finishStringWriter(&url.host, &host);

  i64 pathStart = -1;
  if (c == ':') {
    url.port = (u16)parseInteger(bytes, &cursor, length, 0);  // the low 16 bits
    // A slash is one byte in UTF-8, so cursor - 1 is its own offset and the path keeps its leading
    // slash.
    if (readCodePoint(bytes, &cursor, length) == '/') pathStart = cursor - 1;
  } else {
    url.port = defaultPort;
    if (c == '/') pathStart = cursor - 1;
  }
  if (pathStart >= 0) {
    // Shares the caller's buffer, which must outlive the result.
    url.path.buffer = (u8*)bytes + pathStart;
    url.path.position = length - pathStart;
    url.path.capacity = url.path.position;
  }
  return url;
}

void writeUrlForLog(const u8* text, i64 length, ByteWriter* w) {
  i64 i = 0;
  // Past "scheme://", a user and password end at the last "@" of the authority.
  for (i64 k = 0; k + 2 < length; k++) {
    if (text[k] == '/' || text[k] == '?' || text[k] == '#') break;
    if (text[k] == ':' && text[k + 1] == '/' && text[k + 2] == '/') {
      i64 authority = k + 3;
      i64 end = authority;
      while (end < length && text[end] != '/' && text[end] != '?' && text[end] != '#') end++;
      i64 at = -1;
      for (i64 j = authority; j < end; j++) {
        if (text[j] == '@') at = j;
      }
      writeBytes(text, authority, w);
      i = at >= 0 ? at + 1 : authority;
      break;
    }
  }
  for (; i < length; i++) {
    u8 c = text[i];
    if (c == '?' || c == '#') break;
    if (c < 0x20 || c == 0x7F) {
      writeByte('%', w);
      writeHexDigits(c, 2, w);
    } else {
      writeByte(c, w);
    }
  }
}

String stringFromUrlForLog(const u8* text, i64 length) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeUrlForLog(text, length, &w);
  finishStringWriter(&s, &w);
  return s;
}
