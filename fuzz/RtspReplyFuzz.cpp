// The RTSP reply reader over a TCP stream cut at random, and every reply it
// gives read in each client state: the buffer stays in bounds, the values
// taken stay in their Strings, and the requests built from them stay one
// line each.
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "Cameras/RtspClient.h"

static void checkRequestLines(const RtspClient* c) {
  u8 out[RtspRequestCapacity];
  for (u32 kind = RtspDescribe; kind <= RtspTeardown; ++kind) {
    ByteWriter w = makeByteWriter(out, sizeof out);
    writeRtspRequest(c, kind, 1, 2, &w);
    if (w.overflow) abort();
    // The request line holds no line break before its " RTSP/1.0".
    const u8* end = (const u8*)memchr(out, '\n', (size_t)w.position);
    if (!end || end - out < 10 || memcmp(end - 10, " RTSP/1.0\r", 10) != 0) abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2 || size > 100000) return 0;
  static std::unique_ptr<RtspClient> client = std::make_unique<RtspClient>();
  memset((void*)client.get(), 0, sizeof *client);
  client->url = makeString("rtsp://127.0.0.1:8554/test");
  u32 state = data[0] % 9;
  u32 cutSeed = data[1];
  size_t at = 2;
  while (at < size) {
    size_t piece = 1 + (cutSeed * 7919 + at) % 1500;
    if (piece > size - at) piece = size - at;
    appendRtspStreamBytes(&client->replies, data + at, (i64)piece);
    at += piece;
    for (;;) {
      Span reply = takeRtspReply(&client->replies);
      if (!reply.data) break;
      if (reply.length > client->replies.length || reply.data != client->replies.data) abort();
      client->state = state;
      handleRtspReply(client.get(), reply.data, reply.length, 1);
      checkRequestLines(client.get());
    }
    if (client->replies.length < 0 || client->replies.length > RtspReplyCapacity) abort();
  }
  // The whole input as one datagram reply too.
  client->state = state;
  handleRtspReply(client.get(), data + 2, (i64)size - 2, 2);
  checkRequestLines(client.get());
  return 0;
}
