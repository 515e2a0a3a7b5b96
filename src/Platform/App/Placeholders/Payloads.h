#pragma once
// PLACEHOLDER for the payloads (subsystem 7) until they land: the two
// drop-location records that the App Cache keeps and the frame expires, and
// the direct Bluetooth payload's parser state. The payloads replace this file;
// the members keep their order and sizes.
#include "Foundation/Types.h"

enum { AurexDropCapacity = 32768, KobaDropCapacity = 256 };

struct AurexDropLocations {
  u32 dropCountAtTakeoff;
  u32 lastKnownDropCount;
  u32 entryCount;
  i64 location[AurexDropCapacity];  // stored map units
  i64 time[AurexDropCapacity];      // milliseconds since 1601-01-01 UTC
  u64 isConeDrop[AurexDropCapacity / 64];
};

struct RozavazeVozoRadurorer {
  u32 entryCount;
  u64 armed[KobaDropCapacity / 64];
  u64 dud[KobaDropCapacity / 64];
  u64 bay[KobaDropCapacity / 64];
  i64 location[KobaDropCapacity];
  i64 dropTime[KobaDropCapacity];
  u32 logNameHash[KobaDropCapacity];
  u32 payloadId[KobaDropCapacity];
  u8 weight[KobaDropCapacity];
};

struct BluetoothPayloadParser {
  u32 unused;
};
