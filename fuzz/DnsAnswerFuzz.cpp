// Any bytes as a DNS server's datagram for three waiting lookups: names are
// read inside the datagram (pointers only to names already seen), records
// that run past its end are dropped, and an address is taken only for a
// lookup whose name, transaction id and server all match.
#include <cstdlib>
#include <cstring>

#include "Foundation/ByteReader.h"
#include "Network/DnsClient.h"

static DnsClient client;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > 4096) return 0;
  memset(&client, 0, sizeof client);
  const char* hosts[DnsLookupCount] = {"a.example", "tile.openstreetmap.org", "x"};
  AddressRecord server = {};
  server.family = AddressFamilyIpv4;
  server.address[0] = 127;
  server.address[3] = 53;
  server.port = 53;
  // The first two lookups wait on the datagram's own id from its server; the
  // third on another id (odd sizes) or on the right id from another server.
  u16 id = size >= 2 ? loadU16Be(data) : 0;
  for (i32 i = 0; i < DnsLookupCount; i++) {
    startDnsQuery(stringFromCString(hosts[i]), &client.lookups[i]);
    client.lookups[i].transactionId = id;
    client.lookups[i].server = server;
  }
  if (size & 1) client.lookups[2].transactionId = (u16)(id + 1);
  else client.lookups[2].server.address[3] = 54;
  // In a buffer of its own size, so that a read past its end shows.
  u8* bytes = (u8*)malloc(size ? size : 1);
  memcpy(bytes, data, size);
  ReceivedPacket packet = {};
  packet.received = 1;
  packet.data = bytes;
  packet.length = (u32)size;
  packet.source = server;
  readDnsPacket(&client, packet);
  for (i32 i = 0; i < DnsLookupCount; i++) {
    const DnsLookup& l = client.lookups[i];
    if (l.resolved.family != 0 && l.resolved.family != 4 && l.resolved.family != 6) abort();
    if (l.status.length > StringCapacity) abort();
    // A lookup waiting on another id or another server is never answered.
    if (i == 2 && (l.resolved.family != 0 || l.noSuchName)) abort();
  }
  free(bytes);
  return 0;
}
