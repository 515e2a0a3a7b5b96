/*
 * Resolves host names to addresses over UDP, spread over repeated calls of checkDnsQueries, which
 * first reads the datagrams that arrived and then asks for the slots still waiting. startDnsQuery
 * encodes the host once into queryName; writeQuery sends those bytes and matchDnsAnswer compares
 * received names with them. readDnsPacket maps each record of a response back to a slot and stores
 * its address there. The slots hold the state between calls, including the id and server of the
 * latest query, which an answer must match.
 */
#include "Network/DnsClient.h"

#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Utf8.h"
#include "Network/AddressText.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Foundation/Profiler.h"

// Remembered names of one packet (questions, written-out owners, CNAME data).
enum { DnsRememberedNameCapacity = 30, DnsPacketsPerSocketPerFrame = 256 };

// A host that failed is not tried again while the slot keeps it, because the early return skips
// the reset. An empty host leaves the slot unused, since isDnsLookupWaiting tests the host's
// length.
void startDnsQuery(const String& host, DnsLookup* lookup) {
  if (stringsEqual(host, lookup->host)) return;
  lookup->host = host;
  lookup->invalid = 0;
  lookup->resolved = AddressRecord{};
  // Zero means never asked, so the next checkDnsQueries sends without waiting for the interval.
  lookup->lastQueryTime = 0;
  lookup->attempts = 0;
  lookup->noSuchName = 0;
  lookup->queryName = emptyString();

  // An address written as text needs no query. queryName stays empty, and no received name matches
  // it, as even the root name is one byte long.
  AddressRecord parsed = parseAddressText(host.text, host.length);
  if (parsed.family != 0) {
    lookup->resolved = parsed;
    lookup->status = stringFromCString("Already resolved");
    return;
  }

  // Each label's length is known only at its end, so a zero is written first and patched later.
  // "a.bc" becomes 1 'a' 2 'b' 'c' 0; the last placeholder stays zero and closes the name.
  ByteWriter w = beginStringWriter(&lookup->queryName);
  i64 lengthAt = w.position;
  writeByte(0, &w);
  i64 labelLength = 0;
  i64 cursor = 0;
  for (;;) {
    i32 c = decodeNextCodePoint(host.text, host.length, &cursor);
    if (c < 0 || c == '.') {
      // After an overflow lengthAt may no longer lie inside the buffer, so the patch is skipped.
      if (!w.overflow) w.buffer[lengthAt] = (u8)labelLength;
      lengthAt = w.position;
      writeByte(0, &w);
      labelLength = 0;
      if (c < 0) break;
      continue;
    }
    // Only ASCII letters, digits and hyphens pass, so the cast to one byte below loses nothing.
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) {
      lookup->invalid = 1;
      formatInt(&lookup->status, "Unsupported codepoint @", c);
      break;
    }
    // The two top bits of a length byte are reserved in DNS, which leaves six bits, at most 63.
    if (labelLength == 63) {
      lookup->invalid = 1;
      lookup->status = stringFromCString("Label can't be longer than 63 characters");
      break;
    }
    writeByte((u8)c, &w);
    labelLength++;
  }
  finishStringWriter(&lookup->queryName, &w);
  if (lookup->invalid) return;
  if (w.overflow) {
    lookup->invalid = 1;
    lookup->status = stringFromCString("Address is too long");
    return;
  }
  lookup->status = stringFromCString("Pending");
}

