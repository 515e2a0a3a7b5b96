// Any bytes as an HTTP response arriving in records of any sizes: the status
// line, interim (1xx) answers, header fields, Content-Length checks and
// chunked framing are read without leaving the record, each call's body lies
// inside its record, every failure names its cause, and nothing loops.
#include <cstdlib>
#include <cstring>

#include "Network/HttpResponse.h"

static DownloadConnection connection;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the body limit and the record sizes.
  u32 seed = (u32)data[0] << 8 | data[1];
  data += 2;
  size -= 2;
  memset(&connection, 0, sizeof connection);
  clearHttpResponse(&connection);
  connection.maximumSize = 1 + (seed & 0xFF) * 97;
  size_t at = 0;
  i64 delivered = 0;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 700;
    if (n > size - at) n = size - at;
    // Each record in a buffer of its own size, as the TLS plaintext, so an
    // overrun shows.
    u8* record = (u8*)malloc(n);
    memcpy(record, data + at, n);
    HttpsGetResult result = {};
    String endText = emptyString();
    readHttpResponse(&connection, record, (i64)n, (i64)n, &result, &endText);
    if (result.body.position < 0 || result.body.buffer + result.body.position > record + n) abort();
    if (result.body.position > 0 && result.body.buffer < record) abort();
    if (connection.chunkLeft < 0 || connection.bodyReceived < 0) abort();
    if (connection.chunkLeft > connection.maximumSize + 2) abort();
    if (endText.length > StringCapacity) abort();
    if (connection.headerWriter.position < 0 || connection.headerWriter.position > HttpHeaderBufferCapacity) abort();
    if (connection.lineWriter.position < 0 || connection.lineWriter.position > HttpChunkLineCapacity) abort();
    // An interim answer is never taken for the response.
    if (connection.headerComplete && connection.statusCode >= 100 && connection.statusCode <= 199 &&
        connection.statusCode != 101)
      abort();
    // A framing failure always says why, and fails the call.
    if (connection.failure > HttpFailureConnect) abort();
    if (connection.failure != HttpFailureNone && (connection.failureText.length == 0 || !result.failed)) abort();
    if (result.failed && result.complete) abort();
    delivered += result.body.position;
    // A body of announced length never gives more than that.
    if (connection.headerComplete && !connection.chunked && connection.hasContentLength &&
        delivered > connection.contentLength)
      abort();
    free(record);
    at += n;
    if (result.failed || result.complete) break;
  }
  HttpsGetResult closing = {};
  closeHttpResponse(&connection, seed & 1, &closing);
  return 0;
}
