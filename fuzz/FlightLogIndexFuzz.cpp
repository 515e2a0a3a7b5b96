// Any bytes as a flight-log file: the index keeps every pointer inside the
// buffer, every payload inside the compacted data and the entries after the
// Header in time order; then up to 10,000 entries replay into one copy of
// the drone and application state without touching anything outside it.
#include <stdlib.h>
#include <string.h>

#include "Cameras/CameraLinkHandlers.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "Payloads/PayloadLinkHandlers.h"
#include "FlightLog/FlightLogReplay.h"

// The drone link's camera and payload handlers, installed before the first datagram.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registerCameraHandlers(&droneLinkHandlers);
  registerPayloadHandlers(&droneLinkHandlers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FlightLogReplay* replay = (FlightLogReplay*)calloc(1, sizeof(FlightLogReplay));
  // An 8-aligned heap block of exactly the file's size, so the sanitizer
  // sees its end.
  u8* buffer = (u8*)aligned_alloc(8, (size + 7) / 8 * 8 + 8);
  memcpy(buffer, data, size);
  FlightLogIndex index = optimizeFlightLogFile(buffer, (i64)size);
  if (index.errorText.length == 0) {
    u8* end = buffer + size;
    if (index.entryCount <= 0 || index.payloadBase != buffer + 13 * index.entryCount || index.payloadEnd > end) {
      abort();
    }
    i64 payloadBytes = index.payloadEnd - index.payloadBase;
    for (i64 i = 0; i < index.entryCount; ++i) {
      if ((i64)(index.entryOffsets[i] >> 16) + flightLogEntryLength(&index, i) > payloadBytes) abort();
      if (i > index.headerEnd && index.entryTimes[i] < index.entryTimes[i - 1]) abort();
    }
    if (index.headerEnd < 0 || index.headerEnd > index.entryCount) abort();
    if (index.headerEnd > 0 && index.entryTypes[index.headerEnd - 1] != FlightLogHeader) abort();
    initFlightLogReplay(replay, makeString("fuzz.svlog3"), 0);
    i64 cursor = 0;
    for (i32 n = 0; n < 10000; ++n) {
      // Long steps: a fuzzed gap of weeks must not become millions of frames.
      ReplayStep step = replayFlightLogTo(&cursor, INT64_MAX, 1000000, nullptr, nullptr, &index, replay);
      if (step.type == FlightLogReplayNoEntry) break;
      if (step.payload < index.payloadBase || step.payload + step.length > index.payloadEnd) abort();
    }
    if (replay->missionEditor.waypointCount > WaypointCapacity || replay->geofence.vertexCount > 100 ||
        replay->transectRegion.vertexCount > 100 || replay->logger.pendingCount > (i32)FlightLogPendingCapacity) {
      abort();
    }
  }
  free(buffer);
  return 0;
}
