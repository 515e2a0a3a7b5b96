/*
 * Claims slots of the download table for new requests and gives them back. A start takes the
 * lowest free slot, writes the request line, headers and small body into the slot's own
 * requestText, then checks URL and headers; a fault becomes the slot's status and statusText,
 * never a null result. startHttpGet only assembles a header block and passes it to
 * startHttpRequest. The used bits are the shared state, set last in a start and cleared last in a
 * release; nothing here locks them, so calls on one table must not overlap.
 */
#include "Network/DownloadTable.h"

#include <string.h>

#include "Foundation/Formatter.h"
#include "Foundation/Utf8.h"
#include "OsLayer/PageAllocation.h"

const char* const HttpUserAgent = "Sorvane Flight";

// Bytes from 0x80 up pass this test, so raw UTF-8 in a host or path is not refused here.
static bool isUrlByteSendable(u8 c) { return c > 0x20 && c != 0x7F; }

// A byte that would end or split the request line or the Host line: the URL
// comes from files and settings, so it must not be able to add header lines.
static bool holdsUnsendableByte(const u8* text, i64 length) {
  for (i64 i = 0; i < length; i++) {
    if (!isUrlByteSendable(text[i])) return true;
  }
  return false;
}

// Header lines must each end in CR LF and hold no other control bytes (tabs
// are allowed in values); anything else would cut the header short or let
// one line pass as several.
static bool headerLinesWellFormed(const u8* text, i64 length) {
  for (i64 i = 0; i < length; i++) {
    u8 c = text[i];
    // A CR counts only with its LF, and the pair is stepped over together; a lone LF falls to the
    // control-byte test below and fails.
    if (c == '\r') {
      if (i + 1 >= length || text[i + 1] != '\n') return false;
      i++;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return false;
    }
  }
  // No headers at all is fine. "A: b" without its CR LF fails: the CR LF meant as the closing
  // blank line would merely end that line, and the header would stay open.
  return length == 0 || (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n');
}

static bool equalsCString(const String& s, const char* text) { return stringEqualsCString(s, text); }

// Method, path, headers and requestBody are copied into the slot. sendBuffer is kept by pointer,
// so it must outlive the request; with releaseSendBuffer set it must be a page allocation, and the
// slot takes it over.
DownloadSlot* startHttpRequest(const char* method, const ByteWriter* url, const u8* headers, i64 headerLength,
                               u8* sendBuffer, i64 sendBufferSize, const u8* requestBody, i64 requestBodySize,
                               u32 releaseSendBuffer, i64 maximumSize, DownloadTable* table) {
  i32 index = -1;
  for (i32 i = 0; i < DownloadSlotCount; i++) {
    if (!(table->used & (1ull << i))) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    // Callers that find the table full share this one slot, so its fields are reset each time. A
    // send buffer that was handed over is freed at once, because releaseDownloadSlot ignores this
    // slot.
    DownloadSlot* failure = &table->sharedFailure;
    failure->stored = 0;
    failure->size = 0;
    failure->capacity = 0;
    failure->lastModified = emptyString();
    failure->body = nullptr;
    failure->url = ParsedUrl{};
    failure->status = DownloadTableFull;
    failure->statusText = stringFromCString("Too many open files. Report this bug to Sorvane.");
    if (releaseSendBuffer && sendBuffer) freePages(sendBuffer);
    return failure;
  }

  DownloadSlot* slot = &table->slots[index];
  // Zeroing also sets the status to DownloadQueued, which the checks below read as "no fault found
  // yet".
  memset(slot, 0, sizeof *slot);
  slot->sendBuffer = sendBuffer;
  slot->sendBufferSize = sendBuffer ? sendBufferSize : 0;
  slot->releaseSendBuffer = releaseSendBuffer;
  slot->url = parseUrl(url, 443);

  ByteWriter w = makeByteWriter(slot->requestText, HttpRequestTextCapacity);
  writeCString(method, &w);
  writeByte(' ', &w);
  // The path's place is remembered so that slot->url can point at this copy rather than at the
  // caller's URL buffer.
  i64 pathAt = w.position;
  if (slot->url.path.position > 0) writeBytes(slot->url.path.buffer, slot->url.path.position, &w);
  else writeByte('/', &w);
  i64 pathLength = w.position - pathAt;
  writeCString(" HTTP/1.1\r\nHost: ", &w);
  writeString(slot->url.host, &w);
  writeCString("\r\n", &w);
  if (headers && headerLength > 0) writeBytes(headers, headerLength, &w);
  writeCString("\r\n", &w);
  // Counts everything up to and including the blank line: for host a.b, path / and no extra
  // headers, "GET" gives 16 + 11 + 2 = 29 bytes.
  slot->headerLength = w.position;
  // This body shares the 2000 bytes of requestText with the header; larger bodies go through
  // sendBuffer, which is not copied.
  if (requestBody && requestBodySize > 0) {
    slot->requestBody = slot->requestText + w.position;
    writeBytes(requestBody, requestBodySize, &w);
    slot->requestBodySize = requestBodySize;
  }
  slot->request = slot->requestText;
  if (!w.overflow) {
    slot->url.path.buffer = slot->requestText + pathAt;
    slot->url.path.position = pathLength;
    slot->url.path.capacity = pathLength;
  } else {
    // The copied path may be cut short, so the slot keeps an empty one.
    slot->url.path = ByteWriter{};
  }
  slot->maximumSize = maximumSize;

  const u8* urlText = url->buffer;
  i64 urlLength = url->position;
  // Overflow is tested first, and the later checks run only while the status is still queued, so
  // the first fault found keeps its text.
  if (w.overflow) {
    slot->status = DownloadBadRequest;
    formatInt(&slot->statusText, "The http header is more than @ bytes long", HttpRequestTextCapacity);
  } else if (slot->url.scheme.length == 0) {
    slot->status = DownloadBadRequest;
    formatStr(&slot->statusText, "Failed to parse the scheme of @", stringFromUrlForLog(urlText, urlLength));
  } else if (equalsCString(slot->url.scheme, "http") || equalsCString(slot->url.scheme, "https")) {
    if (slot->url.host.length == 0) {
      slot->status = DownloadBadRequest;
      formatStr(&slot->statusText, "Failed to parse the domain of @", stringFromUrlForLog(urlText, urlLength));
    }
  } else {
    slot->status = DownloadBadRequest;
    formatStr(&slot->statusText, "Scheme @ isn't http or https",
              stringFromUrlForLog(slot->url.scheme.text, slot->url.scheme.length));
  }
  if (slot->status == DownloadQueued &&
      (holdsUnsendableByte(slot->url.host.text, slot->url.host.length) || slot->url.host.truncated ||
       holdsUnsendableByte(slot->url.path.buffer, slot->url.path.position))) {
    slot->status = DownloadBadRequest;
    formatStr(&slot->statusText, "The URL @ holds a blank or a control character",
              stringFromUrlForLog(urlText, urlLength));
  }
  if (slot->status == DownloadQueued && !headerLinesWellFormed(headers, headers ? headerLength : 0)) {
    slot->status = DownloadBadRequest;
    slot->statusText = stringFromCString("The http header holds a line that does not end in CR LF");
  }
  // The pointer is nulled after the free, or releaseDownloadSlot would free the buffer a second
  // time.
  if (slot->status != DownloadQueued && releaseSendBuffer && sendBuffer) {
    freePages(sendBuffer);
    slot->sendBuffer = nullptr;
  }
  // A refused request occupies its slot too, so the requester must release it like any other. The
  // 64-bit one is needed because index goes up to 63.
  table->used |= 1ull << index;
  return slot;
}

DownloadSlot* startHttpGet(const ByteWriter* url, const ByteWriter* extraHeaders, i64 maximumSize,
                           DownloadTable* table) {
  // A stack buffer is enough, since startHttpRequest copies the headers before it returns.
  u8 buffer[HttpRequestTextCapacity];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  static const char userAgentName[] = "User-Agent:";
  const i64 nameLength = (i64)sizeof userAgentName - 1;
  // Matches only at the very start of extraHeaders and in this exact letter case.
  bool ownUserAgent = extraHeaders && extraHeaders->position >= nameLength &&
                      memcmp(extraHeaders->buffer, userAgentName, (size_t)nameLength) == 0;
  if (!ownUserAgent) {
    writeCString("User-Agent: ", &w);
    writeCString(HttpUserAgent, &w);
    writeCString("\r\n", &w);
  }
  if (extraHeaders) {
    i64 cursor = 0;
    for (;;) {
      i32 c = decodeNextCodePoint(extraHeaders->buffer, extraHeaders->position, &cursor);
      // Malformed bytes are dropped and the copy goes on; any other negative value ends it.
      if (c == CodePointMalformed) continue;
      if (c < 0) break;
      i64 before = w.position;
      writeCodePoint(c, &w);
      // Steps back so that no half code point remains. The cut text is not sent: it is within a
      // few bytes of 2000, and the request line and Host line added later push requestText into
      // overflow, which gives DownloadBadRequest.
      if (w.overflow) {
        w.position = before;
        break;
      }
    }
  }
  return startHttpRequest("GET", url, buffer, w.position, nullptr, 0, nullptr, 0, 0, maximumSize, table);
}

// Each three bytes form a 24-bit group, written as four 6-bit digits: "a:b" is 0x613A62, digits
// 24, 19, 41, 34, so "YTpi". Missing bytes count as zero and their digits become '=': "a" alone
// gives "YQ==".
static void writeBase64(const u8* data, i64 length, ByteWriter* w) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (i64 i = 0; i < length; i += 3) {
    u32 a = data[i];
    u32 b = i + 1 < length ? data[i + 1] : 0;
    u32 c = i + 2 < length ? data[i + 2] : 0;
    u32 group = a << 16 | b << 8 | c;
    writeByte((u8)alphabet[group >> 18 & 63], w);
    writeByte((u8)alphabet[group >> 12 & 63], w);
    writeByte(i + 1 < length ? (u8)alphabet[group >> 6 & 63] : (u8)'=', w);
    writeByte(i + 2 < length ? (u8)alphabet[group & 63] : (u8)'=', w);
  }
}

