#include "Network/HttpResponse.h"

#include <string.h>

#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"

void clearHttpResponse(DownloadConnection* c) {
  c->ended = 0;
  c->bodyReceived = 0;
  c->headerComplete = 0;
  c->statusCode = 0;
  c->reason = emptyString();
  c->contentLength = 0;
  c->chunked = 0;
  c->lastModified = emptyString();
  c->chunkLeft = 0;
  c->hasContentLength = 0;
  c->keepAlive = 0;
  c->oversizeChunk = 0;
  c->lineWriter = makeByteWriter(c->chunkLine, HttpChunkLineCapacity);
  c->headerWriter = makeByteWriter(c->headerBuffer, HttpHeaderBufferCapacity);
}

static bool isBlank(u8 c) { return c == ' ' || c == '\t'; }

// The value without the blanks and tabs around it.
static void trimBlanks(const u8* text, i64* start, i64* end) {
  while (*start < *end && isBlank(text[*start])) ++*start;
  while (*end > *start && isBlank(text[*end - 1])) --*end;
}

// 1 when the comma-separated list holds the token, ASCII case ignored.
static bool listHoldsToken(const u8* text, i64 start, i64 end, const char* token) {
  i64 at = start;
  while (at <= end) {
    i64 next = at;
    while (next < end && text[next] != ',') next++;
    i64 a = at, b = next;
    trimBlanks(text, &a, &b);
    if (equalsIgnoringCase(token, text + a, b - a)) return true;
    at = next + 1;
  }
  return false;
}