// Moves *position past the name even when it returns null, so the caller can go on parsing. A slot
// that is already resolved gives null, so a later packet cannot replace its address.
DnsLookup* matchDnsAnswer(const ReceivedPacket& packet, i64* position, u16 transactionId, DnsClient* client) {
  const u8* data = packet.data;
  i64 length = packet.length;
  i64 start = *position;
  i64 at = start;
  // Pointers are not followed: a pointer byte reads as a (long) label length.
  for (;;) {
    if (at >= length) {
      *position = length;
      return nullptr;
    }
    u8 label = data[at++];
    if (label == 0) break;
    at += label;
  }
  *position = at;
  // Counts the closing zero, as queryName does. The loop read that zero inside the packet, so the
  // comparison stays in bounds.
  i64 nameLength = at - start;
  for (i32 i = 0; i < DnsLookupCount; i++) {
    DnsLookup* lookup = &client->lookups[i];
    if (lookup->queryName.length != nameLength || memcmp(lookup->queryName.text, data + start, (size_t)nameLength) != 0)
      continue;
    if (lookup->resolved.family != 0) return nullptr;
    if (transactionId != lookup->transactionId) {
      formatInt(&lookup->status, "Rejecting packet with transaction Id @", transactionId);
      return nullptr;
    }
    if (!isSameAddress(packet.source, lookup->server)) {
      formatStr(&lookup->status, "Rejecting packet from @", stringFromSocketAddress(packet.source));
      return nullptr;
    }
    return lookup;
  }
  return nullptr;
}

struct RememberedNames {
  i32 count;
  i64 offsets[DnsRememberedNameCapacity];
  DnsLookup* lookups[DnsRememberedNameCapacity];
};

// Null lookups are stored too. Once the table is full, further names are dropped, and records
// pointing at them match no slot.
static void rememberName(RememberedNames* names, i64 offset, DnsLookup* lookup) {
  if (names->count == DnsRememberedNameCapacity) return;
  names->offsets[names->count] = offset;
  names->lookups[names->count] = lookup;
  names->count++;
}

void readDnsPacket(DnsClient* client, const ReceivedPacket& packet) {
  const u8* data = packet.data;
  i64 length = packet.length;
  if (length < 12) return;
  // Only responses: a query sent to our port (or our own looped back) would
  // otherwise pass the id and name checks.
  if (!(data[2] & 0x80)) return;
  // The fixed header is 12 bytes: id, flags, then four counts, of which the questions and answers
  // are used here.
  u16 id = loadU16Be(data);
  u32 responseCode = data[3] & 15;
  u32 questionCount = loadU16Be(data + 4);
  u32 answerCount = loadU16Be(data + 6);

  RememberedNames names = {};
  i64 at = 12;
  i32 questionNames = 0;
  for (u32 q = 0; q < questionCount && at < length; q++) {
    i64 nameAt = at;
    DnsLookup* lookup = matchDnsAnswer(packet, &at, id, client);
    if (at + 4 > length) return;
    // The answer must be to the question asked: an A query of class IN.
    if (loadU16Be(data + at) != 1 || loadU16Be(data + at + 2) != 1) lookup = nullptr;
    at += 4;
    rememberName(&names, nameAt, lookup);
    questionNames = names.count;
  }
  // Code 3 means that the name does not exist. Only slots whose question matched are marked, which
  // ends their waiting.
  if (answerCount == 0 && responseCode == 3) {
    for (i32 i = 0; i < questionNames; i++) {
      if (names.lookups[i]) names.lookups[i]->noSuchName = 1;
    }
  }
  for (u32 a = 0; a < answerCount && at < length; a++) {
    DnsLookup* lookup = nullptr;
    if ((data[at] & 0xC0) == 0xC0) {
      if (at + 2 > length) return;
      // The low 14 bits are an offset from the start of the packet: C0 0C gives 12, the first
      // question's name. Only an exact remembered offset matches, not one inside a name.
      i64 target = (i64)(loadU16Be(data + at) & 0x3FFF);
      at += 2;
      for (i32 i = 0; i < names.count; i++) {
        if (names.offsets[i] == target) {
          lookup = names.lookups[i];
          break;
        }
      }
    } else {
      i64 nameAt = at;
      lookup = matchDnsAnswer(packet, &at, id, client);
      rememberName(&names, nameAt, lookup);
    }
    // Type, class, time to live and data length take 2 + 2 + 4 + 2 = 10 bytes.
    if (at + 10 > length) return;
    u16 type = loadU16Be(data + at);
    u16 recordClass = loadU16Be(data + at + 2);
    u16 dataLength = loadU16Be(data + at + 8);
    at += 10;
    if (at + dataLength > length) return;
    // The last address of the packet wins; the data length may differ from
    // the address size as long as the address bytes are inside the packet.
    if (lookup && recordClass == 1 && ((type == 1 && at + 4 <= length) || (type == 28 && at + 16 <= length))) {
      lookup->resolved = makeAddressRecord(type == 1 ? 4 : 6, data + at, 0);
      formatStrStr(&lookup->status, "@ resolved to @", lookup->host, stringFromSocketAddress(lookup->resolved));
    }
    // A CNAME's data is the name that the following address records belong to. Remembering its
    // offset for the same slot lets a record pointing there resolve the original host.
    if (lookup && type == 5) rememberName(&names, at, lookup);
    at += dataLength;
  }
}

