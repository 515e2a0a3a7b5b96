#include "Network/DownloadDriver.h"

#include <string.h>

#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Network/HttpsGetOperation.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"

static bool slotInUse(const DownloadTable* table, i32 index) { return (table->used >> index) & 1; }

static void finishSlot(DownloadSlot* slot, u32 status) {
  slot->status = status;
  slot->awaitingBody = AwaitedBodyNone;
  if (status != DownloadSucceeded && slot->body) {
    freePages(slot->body);
    slot->body = nullptr;
    slot->capacity = 0;
  }
}

// Step 1: each queued slot takes its server address from the lookup that
// holds its host; answers the host that still needs a lookup (the last such
// slot's), or an empty text.
static String assignAddresses(DownloadTable* table, DnsLookup* lookups) {
  String candidate = emptyString();
  for (i32 i = 0; i < DownloadSlotCount; i++) {
    DownloadSlot* slot = &table->slots[i];
    if (!slotInUse(table, i) || slot->status != DownloadQueued || slot->address.family != 0) continue;
    DnsLookup* lookup = nullptr;
    for (i32 l = 0; l < DnsLookupCount && !lookup; l++) {
      if (stringsEqual(lookups[l].host, slot->url.host)) lookup = &lookups[l];
    }
    if (!lookup) {
      candidate = slot->url.host;
    } else if (lookup->resolved.family != 0) {
      slot->address = lookup->resolved;
      slot->address.port = slot->url.port;
    } else if (lookup->noSuchName) {
      formatStr(&slot->statusText, "DNS server says there's no such name: @", slot->url.host);
      finishSlot(slot, DownloadNotFound);
    } else if (lookup->attempts > DownloadLookupAttempts) {
      slot->statusText = stringFromCString("No response from DNS servers (check your internet connection)");
      finishSlot(slot, DownloadNotFound);
    } else if (lookup->invalid) {
      // The DNS client never asks for a name it cannot encode.
      formatStrStr(&slot->statusText, "Can't look up @: @", slot->url.host, lookup->status);
      finishSlot(slot, DownloadNotFound);
    }
  }
  return candidate;
}

static bool lookupIsFree(const DnsLookup& lookup) {
  return lookup.host.length == 0 || lookup.resolved.family != 0 || lookup.noSuchName ||
         lookup.attempts > DownloadLookupAttempts || lookup.invalid;
}

// The job that reserves a large body's buffer and backs it from the front,
// a step at a time, until the whole of it or what the window thread still
// wants is backed.
static void prepareBodyJob(void* argument) {
  PreparedBody* prepared = (PreparedBody*)argument;
  i64 size = prepared->size;
  u8* buffer = size > 0 && size <= 0x7FFFFFFF ? (u8*)reservePages((i32)size) : nullptr;
  __atomic_store_n(&prepared->buffer, buffer, __ATOMIC_RELEASE);
  for (i64 at = 0; buffer && at < size && at < __atomic_load_n(&prepared->wanted, __ATOMIC_ACQUIRE);) {
    i64 step = size - at < DownloadBackingStepBytes ? size - at : DownloadBackingStepBytes;
    writePages(buffer + at, step);
    at += step;
    __atomic_store_n(&prepared->ready, at, __ATOMIC_RELEASE);
  }
  __atomic_store_n(&prepared->done, 1u, __ATOMIC_RELEASE);
}

// A request that may bring a large body has its buffer made ready by a job
// while the handshake and the request run, so the body need not wait for a
// worker to wake. Unless an earlier one is still on its way.
static void prepareLargestBody(DownloadConnection* c, const DownloadSlot* slot) {
  PreparedBody* prepared = &c->prepared;
  if (slot->maximumSize <= DownloadPreparedBodyBytes || prepared->asked) return;
  *prepared = PreparedBody{slot->maximumSize, 1, c->requestNumber, nullptr, 0, slot->maximumSize, 0};
  if (!pushNetworkJob(prepareBodyJob, prepared)) prepared->asked = 0;
}

