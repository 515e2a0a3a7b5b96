#pragma once
// A network endpoint in 24 bytes, copied unchanged into settings, the App
// Cache and the Bluetooth device list, so its layout is fixed. All zero means
// no address. For Bluetooth (family 177) bytes 0-5 hold the device address,
// most significant first, and bytes 8-23 the service class.
#include <atomic>

#include "Foundation/Types.h"

enum AddressFamily : u8 {
  AddressFamilyNone = 0,
  AddressFamilyIpv4 = 4,
  AddressFamilyIpv6 = 6,
  AddressFamilyBluetooth = 177,
};

struct AddressRecord {
  u16 port;  // host order
  u8 reserved0[4];
  u8 family;
  u8 reserved1;
  u8 address[16];  // network order; IPv4 uses the first 4
};
static_assert(sizeof(AddressRecord) == 24);

enum { DnsServerListCapacity = 8, DnsPort = 53 };

// The name servers the DNS client asks, all on port 53.
struct DnsServerList {
  u32 count;  // 0 to 8
  AddressRecord servers[DnsServerListCapacity];
};

// The Wi-Fi gateway, written by the refresh job on a worker thread and read
// every frame on the window thread. A sequence lock publishes the record whole:
// the words are atomics so a reader racing a writer reads stale words, never
// undefined ones, and retries when the sequence moved.
struct WifiGatewayRecord {
  std::atomic<u32> sequence;  // odd while a writer is inside
  std::atomic<u64> words[3];
};
