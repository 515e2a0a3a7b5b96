#include "Network/HttpResponse.h"

#include <stdint.h>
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
  c->lengthFault = 0;
  c->otherContentLength = 0;
  c->failure = HttpFailureNone;
  c->failureText = emptyString();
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

// A plain decimal number that fits, or -1: a sign, a blank inside, a letter
// or too many digits make the body's end unknowable, and guessing it would
// store a cut or padded file as whole.
static i64 parseContentLength(const u8* text, i64 start, i64 end) {
  if (start >= end) return -1;
  i64 value = 0;
  for (i64 i = start; i < end; i++) {
    if (text[i] < '0' || text[i] > '9') return -1;
    i64 digit = text[i] - '0';
    if (value > (INT64_MAX - digit) / 10) return -1;
    value = value * 10 + digit;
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
  c->lengthFault = 0;
  c->otherContentLength = 0;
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
      // The same value twice is harmless; two values leave the body's end
      // unknown.
      i64 value = parseContentLength(text, valueStart, valueEnd);
      if (value < 0) {
        c->lengthFault = 1;
      } else if (c->hasContentLength && value != c->contentLength) {
        if (!c->lengthFault) c->lengthFault = 2;
        c->otherContentLength = value;
      } else {
        c->contentLength = value;
        c->hasContentLength = 1;
      }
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

static void failResponse(DownloadConnection* c, HttpsGetResult* result, String* endText, u32 failure,
                         String text) {
  result->failed = 1;
  c->chunkLeft = 0;
  c->keepAlive = 0;
  c->failure = failure;
  c->failureText = text;
  *endText = text;
}

static void failChunkLength(DownloadConnection* c, HttpsGetResult* result, String* endText) {
  failResponse(c, result, endText, HttpFailureChunkFraming, stringFromCString("Error reading chunk length"));
}

// A chunk-size line without its LF: hex digits, then either nothing or an
// extension (blanks, ";" and the rest), then CR. -1 for anything else, and
// for sizes past 15 significant digits, which would wrap.
static i64 readChunkSize(const u8* line, i64 length) {
  if (length < 2 || line[length - 1] != '\r') return -1;
  length--;
  i64 at = 0;
  i64 size = 0;
  i64 significant = 0;
  for (; at < length; at++) {
    i32 digit = hexDigitValue(line[at]);
    if (digit < 0) break;
    if (size > 0 || digit > 0) significant++;
    if (significant > 15) return -1;
    size = size * 16 + digit;
  }
  if (at == 0) return -1;
  i64 rest = at;
  while (rest < length && isBlank(line[rest])) rest++;
  if (rest < length && line[rest] != ';') return -1;
  if (rest == length && rest != at) return -1;  // blanks but no extension
  for (i64 i = rest; i < length; i++) {
    if (line[i] == '\r') return -1;
  }
  return size;
}

// After the last chunk only trailer lines and an empty line may follow; any
// other bytes, or an end not yet seen, leave the connection's next response
// without a clean start.
static bool endsCleanlyAfterLastChunk(const u8* data, i64 from, i64 length) {
  i64 n = length - from;
  if (n == 2) return data[from] == '\r' && data[from + 1] == '\n';
  return n >= 4 && memcmp(data + length - 4, "\r\n\r\n", 4) == 0;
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
      i64 size = readChunkSize(c->chunkLine, line->position - 1);
      if (size < 0) {
        failChunkLength(c, result, endText);
        return w;
      }
      if (size == 0) {
        result->complete = 1;
        c->chunkLeft = 0;
        if (!endsCleanlyAfterLastChunk(data, r, length)) c->keepAlive = 0;
        return w;
      }
      if (size > c->maximumSize) {
        String text;
        formatIntInt(&text, "Chunk of @ bytes is larger than the @ bytes allowed", size, c->maximumSize);
        failResponse(c, result, endText, HttpFailureChunkTooLarge, text);
        c->oversizeChunk = size;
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
      // The data's own end: anything but CR LF means the size was wrong, and
      // the bytes taken as data were not the file's.
      if (data[r] != (c->chunkLeft == 2 ? '\r' : '\n')) {
        failResponse(c, result, endText, HttpFailureChunkFraming,
                     stringFromCString("Chunk data isn't followed by CR LF"));
        return w;
      }
      r++;
      c->chunkLeft--;
    }
  }
  return w;
}

// A 1xx answer (100 Continue, 103 Early Hints) comes before the final
// response; 101 would switch protocols, which no request here asks for.
static bool isInterimStatus(i64 code) { return code >= 100 && code <= 199 && code != 101; }

void readHttpResponse(DownloadConnection* c, u8* data, i64 length, i64 capacity, HttpsGetResult* result,
                      String* endText) {
  i64 bodyStart = 0;
  if (!c->headerComplete) {
    // Header buffer offset o holds data[o - before]; interim responses taken
    // off its front move that mapping with them.
    i64 before = c->headerWriter.position;
    i64 taken = 0;
    i64 end = 0;
    for (;;) {
      i64 room = c->headerWriter.capacity - c->headerWriter.position;
      i64 take = length - taken < room ? length - taken : room;
      writeBytes(data + taken, take, &c->headerWriter);
      taken += take;
      if (taken < length) c->headerWriter.overflow = 1;
      if (c->headerWriter.position < 17) return;
      if (!parseHttpResponseHeader(c, &end)) return;
      if (!isInterimStatus(c->statusCode)) break;
      i64 rest = c->headerWriter.position - end;
      memmove(c->headerBuffer, c->headerBuffer + end, (size_t)rest);
      c->headerWriter.position = rest;
      c->headerWriter.overflow = 0;
      before -= end;
    }
    c->headerComplete = 1;
    bodyStart = end - before;
    if (bodyStart < 0) bodyStart = 0;
    if (bodyStart > length) bodyStart = length;
  }
  if (c->statusCode != 200) {
    result->failed = 1;
    c->keepAlive = 0;
    formatInt(endText, "Received HTTP Code: @", c->statusCode);
    return;
  }
  if (c->failure != HttpFailureNone) return;  // already reported
  if (c->lengthFault && !c->chunked) {
    String text;
    if (c->lengthFault == 2)
      formatIntInt(&text, "The server sent two different Content-Length values: @ and @", c->contentLength,
                   c->otherContentLength);
    else
      text = stringFromCString("The server sent a Content-Length that isn't a plain decimal number");
    failResponse(c, result, endText, HttpFailureContentLength, text);
    return;
  }
  u8* body = data + bodyStart;
  i64 n = length - bodyStart;
  if (c->chunked) {
    i64 w = decodeChunks(c, data, bodyStart, length, result, endText);
    n = w - bodyStart;
  } else if (c->hasContentLength) {
    // Bytes past the announced length belong to no response we asked for.
    i64 left = c->contentLength - c->bodyReceived;
    if (n > left) {
      n = left;
      c->keepAlive = 0;
    }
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