// Only digits: anything else is no length at all, and such a body must then
// run to a clean end of the connection.
static i64 parseContentLength(const u8* text, i64 start, i64 end) {
  if (start >= end || end - start > 18) return -1;
  i64 value = 0;
  for (i64 i = start; i < end; i++) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

i32 parseHttpResponseHeader(DownloadConnection* c, i64* bodyStart) {
  const u8* text = c->headerBuffer;
  i64 length = c->headerWriter.position;
  i64 at = 0;
  while (at < length && text[at] != ' ') at++;
  i64 versionEnd = at;
  at++;
  c->statusCode = parseInteger(text, &at, length, 0);
  at++;
  i64 reasonStart = at;
  while (at < length && text[at] != '\r') at++;
  if (at >= length) return 0;
  c->reason = stringFromBytes(text + reasonStart, at - reasonStart);
  at += 2;
  c->contentLength = 0;
  c->hasContentLength = 0;
  c->chunked = 0;
  c->lastModified = emptyString();
  c->keepAlive = !equalsIgnoringCase("HTTP/1.0", text, versionEnd);

  while (at < length && text[at] != '\r') {
    i64 nameStart = at;
    while (at < length && text[at] != ':' && text[at] != '\r') at++;
    if (at >= length) return 0;
    if (text[at] == '\r') {  // a line without a colon names nothing
      at += 2;
      continue;
    }
    i64 nameEnd = at;
    at++;
    i64 valueStart = at;
    while (at < length && text[at] != '\r') at++;
    if (at >= length) return 0;
    i64 valueEnd = at;
    at += 2;
    trimBlanks(text, &valueStart, &valueEnd);
    const u8* name = text + nameStart;
    i64 nameLength = nameEnd - nameStart;
    if (equalsIgnoringCase("Content-Length", name, nameLength)) {
      c->contentLength = parseContentLength(text, valueStart, valueEnd);
      c->hasContentLength = c->contentLength >= 0;
      if (c->contentLength < 0) c->contentLength = 0;
    } else if (equalsIgnoringCase("Last-Modified", name, nameLength)) {
      c->lastModified = stringFromBytes(text + valueStart, valueEnd - valueStart);
    } else if (equalsIgnoringCase("Transfer-Encoding", name, nameLength)) {
      c->chunked = equalsIgnoringCase("chunked", text + valueStart, valueEnd - valueStart);
    } else if (equalsIgnoringCase("Connection", name, nameLength)) {
      if (listHoldsToken(text, valueStart, valueEnd, "close")) c->keepAlive = 0;
      else if (listHoldsToken(text, valueStart, valueEnd, "keep-alive")) c->keepAlive = 1;
    }
  }
  if (at + 2 > length) return 0;
  *bodyStart = at + 2;
  return 1;
}

static void failChunkLength(DownloadConnection* c, HttpsGetResult* result, String* endText) {
  result->failed = 1;
  c->chunkLeft = 0;
  *endText = stringFromCString("Error reading chunk length");
}

// RFC 9112 chunked coding, decoded in place from start: the data bytes move
// down over the size lines and CR LFs. Returns the end of the data bytes.
static i64 decodeChunks(DownloadConnection* c, u8* data, i64 start, i64 length, HttpsGetResult* result,
                        String* endText) {
  i64 r = start;
  i64 w = start;
  while (r < length) {
    if (c->chunkLeft == 0) {
      ByteWriter* line = &c->lineWriter;
      bool haveLine = false;
      while (r < length) {
        if (line->position == line->capacity) {
          failChunkLength(c, result, endText);
          return w;
        }
        u8 b = data[r++];
        writeByte(b, line);
        if (b == '\n') {
          haveLine = true;
          break;
        }
      }
      if (!haveLine) break;
      i64 lineLength = line->position - 1;
      if (lineLength > 0 && c->chunkLine[lineLength - 1] == '\r') lineLength--;
      i64 cursor = 0;
      i64 size = parseHex(c->chunkLine, &cursor, lineLength, -1);
      // Past 15 significant digits the size would wrap (to 0 or anything):
      // such a size is as unreadable as none.
      i64 significant = 0;
      for (i64 i = 0; i < cursor; i++) {
        if (significant > 0 || (c->chunkLine[i] != '0' && !isBlank(c->chunkLine[i]))) significant++;
      }
      if (significant > 15) size = -1;
      if (size < 0) {
        failChunkLength(c, result, endText);
        return w;
      }
      if (size == 0) {
        result->complete = 1;
        c->chunkLeft = 0;
        return w;
      }
      if (size > c->maximumSize) {
        result->failed = 1;
        c->oversizeChunk = size;
        c->chunkLeft = 0;
        formatIntInt(endText, "Chunk of @ bytes is larger than the @ bytes allowed", size, c->maximumSize);
        return w;
      }
      c->chunkLeft = size + 2;
      line->position = 0;
    } else if (c->chunkLeft > 2) {
      i64 take = c->chunkLeft - 2;
      if (take > length - r) take = length - r;
      if (w != r) memmove(data + w, data + r, (size_t)take);
      w += take;
      r += take;
      c->chunkLeft -= take;
    } else {
      r++;
      c->chunkLeft--;
    }
  }
  return w;
}

void readHttpResponse(DownloadConnection* c, u8* data, i64 length, i64 capacity, HttpsGetResult* result,
                      String* endText) {
  i64 bodyStart = 0;
  if (!c->headerComplete) {
    i64 before = c->headerWriter.position;
    i64 room = c->headerWriter.capacity - before;
    writeBytes(data, length < room ? length : room, &c->headerWriter);
    if (length > room) c->headerWriter.overflow = 1;
    if (c->headerWriter.position < 17) return;
    i64 end = 0;
    if (!parseHttpResponseHeader(c, &end)) return;
    c->headerComplete = 1;
    bodyStart = end - before;
    if (bodyStart < 0) bodyStart = 0;
    if (bodyStart > length) bodyStart = length;
  }
  if (c->statusCode != 200) {
    result->failed = 1;
    formatInt(endText, "Received HTTP Code: @", c->statusCode);
    return;
  }
  u8* body = data + bodyStart;
  i64 n = length - bodyStart;
  if (c->chunked) {
    i64 w = decodeChunks(c, data, bodyStart, length, result, endText);
    n = w - bodyStart;
  } else if (c->hasContentLength) {
    if (c->bodyReceived + n >= c->contentLength) result->complete = 1;
  }
  c->bodyReceived += n;
  result->body = ByteWriter{n, capacity - bodyStart, 0, body};
}

void closeHttpResponse(DownloadConnection* c, u32 closeNotify, HttpsGetResult* result) {
  bool runsToClose = c->headerComplete && c->statusCode == 200 && !c->chunked && !c->hasContentLength;
  if (runsToClose && closeNotify && !result->failed) result->complete = 1;
  else result->failed = 1;
}
