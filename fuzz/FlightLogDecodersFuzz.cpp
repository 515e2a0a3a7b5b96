// Each decoder of the replay on any payload: the first byte picks the
// decoder, the rest is the payload, in a heap block of exactly its length so
// that a read past it is seen. What the decoders fill stays within its
// capacities.
#include <stdlib.h>
#include <string.h>

#include "Cameras/CameraLinkHandlers.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "Payloads/PayloadLinkHandlers.h"
#include "FlightLog/FlightLogReplay.h"

typedef void (*Decoder)(FlightLogReplay* replay, const u8* payload, u64 length);

// The drone link's camera and payload handlers, installed before the first datagram.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registerCameraHandlers(&droneLinkHandlers);
  registerPayloadHandlers(&droneLinkHandlers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FlightLogReplay* replay = (FlightLogReplay*)calloc(1, sizeof(FlightLogReplay));
  static const Decoder decoders[] = {replayMissionEntry,        replayGeofenceEntry,        replayPositionEntry,
                                     replayControllerModelEntry, replayVideoStatisticsEntry, replaySettingEntry,
                                     replayControllerAxesEntry,  replayStreamUrlEntry};
  if (size < 1) return 0;
  Decoder decoder = decoders[data[0] % (sizeof decoders / sizeof decoders[0])];
  size_t length = size - 1;
  u8* payload = (u8*)malloc(length ? length : 1);
  memcpy(payload, data + 1, length);
  initFlightLogReplay(replay, makeString("fuzz.svlog3"), 0);
  decoder(replay, payload, length);
  free(payload);
  if (replay->missionEditor.waypointCount < 0 || replay->missionEditor.waypointCount > WaypointCapacity ||
      replay->geofence.vertexCount < 0 || replay->geofence.vertexCount > 100 ||
      replay->transectRegion.vertexCount < 0 || replay->transectRegion.vertexCount > 100 ||
      replay->gamePad.name.length > 253 || replay->announcedStreamUrl.length > 253) {
    abort();
  }
  if (replay->preferences.mavlinkConnection.droneAddress.family != 0) abort();  // never a real drone
  return 0;
}