// Without random bytes the id is one more than the last one used, wrapping from 65535 to 0.
static u16 drawTransactionId(DnsClient* client) {
  u16 id;
  if (!osRandomBytes(&id, sizeof id)) id = (u16)(client->nextTransactionId + 1);
  return id;
}

// Header, name, type and class must stay in this order. queryName brings its own closing zero, so
// "a.bc" makes 12 + 6 + 4 = 22 bytes.
static void writeQuery(ByteWriter* w, u16 id, const String& queryName) {
  writeU16Be(id, w);
  writeU16Be(0x0100, w);  // standard query, recursion desired
  writeU16Be(1, w);
  writeU16Be(0, w);
  writeU16Be(0, w);
  writeU16Be(0, w);
  writeBytes(queryName.text, queryName.length, w);
  writeU16Be(1, w);  // A
  writeU16Be(1, w);  // IN
}

// Reading before sending keeps a slot whose answer has just arrived from being asked again.
void checkDnsQueries(DnsClient* client, const DnsServerList* servers) {
  ProfilingScope profilingScope("Check DNS Queries");
  if (!servers || servers->count == 0) return;
  String anyInterface = emptyString();
  Socket* sockets[2] = {&client->ipv4Socket, &client->ipv6Socket};
  const u8 families[2] = {4, 6};
  for (i32 s = 0; s < 2; s++) {
    // Bounded, so a flood of datagrams cannot hold the window thread.
    for (i32 n = 0; n < DnsPacketsPerSocketPerFrame; n++) {
      ReceivedPacket packet;
      serviceSocket(&packet, sockets[s], families[s], SocketModeUdp, 0, &anyInterface, nullptr);
      if (!packet.received) break;
      readDnsPacket(client, packet);
    }
  }

  i64 now = programClock();
  i32 count = servers->count < DnsServerListCapacity ? (i32)servers->count : DnsServerListCapacity;
  for (i32 i = 0; i < DnsLookupCount; i++) {
    DnsLookup* lookup = &client->lookups[i];
    if (!isDnsLookupWaiting(*lookup)) continue;
    if (lookup->lastQueryTime != 0 && now - lookup->lastQueryTime <= DnsQueryIntervalMicroseconds) continue;
    // Each server gets two attempts in a row: with three servers, attempts 0 to 6 go to servers 0,
    // 0, 1, 1, 2, 2, 0.
    const AddressRecord& server = servers->servers[(lookup->attempts / 2) % count];
    Socket* socket = server.family == 4 ? &client->ipv4Socket : server.family == 6 ? &client->ipv6Socket : nullptr;
    if (!socket) continue;
    ByteWriter* w = allocSendSlot(server, socket);
    // Nothing in the slot has changed yet, so the next call tries the same server again and no
    // attempt is counted.
    if (!w) continue;
    lookup->lastQueryTime = now;
    // The new id replaces the previous query's, so a late answer to that one is rejected unless
    // the ids happen to be equal.
    lookup->transactionId = drawTransactionId(client);
    client->nextTransactionId = lookup->transactionId;
    lookup->server = server;
    writeQuery(w, lookup->transactionId, lookup->queryName);
    // Counts queries written, not answers; the download code gives up on a host by this number.
    lookup->attempts++;
    formatStrStr(&lookup->status, "Asking @ for the address of @", stringFromSocketAddress(server), lookup->host);
  }
}
