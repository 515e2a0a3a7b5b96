/*
 * Builds, compares and prints network address records, and shares the current Wi-Fi gateway
 * between threads. A record's family decides which of its bytes count, so comparing and printing
 * both branch on it first, and family 0 stands for no address. Text output runs through a
 * ByteWriter, with the string functions wrapping the same writers. The gateway passes through a
 * sequence-numbered record: publishing makes the number odd while the words change, and reading
 * retries until it sees one unchanged even number.
 */
#include "Network/Address.h"

#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"
#include "Network/AddressText.h"
#include "OsLayer/OsLayer.h"

AddressRecord makeAddressRecord(u8 family, const void* addressBytes, u16 port) {
  AddressRecord record;
  // Zeroing first keeps the bytes an IPv4 address doesn't fill at zero; for a family other than
  // the two below, addressBytes is never read.
  memset(&record, 0, sizeof record);
  record.port = port;
  record.family = family;
  if (family == AddressFamilyIpv4) memcpy(record.address, addressBytes, 4);
  if (family == AddressFamilyIpv6) memcpy(record.address, addressBytes, 16);
  return record;
}

bool isSameAddress(const AddressRecord& a, const AddressRecord& b) {
  if (a.family != b.family) return false;
  switch (a.family) {
    case AddressFamilyIpv4:
      // Only four bytes count for IPv4, so leftovers in the other twelve can't make equal
      // addresses differ.
      return a.port == b.port && memcmp(a.address, b.address, 4) == 0;
    case AddressFamilyBluetooth:
      // the device address overlays the port and the first reserved bytes
      return memcmp(&a, &b, 6) == 0 && memcmp(a.address, b.address, 16) == 0;
    default:
      return a.port == b.port && memcmp(a.address, b.address, 16) == 0;
  }
}

void writeIpAddress(const AddressRecord& address, ByteWriter* w) {
  switch (address.family) {
    case AddressFamilyIpv4:
      for (i32 i = 0; i < 4; i++) {
        if (i) writeByte('.', w);
        writeSignedDecimal(address.address[i], w);
      }
      break;
    case AddressFamilyIpv6:
      writeByte('[', w);
      for (i32 i = 0; i < 8; i++) {
        if (i) writeByte(':', w);
        // Zero runs are not shortened, so the loopback address still prints as eight groups.
        writeHexDigits(loadU16Be(address.address + 2 * i), 4, w);
      }
      writeByte(']', w);
      break;
    case AddressFamilyBluetooth: {
      const u8* device = (const u8*)&address;
      for (i32 i = 0; i < 6; i++) {
        if (i) writeByte(':', w);
        writeHexDigits(device[i], 2, w);
      }
      break;
    }
    default:
      break;
  }
}

void writeSocketAddress(const AddressRecord& address, ByteWriter* w) {
  if (address.family == AddressFamilyIpv4 || address.family == AddressFamilyIpv6) {
    writeIpAddress(address, w);
    writeByte(':', w);
    writeSignedDecimal(address.port, w);
  } else if (address.family == AddressFamilyBluetooth) {
    writeIpAddress(address, w);
    writeByte('{', w);
    // Byte offsets where a dash goes, giving the 8-4-4-4-12 digit layout of a UUID. The final 16
    // is never reached by i; it keeps groupEnds[group] in bounds after the dash at 10.
    static const u8 groupEnds[] = {4, 6, 8, 10, 16};
    i32 group = 0;
    for (i32 i = 0; i < 16; i++) {
      if (i == groupEnds[group]) {
        writeByte('-', w);
        group++;
      }
      writeHexDigits(address.address[i], 2, w);
    }
    writeByte('}', w);
  }
}

static String stringFromWriter(void (*write)(const AddressRecord&, ByteWriter*), const AddressRecord& address) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  write(address, &w);
  finishStringWriter(&s, &w);
  return s;
}

String stringFromSocketAddress(const AddressRecord& address) { return stringFromWriter(writeSocketAddress, address); }
String stringFromIpAddress(const AddressRecord& address) { return stringFromWriter(writeIpAddress, address); }

