#pragma once
// A download table with its DNS lookups and connection sockets on the heap
// (the records are large), frames run by hand against fixture servers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "Network/DownloadDriver.h"
#include "Network/TlsServerVerification.h"
#include "Network/TrustStore.h"
#include "Network/SocketService.h"
#include "HttpFixture.h"
#include "PeerProcess.h"
#include "SocketTestSupport.h"

struct DownloadBox {
  DownloadTable* table;
  DnsLookup* lookups;
  Socket* sockets;
  DownloadBox() {
    table = (DownloadTable*)calloc(1, sizeof(DownloadTable));
    lookups = (DnsLookup*)calloc(DnsLookupCount, sizeof(DnsLookup));
    sockets = (Socket*)calloc(DownloadConnectionCount, sizeof(Socket));
  }
  ~DownloadBox() {
    for (i32 i = 0; i < DownloadSlotCount; i++) {
      if (table->used & (1ull << i)) releaseDownloadSlot(&table->slots[i], table);
    }
    for (i32 i = 0; i < DownloadConnectionCount; i++) closeSocket(&sockets[i]);
    free(table);
    free(lookups);
    free(sockets);
  }
  DownloadBox(const DownloadBox&) = delete;
  DownloadBox& operator=(const DownloadBox&) = delete;

  DownloadSlot* get(const std::string& url, i64 maximum = 1000000, const std::string& headers = "") {
    ByteWriter u = makeByteWriter((void*)url.data(), (i64)url.size());
    u.position = (i64)url.size();
    if (headers.empty()) return startHttpGet(&u, nullptr, maximum, table);
    ByteWriter h = makeByteWriter((void*)headers.data(), (i64)headers.size());
    h.position = (i64)headers.size();
    return startHttpGet(&u, &h, maximum, table);
  }
  void frame() { downloadFiles(table, lookups, sockets, DownloadConnectionCount); }
  // Frames until every given slot is final or about the given real time passed.
  bool runUntilFinal(std::vector<DownloadSlot*> slots, int maxMilliseconds = 8000) {
    for (int i = 0; i < maxMilliseconds; i++) {
      frame();
      bool all = true;
      for (DownloadSlot* s : slots) all = all && s->status >= DownloadSucceeded;
      if (all) return true;
      usleep(1000);
    }
    return false;
  }
  // Frames for about the given real time.
  void runFor(int milliseconds) {
    for (int i = 0; i < milliseconds; i++) {
      frame();
      usleep(1000);
    }
  }
};

inline std::string bodyText(const DownloadSlot* slot) {
  if (!slot->body) return std::string();
  return std::string((const char*)slot->body, (size_t)slot->size);
}

inline std::string expectedBody(int n, int seed = 0) {
  std::string s((size_t)n, '\0');
  for (int i = 0; i < n; i++) s[(size_t)i] = (char)((i * 7 + seed) % 251);
  return s;
}
