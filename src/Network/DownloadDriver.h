#pragma once
// Advances every download of the table once per frame on the window thread:
// server addresses from the DNS lookups, three HTTPS connections serving one
// slot each, the body stored in the slot, every outcome as the slot's status.
// A frame's work is bounded by time, not by records.
#include "Network/DnsClient.h"
#include "Network/DownloadTable.h"

enum : i64 {
  DownloadHeaderTimeoutMicroseconds = 3000000,
  // A body that stops arriving: without this a server that goes quiet (or
  // closes without a word) would hold the slot for ever.
  DownloadStallTimeoutMicroseconds = 10000000,
  DownloadLookupAttempts = 5,
  // A connection that serves no download closes after this long without a
  // response byte: its kept session would hold a place in a server that
  // serves few connections at a time (some serve one) for as long as no
  // download comes, while a later download from the same server within
  // this time is carried without a new handshake.
  DownloadIdleCloseMicroseconds = 5000000,
  // Download work a frame may take: one operation per busy connection, then
  // more while response bytes keep arriving (or the handshake moves on) and
  // the budget lasts.
  DownloadFrameBudgetMicroseconds = 1000,
  // Bodies that may be larger than this land in a buffer made ready off the
  // window thread; smaller ones (map tiles) are mapped in the frame.
  DownloadPreparedBodyBytes = 2 * 1024 * 1024,
  // The job that backs such a buffer says how far it got after each step:
  // one huge page.
  DownloadBackingStepBytes = 2 * 1024 * 1024,
  // The job that carries an arriving body waits this long at a time while
  // the socket has nothing, and ends after that many such waits in a row.
  DownloadPumpWaitMicroseconds = 200,
  DownloadPumpQuietWaits = 25,
  // The longest the job carries a body at a time: a few frames.
  DownloadPumpRunMicroseconds = 100000,
};

// lookups: the DNS client's three lookups (the third is aimed here); sockets:
// one per connection; connectionCount at most 3.
void downloadFiles(DownloadTable* table, DnsLookup* lookups, Socket* sockets, i32 connectionCount);