// The job backs no further than wanted bytes; it never backs less than it
// was asked before.
static void lowerWantedBody(PreparedBody* prepared, i64 wanted) {
  if (wanted < __atomic_load_n(&prepared->wanted, __ATOMIC_ACQUIRE))
    __atomic_store_n(&prepared->wanted, wanted, __ATOMIC_RELEASE);
}

// Only a session that is still up carries the next request: an ended one
// would hold the request through its wait before starting over.
static bool holdsKeptSession(const DownloadConnection* c) {
  return c->servedBefore && c->ended && c->keepAlive && c->tls.state == TlsStateEstablished;
}

static bool carriesRequestOn(const DownloadConnection* c, const DownloadSlot* slot) {
  return holdsKeptSession(c) && stringsEqual(c->previousHost, slot->url.host) &&
         isSameAddress(c->previousAddress, slot->address);
}

static void startOnConnection(DownloadConnection* c, DownloadSlot* slot) {
  String line;
  formatStr(&line, "Downloading @\n", stringFromUrlForLog(slot->url.path.buffer, slot->url.path.position));
  appendStringToDebugOutput(&line);

  bool reuse = carriesRequestOn(c, slot);
  if (c->servedBefore && !reuse) resetTlsClient(&c->tls);
  clearHttpResponse(c);
  c->reusedSession = reuse;
  c->resent = 0;
  c->serverAddress = &slot->address;
  c->host = &slot->url.host;
  c->sendQueue.writeIndex = 0;
  c->sendQueue.readIndex = 0;
  c->sendQueue.count = 0;
  c->segmentStarts[0] = slot->request;
  c->segmentLengths[0] = slot->headerLength;
  c->segmentStarts[1] = slot->sendBuffer;
  c->segmentLengths[1] = slot->sendBufferSize;
  c->segmentStarts[2] = slot->requestBody;
  c->segmentLengths[2] = slot->requestBodySize;
  c->queued = 0;
  c->maximumSize = slot->maximumSize;
  c->servedBefore = 1;
  c->requestNumber++;
  c->heldStart = 0;
  c->heldLength = 0;
  slot->awaitingBody = AwaitedBodyNone;
  prepareLargestBody(c, slot);
  c->previousHost = slot->url.host;
  c->previousAddress = slot->address;

  i64 now = programClock();
  slot->startTime = now;
  c->lastProgressTime = now;
  slot->status = DownloadInProgress;
}

// The slot's body buffer: size bytes, or (reserved) room for up to size bytes
// of a body whose length is unknown. The buffer made ready for the request
// takes it, filled as its backing goes on; without one, it is mapped here,
// its pages backed as the body fills them. False when the slot failed.
static bool provideBody(DownloadConnection* c, DownloadSlot* slot, i64 size, u32 reserved) {
  if (c->prepared.asked && c->prepared.request == c->requestNumber && c->prepared.size >= size) {
    slot->awaitingBody = AwaitedBodyArriving;
    c->heldStart = 0;
    c->heldLength = 0;
    if (!reserved) lowerWantedBody(&c->prepared, size);
    return true;
  }
  u8* body = nullptr;
  if (size > 0 && size <= 0x7FFFFFFF) body = (u8*)(reserved ? reservePages((i32)size) : allocatePages((i32)size));
  if (!body) {
    formatInt(&slot->statusText, "Failed to allocate @ bytes of memory", size);
    finishSlot(slot, DownloadAllocationFailed);
    return false;
  }
  slot->body = body;
  slot->capacity = (i32)size;
  return true;
}

// Body bytes into the slot's buffer: at most the announced length, or, with
// none, the slot's maximum.
static void appendBody(DownloadConnection* c, DownloadSlot* slot, const u8* bytes, i64 n) {
  if (n <= 0) return;
  if (!c->chunked && c->hasContentLength) {
    i64 take = slot->size - slot->stored;
    if (take > n) take = n;
    if (take > 0) memcpy(slot->body + slot->stored, bytes, (size_t)take);
    if (take > 0) slot->stored += take;
    return;
  }
  i64 needed = slot->stored + n;
  if (needed > slot->maximumSize || needed > slot->capacity) {
    formatIntInt(&slot->statusText, "File was at least @ bytes, but we only allow up to @ bytes", needed,
                 slot->maximumSize);
    finishSlot(slot, DownloadTooLarge);
    return;
  }
  memcpy(slot->body + slot->stored, bytes, (size_t)n);
  slot->stored = needed;
}

