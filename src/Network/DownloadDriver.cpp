#include "Network/DownloadDriver.h"

#include <string.h>

#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Network/HttpsGetOperation.h"
#include "Platform/PageAllocation.h"

static bool slotInUse(const DownloadTable* table, i32 index) { return (table->used >> index) & 1; }

static void finishSlot(DownloadSlot* slot, u32 status) {
  slot->status = status;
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

static void startOnConnection(DownloadConnection* c, DownloadSlot* slot) {
  String line;
  formatStr(&line, "Downloading @\n", stringFromUrlForLog(slot->url.path.buffer, slot->url.path.position));
  appendStringToDebugOutput(&line);

  // Only a session that is still up carries the next request: an ended one
  // would hold the request through its wait before starting over.
  bool reuse = c->servedBefore && c->ended && c->keepAlive && c->tls.state == TlsStateEstablished &&
               stringsEqual(c->previousHost, slot->url.host) && isSameAddress(c->previousAddress, slot->address);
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
  c->previousHost = slot->url.host;
  c->previousAddress = slot->address;

  i64 now = networkClock();
  slot->startTime = now;
  c->lastProgressTime = now;
  slot->status = DownloadInProgress;
}

// Room for at least `needed` bytes, growing by doubling up to the maximum so
// a body of unknown length is copied a logarithmic number of times.
static bool growBody(DownloadSlot* slot, i64 needed) {
  if (needed <= slot->capacity) return true;
  i64 capacity = slot->capacity > 0 ? (i64)slot->capacity * 2 : 65536;
  if (capacity < needed) capacity = needed;
  if (capacity > slot->maximumSize) capacity = slot->maximumSize;
  u8* body = capacity <= 0x7FFFFFFF ? (u8*)allocatePages((i32)capacity) : nullptr;
  if (!body) {
    formatInt(&slot->statusText, "Failed to allocate @ bytes of memory", needed);
    finishSlot(slot, DownloadAllocationFailed);
    return false;
  }
  if (slot->body) {
    memcpy(body, slot->body, (size_t)slot->stored);
    freePages(slot->body);
  }
  slot->body = body;
  slot->capacity = (i32)capacity;
  return true;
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
  if (knownLength && slot->size == 0 && !slot->body) {
    i64 length = c->contentLength;
    slot->size = length;
    if (length > slot->maximumSize) {
      formatIntInt(&slot->statusText, "File was @ bytes, but we only allow up to @ bytes", length, slot->maximumSize);
      finishSlot(slot, DownloadTooLarge);
      return;
    }
    if (length > 0) {
      u8* body = length <= 0x7FFFFFFF ? (u8*)allocatePages((i32)length) : nullptr;
      if (!body) {
        formatInt(&slot->statusText, "Failed to allocate @ bytes of memory", length);
        finishSlot(slot, DownloadAllocationFailed);
        return;
      }
      slot->body = body;
      slot->capacity = (i32)length;
    }
  }
  if (n <= 0) return;
  if (knownLength) {
    i64 take = slot->size - slot->stored;
    if (take > n) take = n;
    if (take > 0) memcpy(slot->body + slot->stored, result->body.buffer, (size_t)take);
    if (take > 0) slot->stored += take;
    return;
  }
  i64 needed = slot->stored + n;
  if (needed > slot->maximumSize) {
    formatIntInt(&slot->statusText, "File was at least @ bytes, but we only allow up to @ bytes", needed,
                 slot->maximumSize);
    finishSlot(slot, DownloadTooLarge);
    return;
  }
  if (!growBody(slot, needed)) return;
  memcpy(slot->body + slot->stored, result->body.buffer, (size_t)n);
  slot->stored = needed;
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

// One operation of the connection for its slot. True when response bytes
// arrived and the slot goes on, so another operation in the same frame may
// find more.
static bool serveSlot(DownloadConnection* c, DownloadSlot* slot, Socket* socket) {
  HttpsGetResult result;
  httpsGetOperation(&result, c, socket);
  i64 now = networkClock();
  if (c->failure != HttpFailureNone && c->failure != HttpFailureChunkTooLarge) {
    finishWithFailure(c, slot);
  } else if (c->headerComplete) {
    slot->lastModified = c->lastModified;
    if (c->statusCode == 200) {
      storeBody(c, slot, &result);
      if (slot->status == DownloadInProgress) {
        if (result.complete) {
          slot->size = slot->stored;
          finishSlot(slot, DownloadSucceeded);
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
    formatStr(&slot->statusText, "Connection aborted: @", c->tls.status);
    finishSlot(slot, DownloadFailed);
  }
  if (slot->status >= DownloadSucceeded) {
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
  return slot->status == DownloadInProgress && result.received;
}

void downloadFiles(DownloadTable* table, DnsLookup* lookups, Socket* sockets, i32 connectionCount) {
  ProfilingScope profile("Download Files");
  i64 frameStart = networkClock();
  String candidate = assignAddresses(table, lookups);
  if (lookupIsFree(lookups[2])) startDnsQuery(candidate, &lookups[2]);

  if (connectionCount > DownloadConnectionCount) connectionCount = DownloadConnectionCount;
  bool more[DownloadConnectionCount] = {};
  i64 longest = 0;
  for (i32 c = 0; c < connectionCount; c++) {
    DownloadConnection* connection = &table->connections[c];
    i32 current = table->current[c];
    bool keep = false;
    if (current >= 1 && current <= DownloadSlotCount && slotInUse(table, current - 1)) {
      const DownloadSlot* slot = &table->slots[current - 1];
      keep = slot->status <= DownloadInProgress && slot->address.family != 0;
    }
    if (!keep) {
      current = 0;
      for (i32 i = 0; i < DownloadSlotCount; i++) {
        const DownloadSlot* slot = &table->slots[i];
        if (slotInUse(table, i) && slot->status == DownloadQueued && slot->address.family != 0) {
          current = i + 1;
          break;
        }
      }
    }
    table->current[c] = current;
    if (current == 0) continue;
    DownloadSlot* slot = &table->slots[current - 1];
    if (slot->status == DownloadQueued) startOnConnection(connection, slot);
    i64 before = networkClock();
    more[c] = serveSlot(connection, slot, &sockets[c]);
    i64 spent = networkClock() - before;
    if (spent > longest) longest = spent;
  }

  // Every connection had its operation. While bytes keep arriving, more
  // operations take the rest of the frame's budget in turns; one is started
  // only when half as much again as the longest seen this frame still fits
  // (operations vary with the page faults of the body they fill).
  bool any = more[0] || more[1] || more[2];
  while (any) {
    any = false;
    for (i32 c = 0; c < connectionCount; c++) {
      if (!more[c]) continue;
      i64 before = networkClock();
      if (before - frameStart + longest * 3 / 2 > DownloadFrameBudgetMicroseconds) return;
      more[c] = serveSlot(&table->connections[c], &table->slots[table->current[c] - 1], &sockets[c]);
      i64 spent = networkClock() - before;
      if (spent > longest) longest = spent;
      any = any || more[c];
    }
  }
}
