// Service-discovery responses from a Bluetooth device: the response reader
// and the protocol-descriptor-list walk over whatever arrives.
#include <stddef.h>
#include <stdint.h>

#include "OsLayer/Linux/ServiceDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  static u8 lists[16384];
  i32 listLength = 0;
  u8 state[SdpContinuationCapacity];
  u8 stateLength = 0;
  u16 transaction = size >= 3 ? (u16)(data[1] << 8 | data[2]) : 0;
  SdpResponseStatus status =
      readSdpChannelResponse(data, (i32)size, transaction, lists, sizeof lists, &listLength, state, &stateLength);
  if (status == SdpResponseComplete || status == SdpResponseContinues) findRfcommChannel(lists, listLength);
  // The same bytes taken straight as attribute lists.
  findRfcommChannel(data, (i32)size);
  return 0;
}