// Held bytes into the backed part of the prepared buffer, as far as it goes.
static void landHeldBytes(DownloadConnection* c, DownloadSlot* slot) {
  PreparedBody* prepared = &c->prepared;
  u8* buffer = __atomic_load_n(&prepared->buffer, __ATOMIC_ACQUIRE);
  if (!buffer) return;
  i64 room = __atomic_load_n(&prepared->ready, __ATOMIC_ACQUIRE) - slot->stored;
  i64 take = c->heldLength - c->heldStart;
  if (take > room) take = room;
  if (take > 0) {
    memcpy(buffer + slot->stored, c->held + c->heldStart, (size_t)take);
    slot->stored += take;
    c->heldStart += take;
  }
  if (c->heldStart == c->heldLength) c->heldStart = c->heldLength = 0;
}

// Body bytes for a slot whose buffer is being made ready: into its backed
// part behind any bytes still held, the rest held. At most the announced
// length, or, with none, the slot's maximum. The caller runs an operation
// only when the held bytes have room for all it can deliver.
static void landArrivingBody(DownloadConnection* c, DownloadSlot* slot, const u8* bytes, i64 n) {
  i64 accepted = slot->stored + c->heldLength - c->heldStart;
  if (!c->chunked && c->hasContentLength) {
    if (n > slot->size - accepted) n = slot->size - accepted;
  } else if (accepted + n > slot->maximumSize) {
    formatIntInt(&slot->statusText, "File was at least @ bytes, but we only allow up to @ bytes", accepted + n,
                 slot->maximumSize);
    finishSlot(slot, DownloadTooLarge);
    return;
  }
  if (n <= 0) return;
  landHeldBytes(c, slot);
  PreparedBody* prepared = &c->prepared;
  u8* buffer = __atomic_load_n(&prepared->buffer, __ATOMIC_ACQUIRE);
  if (buffer && c->heldLength == 0) {
    i64 direct = __atomic_load_n(&prepared->ready, __ATOMIC_ACQUIRE) - slot->stored;
    if (direct > n) direct = n;
    if (direct > 0) {
      memcpy(buffer + slot->stored, bytes, (size_t)direct);
      slot->stored += direct;
      bytes += direct;
      n -= direct;
    }
  }
  static_assert(sizeof c->held >= TlsPlaintextBufferSize);
  if (n > 0) {
    memcpy(c->held + c->heldLength, bytes, (size_t)n);
    c->heldLength += n;
  }
}

static void completeSlot(DownloadConnection* c, DownloadSlot* slot);

enum ArrivingStep : u32 { ArrivingGoOn = 0, ArrivingWait = 1, ArrivingFinal = 2 };

// A slot whose buffer is being made ready, before its connection's next
// operation: the held bytes land as far as the backing got; a body that
// ended and has wholly landed takes the buffer once the job let go of it.
// Says whether an operation may run now, must wait (the held bytes could
// not take what it may deliver, or the ended body waits for the job), or
// the slot is final.
static u32 advanceArrivingBody(DownloadConnection* c, DownloadSlot* slot) {
  PreparedBody* prepared = &c->prepared;
  bool done = __atomic_load_n(&prepared->done, __ATOMIC_ACQUIRE);
  u8* buffer = __atomic_load_n(&prepared->buffer, __ATOMIC_ACQUIRE);
  if (done && !buffer) {
    prepared->asked = 0;
    formatInt(&slot->statusText, "Failed to allocate @ bytes of memory", prepared->size);
    finishSlot(slot, DownloadAllocationFailed);
    return ArrivingFinal;
  }
  landHeldBytes(c, slot);
  if (slot->awaitingBody == AwaitedBodyEnded) {
    i64 pending = c->heldLength - c->heldStart;
    lowerWantedBody(prepared, slot->stored + pending);
    if (pending > 0 || !done) return ArrivingWait;
    slot->body = buffer;
    slot->capacity = (i32)prepared->size;
    slot->awaitingBody = AwaitedBodyNone;
    prepared->asked = 0;
    completeSlot(c, slot);
    return ArrivingFinal;
  }
  if ((i64)sizeof c->held - c->heldLength < TlsPlaintextBufferSize && c->heldStart > 0) {
    memmove(c->held, c->held + c->heldStart, (size_t)(c->heldLength - c->heldStart));
    c->heldLength -= c->heldStart;
    c->heldStart = 0;
  }
  return (i64)sizeof c->held - c->heldLength < TlsPlaintextBufferSize ? ArrivingWait : ArrivingGoOn;
}

