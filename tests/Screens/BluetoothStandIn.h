#pragma once
// A test-only stand-in for the layer's RFCOMM calls: while a port is set, a
// Bluetooth socket is a TCP socket, its channel lookup answers channel 1 at
// once, and its connect goes to 127.0.0.1 at that port. Other families, and
// every call while no port is set, go to the real layer. It also watches the
// Bluetooth device screen's work block, and can refuse it.
#include <atomic>

#include "Foundation/Types.h"

namespace bluetoothStandIn {
// 0: off (the real layer answers).
extern std::atomic<int> port;
// Allocations of this size fail while set.
extern std::atomic<i32> refusedSize;
// The live allocations of the watched size, counted.
extern std::atomic<i32> watchedSize;
extern std::atomic<i32> liveWatched;
extern std::atomic<i32> watchedAllocations;
}  // namespace bluetoothStandIn

// Switches the stand-in on for a scope.
struct BluetoothStandInScope {
  explicit BluetoothStandInScope(int port) { bluetoothStandIn::port = port; }
  ~BluetoothStandInScope() {
    bluetoothStandIn::port = 0;
    bluetoothStandIn::refusedSize = 0;
    bluetoothStandIn::watchedSize = 0;
  }
};
