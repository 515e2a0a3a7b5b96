#include "Network/HttpsGetOperation.h"

#include <string.h>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Network/SocketService.h"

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

// A server may close a session it kept open between requests before it
// reads the next one; such a GET, with no byte of its answer seen, goes out
// once more on a new session.
static bool mayResend(const DownloadConnection* c) {
  return c->reusedSession && !c->resent && c->headerWriter.position == 0 && !c->headerComplete &&
         c->segmentStarts[0] && c->segmentLengths[0] >= 4 && memcmp(c->segmentStarts[0], "GET ", 4) == 0;
}

static void resendOnNewSession(DownloadConnection* c) {
  resetTlsClient(&c->tls);
  c->sendQueue.writeIndex = 0;
  c->sendQueue.readIndex = 0;
  c->sendQueue.count = 0;
  c->queued = 0;
  c->resent = 1;
  c->reusedSession = 0;
}

static void failConnection(DownloadConnection* c, HttpsGetResult* result, u32 failure, String text) {
  result->failed = 1;
  c->failure = failure;
  c->failureText = text;
  c->keepAlive = 0;
  endTlsSession(&c->tls, text, 2, 0);
}

HttpsGetResult* httpsGetOperation(HttpsGetResult* result, DownloadConnection* c, Socket* socket) {
  ProfilingScope profile("Https Get Operation");
  memset(result, 0, sizeof *result);
  if (!c->serverAddress || !c->host) return result;

  queueRequest(c);
  u32 stateBefore = c->tls.state;
  u32 closesBefore = socket->client.peerCloseCount;
  TlsResult tls;
  tlsClient(&tls, &c->tls, socket, c->serverAddress, c->host, &c->sendQueue);
  if (tls.received) {
    result->received = 1;
    c->lastProgressTime = programClock();
    String endText = emptyString();
    readHttpResponse(c, tls.plaintext.buffer, tls.plaintext.position, tls.plaintext.capacity, result, &endText);
    if (endText.length) endTlsSession(&c->tls, endText, 2, 0);
  }
  if (!result->failed && !result->complete) {
    bool serverClosed = socket->client.peerCloseCount != closesBefore;
    // A session in progress that the socket's end took down: the TLS client
    // starts over quietly, but this request is lost.
    bool sessionLost = stateBefore >= TlsStateClientHelloPending && c->tls.state < TlsStateFailed;
    if (tls.closed) {
      // A received close_notify leaves the session in state 3 with description 0.
      u32 closeNotify = c->tls.state == TlsStateClosed && c->tls.alertDescription == 0;
      if (closeNotify && mayResend(c))
        resendOnNewSession(c);
      else
        closeHttpResponse(c, closeNotify, result);
    } else if (serverClosed || sessionLost) {
      if (mayResend(c)) {
        resendOnNewSession(c);
      } else {
        // Without close_notify nothing says the response was whole, so even
        // a body without a length fails here.
        String text = serverClosed ? stringFromCString("The server closed the connection") : socket->candidateStatus;
        failConnection(c, result, HttpFailureConnectionLost, text);
      }
    } else if (!c->headerComplete && socket->mode == SocketModeTcpClient && socket->stage == SocketStageServe &&
               socket->client.lastConnectError != 0) {
      String text;
      formatStrStr(&text, "Error connecting socket to @: @", stringFromSocketAddress(socket->client.server.address),
                   socketErrorText(socket->client.lastConnectError));
      failConnection(c, result, HttpFailureConnect, text);
    }
  }
  c->ended = result->failed || result->complete;
  return result;
}