// A buffer made ready for a request that can no longer take it (its slot
// ended, was released, or the connection moved on to another request) is
// stopped and goes back once its job is done.
static void dropUnwantedBody(DownloadTable* table, i32 connection) {
  DownloadConnection* c = &table->connections[connection];
  PreparedBody* prepared = &c->prepared;
  if (!prepared->asked) return;
  i32 current = table->current[connection];
  if (prepared->request == c->requestNumber && current >= 1 && current <= DownloadSlotCount &&
      slotInUse(table, current - 1)) {
    const DownloadSlot* slot = &table->slots[current - 1];
    if (slot->status <= DownloadInProgress && !slot->body) return;
  }
  lowerWantedBody(prepared, 0);
  if (!__atomic_load_n(&prepared->done, __ATOMIC_ACQUIRE)) return;
  freePages(__atomic_load_n(&prepared->buffer, __ATOMIC_ACQUIRE));
  prepared->asked = 0;
}

static void storeBody(DownloadConnection* c, DownloadSlot* slot, const HttpsGetResult* result) {
  i64 n = result->body.position;
  bool knownLength = !c->chunked && c->hasContentLength;
  if (c->oversizeChunk) {
    formatIntInt(&slot->statusText, "File was at least @ bytes, but we only allow up to @ bytes",
                 slot->stored + n + c->oversizeChunk, slot->maximumSize);
    finishSlot(slot, DownloadTooLarge);
    return;
  }
  if (knownLength && slot->size == 0 && !slot->body && !slot->awaitingBody) {
    i64 length = c->contentLength;
    slot->size = length;
    if (length > slot->maximumSize) {
      formatIntInt(&slot->statusText, "File was @ bytes, but we only allow up to @ bytes", length, slot->maximumSize);
      finishSlot(slot, DownloadTooLarge);
      return;
    }
    if (length > 0 && !provideBody(c, slot, length, 0)) return;
  }
  if (n <= 0) return;
  if (!knownLength && !slot->body && !slot->awaitingBody) {
    if (slot->stored + n > slot->maximumSize) {
      formatIntInt(&slot->statusText, "File was at least @ bytes, but we only allow up to @ bytes", slot->stored + n,
                   slot->maximumSize);
      finishSlot(slot, DownloadTooLarge);
      return;
    }
    // A body of unknown length gets room for the slot's maximum at once, so
    // it is never regrown and copied; a whole body in this one operation gets
    // just its own size.
    i64 room = result->complete ? n : slot->maximumSize;
    if (!provideBody(c, slot, room, !result->complete)) return;
  }
  if (slot->awaitingBody) {
    landArrivingBody(c, slot, result->body.buffer, n);
    return;
  }
  appendBody(c, slot, result->body.buffer, n);
}

// A request that failed in its framing or its connection, each with its own
// status; TLS failures and alerts are shown as "Connection aborted" below.
static void finishWithFailure(DownloadConnection* c, DownloadSlot* slot) {
  switch (c->failure) {
    case HttpFailureContentLength:
      slot->statusText = c->failureText;
      finishSlot(slot, DownloadNoLength);
      break;
    case HttpFailureConnect:
      slot->statusText = c->failureText;
      finishSlot(slot, DownloadFailed);
      break;
    case HttpFailureChunkFraming:
    case HttpFailureConnectionLost:
    default:
      formatStr(&slot->statusText, "Connection aborted: @", c->failureText);
      finishSlot(slot, c->headerComplete ? DownloadAborted : DownloadFailed);
      break;
  }
}

