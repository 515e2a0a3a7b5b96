#pragma once
// A network endpoint in 24 bytes, copied unchanged into settings, the App
// Cache and the Bluetooth device list, so its layout is fixed. All zero means
// no address. For Bluetooth (family 177) bytes 0-5 hold the device address,
// most significant first, and bytes 8-23 the service class.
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