bool isLoopbackAddress(const AddressRecord& a) {
  if (a.family == AddressFamilyIpv4) return a.address[0] == 127;
  if (a.family != AddressFamilyIpv6) return false;
  for (i32 i = 0; i < 15; ++i) {
    if (a.address[i] != 0) return false;
  }
  return a.address[15] == 1;
}

AddressRecord findNetworkInterface(const String& name, u32 family, String* error) {
  AddressRecord none = {};
  // An empty name yields family 0 with no error text, unlike the failures below.
  if (name.length == 0) return none;
  AddressRecord parsed = parseAddressText(name.text, name.length);
  // A literal address is returned as parsed, without checking that a local interface has it.
  if (parsed.family != 0) {
    if (parsed.family == family) return parsed;
    formatStrIntInt(error, "@ is an IPv@ address, but the socket requires v@", name, parsed.family, family);
    return none;
  }
  AddressRecord addresses[20];
  String names[20];
  // Only the first 20 entries are searched; an interface past them is reported as not found.
  i32 count = listLocalAddresses(addresses, names, 20, family);
  for (i32 i = 0; i < count; i++) {
    if (stringsEqual(names[i], name)) return addresses[i];
  }
  formatStr(error, "Couldn't find a network interface called \"@\"", name);
  return none;
}

i32 listLocalAddresses(AddressRecord* addresses, String* names, i32 max, u32 familyFilter) {
  if (max <= 0) return 0;
  return osListLocalAddresses(addresses, names, max, familyFilter);
}

void publishWifiGateway(WifiGatewayRecord* record, const AddressRecord& address) {
  u64 words[3];
  memcpy(words, &address, sizeof words);
  // Two refresh jobs may overlap when one is slow: the writer that wins the
  // odd sequence writes, the other waits its turn.
  u32 sequence = record->sequence.load(std::memory_order_relaxed);
  for (;;) {
    // An even number means no write is under way. Moving it from 6 to 7 claims the record, and
    // storing 8 releases it; a failed exchange reloads and tries again.
    if ((sequence & 1) == 0 &&
        record->sequence.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire))
      break;
    sequence = record->sequence.load(std::memory_order_relaxed);
  }
  // Keeps the odd number ahead of the word stores: a reader that picks up a new word then sees a
  // changed number at its second check.
  std::atomic_thread_fence(std::memory_order_release);
  for (i32 i = 0; i < 3; i++) record->words[i].store(words[i], std::memory_order_relaxed);
  record->sequence.store(sequence + 2, std::memory_order_release);
}

AddressRecord readWifiGateway(const WifiGatewayRecord* record) {
  u64 words[3];
  for (;;) {
    u32 before = record->sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    for (i32 i = 0; i < 3; i++) words[i] = record->words[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A write that began during the copy has changed the number, so the possibly mixed words are
    // dropped and read again.
    if (record->sequence.load(std::memory_order_relaxed) == before) break;
  }
  AddressRecord address;
  memcpy(&address, words, sizeof address);
  return address;
}

void getWifiGatewayAddress(void* gatewayRecord) {
  AddressRecord gateway;
  // When the system read fails, the previously published gateway stays in place.
  if (osReadWifiGateway(&gateway)) publishWifiGateway((WifiGatewayRecord*)gatewayRecord, gateway);
}

void initDefaultDnsServers(DnsServerList* list) {
  // The first four entries belong to four different services and the last four are their
  // alternates, so going down the list reaches each service before repeating one.
  static const u8 servers[DnsServerListCapacity][4] = {
      {8, 8, 4, 4}, {1, 0, 0, 1}, {208, 67, 220, 220}, {9, 9, 9, 9},
      {8, 8, 8, 8}, {1, 1, 1, 1}, {208, 67, 222, 222}, {149, 112, 112, 112},
  };
  *list = DnsServerList{};
  list->count = DnsServerListCapacity;
  for (i32 i = 0; i < DnsServerListCapacity; i++) list->servers[i] = makeAddressRecord(4, servers[i], DnsPort);
}