// A slot's final outcome to the debug output; its send buffer goes back.
static void reportFinishedSlot(DownloadSlot* slot, Socket* socket) {
  if (slot->status < DownloadSucceeded) return;
  String line;
  if (slot->status == DownloadSucceeded) {
    formatIntStr(&line, "Port @: Downloading @ succeeded\n", socket->actualLocalPort,
                 stringFromUrlForLog(slot->url.path.buffer, slot->url.path.position));
  } else {
    i64 port = socket->actualLocalPort;
    String host = slot->url.host;
    void* arguments[] = {&port, &host, &slot->statusText};
    const u32 kinds[] = {FormatArgInt, FormatArgStr, FormatArgStr};
    formatArgs(&line, "Port @: Downloading from @ failed:  @\n", arguments, kinds, 3);
  }
  appendStringToDebugOutput(&line);
  if (slot->releaseSendBuffer && slot->sendBuffer) {
    freePages(slot->sendBuffer);
    slot->sendBuffer = nullptr;
  }
}

static void releaseRoomJob(void* argument) {
  ReleasedRoom* released = (ReleasedRoom*)argument;
  releasePageRange(released->range);
  __atomic_store_n(&released->queued, 0u, __ATOMIC_RELEASE);
}

// The whole body is stored: its size is final, and the room reserved past
// it goes back, by a job when one can take it.
static void completeSlot(DownloadConnection* c, DownloadSlot* slot) {
  slot->size = slot->stored;
  ReleasedRoom* released = &c->released;
  if (slot->body && slot->capacity > slot->stored && !__atomic_load_n(&released->queued, __ATOMIC_ACQUIRE)) {
    released->range = trimPages(slot->body, slot->stored);
    slot->capacity = (i32)slot->stored;
    released->queued = 1;
    if (!pushNetworkJob(releaseRoomJob, released)) {
      releasePageRange(released->range);
      released->queued = 0;
    }
  }
  finishSlot(slot, DownloadSucceeded);
}

static bool finishOperation(DownloadConnection* c, DownloadSlot* slot, Socket* socket, HttpsGetResult* operation);

// One operation of the connection for its slot. True when the slot goes on
// and response bytes arrived or the handshake moved on, so another operation
// in the same frame may find more.
static bool serveSlot(DownloadConnection* c, DownloadSlot* slot, Socket* socket) {
  // While the body's buffer is being made ready the body lands in its backed
  // part and goes on into the held bytes; once those cannot take another
  // operation's worth, it waits in the socket.
  if (slot->awaitingBody) {
    u32 step = advanceArrivingBody(c, slot);
    if (step == ArrivingFinal) {
      reportFinishedSlot(slot, socket);
      return false;
    }
    if (step == ArrivingWait) return false;
  }
  HttpsGetResult result;
  u32 tlsStateBefore = c->tls.state;
  httpsGetOperation(&result, c, socket);
  // A handshake that moved on (the server's flight read, say) has the
  // client's next flight, and with it the request, to send: another
  // operation in the same frame sends it instead of leaving it a frame.
  bool handshakeMoved = c->tls.state != tlsStateBefore && c->tls.state > TlsStateServerFlight &&
                        c->tls.state <= TlsStateEstablished && !result.failed;
  return finishOperation(c, slot, socket, &result) && (result.received || handshakeMoved);
}

