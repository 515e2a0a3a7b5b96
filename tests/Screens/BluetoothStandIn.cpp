/*
 * Steps in front of socket and page allocation calls through the linker's wrap option, where
 * __wrap_ functions take the calls and __real_ ones reach the originals. A nonzero port turns
 * Bluetooth connections into TCP connections to that port on loopback. Separately, page
 * allocations of one chosen size can be refused or counted. With all settings at zero the calls
 * pass straight through.
 */
#include "BluetoothStandIn.h"

#include <cstring>
#include <mutex>
#include <set>

#include "Foundation/AddressRecord.h"
#include "Network/Address.h"
#include "OsLayer/OsLayer.h"

namespace bluetoothStandIn {
std::atomic<int> port{0};
std::atomic<i32> refusedSize{0};
std::atomic<i32> watchedSize{0};
std::atomic<i32> liveWatched{0};
// Only grows, whereas the live count drops again on each free.
std::atomic<i32> watchedAllocations{0};
std::mutex watchedLock;
std::set<void*> watched;
}  // namespace bluetoothStandIn

using namespace bluetoothStandIn;

extern "C" {
i32 __real__Z14osSocketCreatehjPi(u8 family, u32 kind, i32* handle);
i32 __real__Z21osLookupRfcommChannelPKhS0_Ph(const u8* device, const u8* serviceClass, u8* channel);
i32 __real__Z21osSocketConnectRfcommiPK13AddressRecordh(i32 handle, const AddressRecord* remote, u8 channel);
void* __real__Z13allocatePagesi(i32 size);
void __real__Z9freePagesPv(void* memory);

i32 __wrap__Z14osSocketCreatehjPi(u8 family, u32 kind, i32* handle) {
  if (port.load() && family == AddressFamilyBluetooth && kind == 3) return __real__Z14osSocketCreatehjPi(4, 1, handle);
  return __real__Z14osSocketCreatehjPi(family, kind, handle);
}

i32 __wrap__Z21osLookupRfcommChannelPKhS0_Ph(const u8* device, const u8* serviceClass, u8* channel) {
  // The channel reported below is a placeholder: the wrapped connect ignores it and uses the port.
  if (!port.load()) return __real__Z21osLookupRfcommChannelPKhS0_Ph(device, serviceClass, channel);
  *channel = 1;
  return 0;
}

i32 __wrap__Z21osSocketConnectRfcommiPK13AddressRecordh(i32 handle, const AddressRecord* remote, u8 channel) {
  int to = port.load();
  if (!to) return __real__Z21osSocketConnectRfcommiPK13AddressRecordh(handle, remote, channel);
  const u8 loopback[4] = {127, 0, 0, 1};
  AddressRecord tcp = makeAddressRecord(4, loopback, (u16)to);
  return osSocketConnect(handle, &tcp);
}

void* __wrap__Z13allocatePagesi(i32 size) {
  if (size != 0 && size == refusedSize.load()) return nullptr;
  void* memory = __real__Z13allocatePagesi(size);
  if (memory && size != 0 && size == watchedSize.load()) {
    std::lock_guard<std::mutex> lock(watchedLock);
    watched.insert(memory);
    liveWatched++;
    watchedAllocations++;
  }
  return memory;
}

void __wrap__Z9freePagesPv(void* memory) {
  if (memory) {
    std::lock_guard<std::mutex> lock(watchedLock);
    // Forgotten before the real free, since another thread could be given the same address
    // straight afterwards.
    if (watched.erase(memory)) liveWatched--;
  }
  __real__Z9freePagesPv(memory);
}
}
