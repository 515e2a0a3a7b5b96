#pragma once
// The records of the drone link, payloads and missions that this layer keeps
// in the App Cache, with only the members it touches. Their subsystems grow
// them when they arrive; the members here keep their order and sizes.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

enum { AurexDropCapacity = 32768, KobaDropCapacity = 256 };

struct RelayState {
  u8 privateKey[32];
  u8 publicKey[32];
  AddressRecord controllingListener;
  u8 controllingListenerPassword[8];
};

struct RelayClientState {
  String deviceName;
  u8 privateKey[32];
  u8 randomBytes[2];
  u8 publicKey[32];
  u8 relayPassword[8];
};

struct ArduCopterIdentification {
  u32 idType;
  u8 id[20];
};

struct AurexDropLocations {
  u32 dropCountAtTakeoff;
  u32 lastKnownDropCount;
  u32 entryCount;
  i64 location[AurexDropCapacity];
  i64 time[AurexDropCapacity];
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

struct TakeoffLocation {
  u8 bytes[32];
};

// One web-tile basemap (maps subsystem); the settings keep two of them whole.
struct BasemapSettings {
  u32 saveAs;  // 0 png, 1 jpg
  u8 maxZoom;
  u8 minZoom;
  u32 minZoomFallback;  // index into the fallback basemap names
  String url;
  String subfolder;
  String attribution;
  String extraHeader;
};

enum { BuiltInBasemapCount = 6 };
extern const BasemapSettings builtInBasemaps[BuiltInBasemapCount];

// Controller inputs that settings bind to actions, by name: 57 inputs, then
// the same 57 inverted.
enum { ControllerInputBaseCount = 57, ControllerInputCount = 114 };
extern const char* const controllerInputNames[ControllerInputCount];