// What one operation brought, into the slot: its body bytes, and the slot's
// outcome once the response ended or failed. True when the slot goes on.
static bool finishOperation(DownloadConnection* c, DownloadSlot* slot, Socket* socket, HttpsGetResult* operation) {
  HttpsGetResult& result = *operation;
  i64 now = programClock();
  if (c->failure != HttpFailureNone && c->failure != HttpFailureChunkTooLarge) {
    finishWithFailure(c, slot);
  } else if (c->headerComplete) {
    slot->lastModified = c->lastModified;
    if (c->statusCode == 200) {
      storeBody(c, slot, &result);
      if (slot->status == DownloadInProgress) {
        if (result.complete) {
          if (!slot->awaitingBody) {
            completeSlot(c, slot);
          } else {
            // What is backed by now lands in this operation.
            slot->awaitingBody = AwaitedBodyEnded;
            advanceArrivingBody(c, slot);
          }
        } else if (result.failed) {
          formatStr(&slot->statusText, "Connection aborted: @", c->tls.status);
          finishSlot(slot, DownloadAborted);
        } else if (now - c->lastProgressTime > DownloadStallTimeoutMicroseconds) {
          slot->statusText = stringFromCString("Https connection timed out");
          finishSlot(slot, DownloadFailed);
        }
      }
    } else {
      formatInt(&slot->statusText, "Server responded with HTTP code: @", c->statusCode);
      finishSlot(slot, c->statusCode == 403 ? DownloadForbidden : c->statusCode == 404 ? DownloadNotFound : DownloadFailed);
    }
  } else if (now - slot->startTime > DownloadHeaderTimeoutMicroseconds) {
    slot->statusText = stringFromCString(stringEqualsCString(slot->url.scheme, "http") ? "Https isn't supported by the server"
                                                                                      : "Https connection timed out");
    finishSlot(slot, DownloadFailed);
  }
  if (slot->status == DownloadInProgress && result.failed && !result.complete) {
    // An address written with http, whose server answered in something
    // other than TLS, says so at once rather than after the header's wait.
    if (c->tls.answerNotTls && stringEqualsCString(slot->url.scheme, "http"))
      slot->statusText = stringFromCString("Https isn't supported by the server");
    else
      formatStr(&slot->statusText, "Connection aborted: @", c->tls.status);
    finishSlot(slot, DownloadFailed);
  }
  reportFinishedSlot(slot, socket);
  return slot->status == DownloadInProgress;
}

// The job that carries a connection's operations while its body arrives:
// each operation's body bytes land in the buffer as long as they fit, and
// the job waits a little while the socket has nothing, then ends and leaves
// the connection to the window thread's frames. A body that trickles in
// ends the job after a while too, so that it does not keep a worker from
// the other jobs for as long as it lasts; the next frame queues it again.
static void pumpBodyJob(void* argument) {
  DownloadConnection* c = (DownloadConnection*)argument;
  BodyPump* pump = &c->pump;
  i64 stored = pump->stored;
  i32 quiet = 0;
  i64 end = osMonotonicMicroseconds() + DownloadPumpRunMicroseconds;
  while (!__atomic_load_n(&pump->stop, __ATOMIC_ACQUIRE) && osMonotonicMicroseconds() < end) {
    HttpsGetResult result;
    httpsGetOperation(&result, c, pump->socket);
    i64 n = result.body.position;
    bool plain = !result.failed && !result.complete && c->failure == HttpFailureNone;
    if (plain && n > 0 && pump->knownLength && n > pump->limit - stored) n = pump->limit - stored;
    if (!plain || n > pump->limit - stored) {
      pump->result = result;
      pump->resultReady = 1;
      break;
    }
    if (n > 0) {
      memcpy(pump->buffer + stored, result.body.buffer, (size_t)n);
      stored += n;
      __atomic_store_n(&pump->stored, stored, __ATOMIC_RELEASE);
    }
    if (result.received) {
      quiet = 0;
    } else if (++quiet > DownloadPumpQuietWaits) {
      break;
    } else {
      osSleepUntil(osMonotonicMicroseconds() + DownloadPumpWaitMicroseconds);
    }
  }
  __atomic_store_n(&pump->running, 0u, __ATOMIC_RELEASE);
}