void writeBasicAuthorizationHeader(String user, String password, ByteWriter* w) {
  writeCString("Authorization: Basic ", w);
  String credentials;
  formatStrStr(&credentials, "@:@", user, password);
  writeBase64(credentials.text, credentials.length, w);
  writeCString("\r\n", w);
  // The credentials must not linger on the stack.
  volatile u8* wipe = credentials.text;
  // Clears the whole array, not just the used length; volatile keeps the compiler from dropping
  // writes to a variable that is about to go away.
  for (i32 i = 0; i < (i32)sizeof credentials.text; i++) wipe[i] = 0;
}

// Compares exact bytes, path lengths first. An empty path skips memcmp, as its buffer may be null.
i32 isSameUrl(const ParsedUrl* a, const ParsedUrl* b) {
  if (a->path.position != b->path.position) return 0;
  if (a->path.position > 0 && memcmp(a->path.buffer, b->path.buffer, (size_t)a->path.position) != 0) return 0;
  return stringsEqual(a->host, b->host) && stringsEqual(a->scheme, b->scheme) && a->port == b->port;
}

void releaseDownloadSlot(DownloadSlot* slot, DownloadTable* table) {
  if (!slot || slot == &table->sharedFailure) return;
  i64 index = slot - table->slots;
  if (index < 0 || index >= DownloadSlotCount) return;
  // A slot given up while its body was arriving still holds a partial body
  // and possibly its send buffer; a failed one holds neither.
  if (slot->body) {
    freePages(slot->body);
    slot->body = nullptr;
  }
  if (slot->releaseSendBuffer && slot->sendBuffer) {
    freePages(slot->sendBuffer);
    slot->sendBuffer = nullptr;
  }
  // Cleared last: once the bit is off, the next start may zero the slot, and a pointer still held
  // there would be lost.
  table->used &= ~(1ull << index);
}
