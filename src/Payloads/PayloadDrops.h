#pragma once
// Where spheres, cones and charges fell: two application records that the
// App Cache keeps byte for byte (its rows count the real entries) and the
// frame expires after "Aurex drop location persistence (hours)". Entries of
// a link to the built-in simulator follow the real ones.
#include "Foundation/Types.h"

enum { AurexDropCapacity = 32768, KobaDropCapacity = 256 };

// Stored map units: map x and y times 2^31.
struct StoredMapPoint {
  i32 x;
  i32 y;
};
static_assert(sizeof(StoredMapPoint) == 8);

struct AurexDropLocations {
  i32 takeoffDropCount;
  i32 lastKnownDropCount;
  i32 realCount;
  i32 simulatedCount;
  StoredMapPoint coordinates[AurexDropCapacity];
  u64 times[AurexDropCapacity];  // ms since 1601-01-01 UTC
  u64 nimbrilBits[AurexDropCapacity / 64];
};

struct RozavazeVozoRadurorer {
  i32 realCount;
  i32 simulatedCount;
  u64 armedBits[KobaDropCapacity / 64];
  u64 dudBits[KobaDropCapacity / 64];
  u64 bayBits[KobaDropCapacity / 64];  // 1 back bay
  StoredMapPoint coordinates[KobaDropCapacity];
  u64 times[KobaDropCapacity];  // ms since 1601-01-01 UTC
  u32 logNameHashes[KobaDropCapacity];  // CRC-32 of the log file's base name
  u32 payloadIds[KobaDropCapacity];
  u8 weights[KobaDropCapacity];
};

struct VehicleState;
// The vehicle's displayed position in stored map units; 0 when it lies
// outside the i32 range (an x of exactly 2^31 wraps to -2^31).
u32 storedVehiclePoint(const VehicleState* vehicle, StoredMapPoint* out);