// A body whose whole buffer is backed, on an established session, arrives
// through the job from here on, when a worker takes it. The held bytes have
// landed already: the job writes behind what is stored.
static bool startPump(DownloadConnection* c, DownloadSlot* slot, Socket* socket) {
  const PreparedBody* prepared = &c->prepared;
  if (slot->status != DownloadInProgress || slot->awaitingBody != AwaitedBodyArriving || !c->headerComplete ||
      c->statusCode != 200 || c->tls.state != TlsStateEstablished || c->failure != HttpFailureNone ||
      c->heldLength != c->heldStart || !prepared->asked || prepared->request != c->requestNumber ||
      !__atomic_load_n(&prepared->done, __ATOMIC_ACQUIRE))
    return false;
  u8* buffer = __atomic_load_n(&prepared->buffer, __ATOMIC_ACQUIRE);
  bool knownLength = !c->chunked && c->hasContentLength;
  i64 limit = knownLength ? slot->size : slot->maximumSize;
  if (!buffer || __atomic_load_n(&prepared->ready, __ATOMIC_ACQUIRE) < limit || slot->stored >= limit) return false;
  BodyPump* pump = &c->pump;
  *pump = BodyPump{};
  pump->request = c->requestNumber;
  pump->socket = socket;
  pump->buffer = buffer;
  pump->limit = limit;
  pump->knownLength = knownLength;
  pump->stored = slot->stored;
  __atomic_store_n(&pump->running, 1u, __ATOMIC_RELEASE);
  if (pushNetworkJob(pumpBodyJob, c)) return true;
  pump->running = 0;
  return false;
}

// A connection whose job runs is left alone but for its slot's progress,
// and the job is told to end once the slot no longer wants the body. When
// the job has ended, the slot takes what it stored and the operation it
// stopped at. Says whether the job runs, has just ended, or neither.
enum PumpState : u32 { PumpIdle = 0, PumpRunning = 1, PumpEnded = 2 };
static u32 followPump(DownloadTable* table, i32 connection, Socket* socket) {
  DownloadConnection* c = &table->connections[connection];
  BodyPump* pump = &c->pump;
  i32 current = table->current[connection];
  DownloadSlot* slot = current >= 1 ? &table->slots[current - 1] : nullptr;
  bool wanted = slot && slot->status == DownloadInProgress && pump->request == c->requestNumber;
  bool running = __atomic_load_n(&pump->running, __ATOMIC_ACQUIRE);
  if (running) {
    if (wanted)
      slot->stored = __atomic_load_n(&pump->stored, __ATOMIC_ACQUIRE);
    else
      __atomic_store_n(&pump->stop, 1u, __ATOMIC_RELEASE);
    return PumpRunning;
  }
  if (pump->request != c->requestNumber || !pump->buffer) return PumpIdle;
  pump->buffer = nullptr;
  if (!wanted) return PumpIdle;
  slot->stored = pump->stored;
  if (pump->resultReady) finishOperation(c, slot, socket, &pump->result);
  return PumpEnded;
}

// A connection that served its last download a while ago lets its server
// go; the next download on it starts a new session.
static void closeIdleConnection(DownloadConnection* c, Socket* socket) {
  if (socket->family == 0 || programClock() - c->lastProgressTime <= DownloadIdleCloseMicroseconds) return;
  String line;
  formatInt(&line, "Closing idle TLS socket on port @\n", socket->actualLocalPort);
  appendStringToDebugOutput(&line);
  ReceivedPacket packet;
  String anyInterface = emptyString();
  serviceSocket(&packet, socket, 0, SocketModeTcpClient, 0, &anyInterface, &c->previousAddress);
  c->keepAlive = 0;
}

