#include "Network/HttpsGetOperation.h"

#include <string.h>

#include "Foundation/Profiler.h"

// Copies the request bytes from `queued` on into new blocks of the send
// queue. A block taken by an earlier call may already be on its way, so
// each call starts blocks of its own.
static void queueRequest(DownloadConnection* c) {
  ByteWriter* inHand = nullptr;
  i64 segmentStart = 0;
  for (i32 s = 0; s < 3; s++) {
    i64 segmentLength = c->segmentStarts[s] ? c->segmentLengths[s] : 0;
    while (c->queued < segmentStart + segmentLength) {
      if (!inHand || inHand->position >= TlsSendBlockCapacity) {
        inHand = takeTlsSendBlock(&c->sendQueue);
        if (!inHand) return;
      }
      i64 offset = c->queued - segmentStart;
      i64 take = segmentLength - offset;
      i64 room = TlsSendBlockCapacity - inHand->position;
      if (take > room) take = room;
      writeBytes(c->segmentStarts[s] + offset, take, inHand);
      c->queued += take;
    }
    segmentStart += segmentLength;
  }
}

HttpsGetResult* httpsGetOperation(HttpsGetResult* result, DownloadConnection* c, Socket* socket) {
  ProfilingScope profile("Https Get Operation");
  memset(result, 0, sizeof *result);
  if (!c->serverAddress || !c->host) return result;

  queueRequest(c);
  u32 wasEstablished = c->tls.state == 11;
  TlsResult tls;
  tlsClient(&tls, &c->tls, socket, c->serverAddress, c->host, &c->sendQueue);
  if (tls.received) {
    c->lastProgressTime = networkClock();
    String endText = emptyString();
    readHttpResponse(c, tls.plaintext.buffer, tls.plaintext.position, tls.plaintext.capacity, result, &endText);
    if (endText.length) startTlsClient(&c->tls, endText, 2, 0);
  }
  if (tls.closed) {
    // A received close_notify leaves the session in state 3 with description 0.
    u32 closeNotify = c->tls.state == 3 && c->tls.alertDescription == 0;
    closeHttpResponse(c, closeNotify, result);
  } else if (wasEstablished && c->tls.state < 2 && !result->complete) {
    // The socket was reset under an established session: the TLS client
    // starts over quietly, but this request is lost.
    startTlsClient(&c->tls, stringFromCString("The server closed the connection"), 2, 0);
    result->failed = 1;
  }
  c->ended = result->failed || result->complete;
  return result;
}
