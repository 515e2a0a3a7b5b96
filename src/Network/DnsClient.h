#pragma once
// The system's own DNS client over UDP: three lookup slots, one IPv4 and one
// IPv6 socket, A queries to the configured servers in turn, polled once per
// frame.
#include "Network/Address.h"
#include "Network/Socket.h"

enum { DnsLookupCount = 3, DnsQueryIntervalMicroseconds = 1000000 };

struct DnsLookup {
  String host;       // empty = not in use
  String queryName;  // length-prefixed labels and the closing zero byte
  u32 invalid;
  String status;
  i64 lastQueryTime;
  u16 transactionId;
  AddressRecord server;
  i64 attempts;
  u32 noSuchName;
  AddressRecord resolved;  // family 0 while unresolved
};

struct DnsClient {
  DnsLookup lookups[DnsLookupCount];
  // Drawn at random for every query: a counter would let anyone who sees one
  // query predict the next id and forge its answer.
  u16 nextTransactionId;
  Socket ipv4Socket;
  Socket ipv6Socket;
};

// Aims a slot at a host; nothing happens while the host is unchanged.
void startDnsQuery(const String& host, DnsLookup* lookup);
// Reads the answers that came in and sends the queries that are due.
void checkDnsQueries(DnsClient* client, const DnsServerList* servers);
// The slot the name at *position belongs to (moving past the name), or null.
DnsLookup* matchDnsAnswer(const ReceivedPacket& packet, i64* position, u16 transactionId, DnsClient* client);
// One datagram from a server: the answers it holds for the waiting slots.
void readDnsPacket(DnsClient* client, const ReceivedPacket& packet);

inline bool isDnsLookupWaiting(const DnsLookup& lookup) {
  return lookup.host.length != 0 && !lookup.invalid && lookup.resolved.family == 0 && !lookup.noSuchName;
}