// Each connection keeps the slot it serves until that slot is final or
// released; a free one takes a waiting slot in table order. A waiting slot
// goes first to a free connection whose kept session serves its host and
// address, so that session carries it without a new handshake and its wait;
// the rest go to connections without a kept session before they end one.
static void assignWaitingSlots(DownloadTable* table, i32 connectionCount) {
  bool free[DownloadConnectionCount] = {};
  i32 freeCount = 0;
  for (i32 c = 0; c < connectionCount; c++) {
    i32 current = table->current[c];
    bool keep = false;
    if (current >= 1 && current <= DownloadSlotCount && slotInUse(table, current - 1)) {
      const DownloadSlot* slot = &table->slots[current - 1];
      // A slot released and taken again by another request is queued anew.
      keep = slot->status == DownloadInProgress;
    }
    if (__atomic_load_n(&table->connections[c].pump.running, __ATOMIC_ACQUIRE)) {
      if (!keep) table->current[c] = 0;
      continue;
    }
    if (!keep) {
      table->current[c] = 0;
      free[c] = true;
      freeCount++;
    }
  }
  u64 taken = 0;
  for (i32 pass = 0; pass < 3 && freeCount > 0; pass++) {
    for (i32 i = 0; i < DownloadSlotCount && freeCount > 0; i++) {
      const DownloadSlot* slot = &table->slots[i];
      if (!slotInUse(table, i) || slot->status != DownloadQueued || slot->address.family == 0 || (taken >> i & 1))
        continue;
      for (i32 c = 0; c < connectionCount; c++) {
        if (!free[c]) continue;
        const DownloadConnection* connection = &table->connections[c];
        bool fits = pass == 0 ? carriesRequestOn(connection, slot) : pass == 2 || !holdsKeptSession(connection);
        if (!fits) continue;
        table->current[c] = i + 1;
        free[c] = false;
        freeCount--;
        taken |= 1ull << i;
        break;
      }
    }
  }
}

void downloadFiles(DownloadTable* table, DnsLookup* lookups, Socket* sockets, i32 connectionCount) {
  ProfilingScope profile("Download Files");
  i64 frameStart = programClock();
  String candidate = assignAddresses(table, lookups);
  if (lookupIsFree(lookups[2])) {
    startDnsQuery(candidate, &lookups[2]);
    // A host written as an address is resolved on the spot: its slot starts
    // on a connection in this frame instead of the next.
    if (candidate.length && lookups[2].resolved.family != 0) assignAddresses(table, lookups);
  }

  if (connectionCount > DownloadConnectionCount) connectionCount = DownloadConnectionCount;
  bool more[DownloadConnectionCount] = {};
  i64 longest = 0;
  assignWaitingSlots(table, connectionCount);
  for (i32 c = 0; c < connectionCount; c++) {
    DownloadConnection* connection = &table->connections[c];
    u32 pump = followPump(table, c, &sockets[c]);
    if (pump == PumpRunning) continue;
    dropUnwantedBody(table, c);
    i32 current = table->current[c];
    if (current == 0) {
      closeIdleConnection(connection, &sockets[c]);
      continue;
    }
    DownloadSlot* slot = &table->slots[current - 1];
    if (slot->status == DownloadQueued) startOnConnection(connection, slot);
    // The operation the job stopped at may have ended the slot.
    if (slot->status != DownloadInProgress) continue;
    // A job that ended because the server paused leaves this frame's
    // operation to the window thread, which also sees a body that stalled.
    if (pump == PumpIdle && slot->awaitingBody && startPump(connection, slot, &sockets[c])) continue;
    i64 before = programClock();
    more[c] = serveSlot(connection, slot, &sockets[c]) && !startPump(connection, slot, &sockets[c]);
    i64 spent = programClock() - before;
    if (spent > longest) longest = spent;
  }

  // Every connection had its operation. While bytes keep arriving (or a
  // handshake moves on), more operations take the rest of the frame's budget
  // in turns; one is started only when half as much again as the longest
  // seen this frame still fits (operations vary with the page faults of the
  // body they fill).
  bool any = more[0] || more[1] || more[2];
  while (any) {
    any = false;
    for (i32 c = 0; c < connectionCount; c++) {
      if (!more[c]) continue;
      i64 before = programClock();
      if (before - frameStart + longest * 3 / 2 > DownloadFrameBudgetMicroseconds) return;
      DownloadSlot* slot = &table->slots[table->current[c] - 1];
      more[c] = serveSlot(&table->connections[c], slot, &sockets[c]) && !startPump(&table->connections[c], slot, &sockets[c]);
      i64 spent = programClock() - before;
      if (spent > longest) longest = spent;
      any = any || more[c];
    }
  }
}
