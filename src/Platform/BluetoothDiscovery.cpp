/*
 * A thread loop lists the paired devices, turns them into one entry per device and service, and
 * publishes the list through the slot exchange for the window thread to take. The status of the
 * query travels beside the list as an atomic of its own, and it sets both the length of the next
 * wait and the answer openExternalLink gives for the Bluetooth settings. Clearing the running flag
 * and ringing the thread's bell ends the loop.
 */
#include "Platform/BluetoothDiscovery.h"

#include <cstring>

#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/RunningFlag.h"
#include "Platform/ServiceBells.h"
#include "Platform/SlotExchange.h"

void publishBluetoothDevices(BluetoothExchange* exchange, const BluetoothDeviceList* list) {
  // The slot is filled completely before it is published, so a reader that takes it finds a whole
  // list.
  u32 slot = exchangeSlotToWrite(&exchange->header);
  memcpy(&exchange->slots[slot], list, sizeof(BluetoothDeviceList));
  publishExchangeSlot(&exchange->header, slot);
}

const BluetoothDeviceList* takeNewestBluetoothDevices(BluetoothExchange* exchange) {
  return &exchange->slots[takeNewestExchangeSlot(&exchange->header, nullptr)];
}

void runBluetoothScanPass(WindowsAndApplicationMemory* block) {
  enum { DeviceCapacity = 64 };
  // The list's count is not set before it is used below, so the pass relies on pages that arrive
  // zeroed.
  BluetoothDeviceList* list = (BluetoothDeviceList*)allocatePages((i32)sizeof(BluetoothDeviceList));
  OsBluetoothDevice* devices = (OsBluetoothDevice*)allocatePages((i32)(DeviceCapacity * sizeof(OsBluetoothDevice)));
  if (!list || !devices) {
    freePages(list);
    freePages(devices);
    return;
  }
  i32 count = 0;
  u32 status = osListPairedBluetoothDevices(devices, DeviceCapacity, &count);
  for (i32 d = 0; d < count; d += 1) {
    const OsBluetoothDevice& device = devices[d];
    // A device with three services takes three entries, and one without services takes none. The
    // list stops at 64 entries, even in the middle of a device.
    for (u32 s = 0; s < device.serviceCount && list->count < BluetoothDeviceCapacity; s += 1) {
      BluetoothDeviceEntry* entry = &list->entries[list->count++];
      entry->name = stringFromCString(device.name);
      entry->address = AddressRecord{};
      u8* bytes = (u8*)&entry->address;
      memcpy(bytes, device.address, 6);
      entry->address.family = AddressFamilyBluetooth;
      memcpy(bytes + 8, device.services[s], 16);
    }
  }
  // One status for the whole run, not one message a second: the frame shows
  // the latest (no Bluetooth here, or a query that failed).
  __atomic_store_n(&block->window.lastBluetoothStatus, status, __ATOMIC_RELEASE);
  publishBluetoothDevices(&block->window.bluetooth, list);
  freePages(list);
  freePages(devices);
}

u32 nextBluetoothScanPause(u32 lastPause, u32 status) {
  if (status != OsBluetoothUnavailable) return BluetoothScanPauseMs;
  // From 0 the waits run 1000, 2000, 4000 and so on to 32000; the next doubling, 64000, is cut to
  // 60000 and stays there.
  u32 doubled = lastPause < BluetoothScanPauseMs ? BluetoothScanPauseMs : 2 * lastPause;
  return doubled < BluetoothScanLongestPauseMs ? doubled : BluetoothScanLongestPauseMs;
}

i32 bluetoothScanThread(WindowsAndApplicationMemory* block) {
  u32 pause = 0;
  while (__atomic_load_n(&block->runningFlag, __ATOMIC_ACQUIRE)) {
    runBluetoothScanPass(block);
    pause = nextBluetoothScanPause(pause, __atomic_load_n(&block->window.lastBluetoothStatus, __ATOMIC_ACQUIRE));
    // On the bell that stopping the system rings, so the thread ends at once
    // after the flag without waking in between.
    i64 until = osMonotonicMicroseconds() + (i64)pause * 1000;
    while (__atomic_load_n(&block->runningFlag, __ATOMIC_ACQUIRE)) {
      // The ring count is read before the flag is checked again: a stop that rings after this read
      // changes the count, so the wait below does not sleep through it.
      u32 seen = osBellRings(&bluetoothThreadBell);
      i64 left = until - osMonotonicMicroseconds();
      if (left <= 0 || !__atomic_load_n(&block->runningFlag, __ATOMIC_ACQUIRE)) break;
      // Rounded up to whole milliseconds: 400 microseconds left wait 1 ms, where rounding down
      // would give 0 and spin.
      osWaitForBell(&bluetoothThreadBell, seen, (u32)((left + 999) / 1000));
    }
  }
  return 0;
}

bool bluetoothIsUnavailable() {
  WindowsAndApplicationMemory* block = __atomic_load_n(&gStateBlock, __ATOMIC_ACQUIRE);
  return block && __atomic_load_n(&block->window.lastBluetoothStatus, __ATOMIC_ACQUIRE) == OsBluetoothUnavailable;
}

String openExternalLink(String target) {
  if (stringEqualsCString(target, "BluetoothSettings")) {
    if (bluetoothIsUnavailable()) return makeString("This computer has no Bluetooth: pair the payload on one that has");
    return makeString("Pair the device in the system's Bluetooth settings, then come back here");
  }
  if (!osOpenWebLink(cString(target))) return makeString("Only http and https links can be opened");
  return emptyString();
}
