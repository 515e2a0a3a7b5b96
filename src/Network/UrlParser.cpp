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
