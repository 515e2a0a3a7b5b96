#pragma once
// The paired Bluetooth devices and the three-slot exchange through which the
// discovery thread hands each new list to the window thread.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"
#include "Platform/SlotExchange.h"

enum { BluetoothDeviceCapacity = 64, BluetoothServiceCapacity = 32 };

struct BluetoothDeviceEntry {
  String name;
  AddressRecord address;  // family 177: device address, then service class
};

struct BluetoothDeviceList {
  u32 count;
  BluetoothDeviceEntry entries[BluetoothDeviceCapacity];
};

// Through the three-slot exchange (Platform/SlotExchange.h).
struct BluetoothExchange {
  u32 header;
  BluetoothDeviceList slots[ExchangeSlotCount];
};
