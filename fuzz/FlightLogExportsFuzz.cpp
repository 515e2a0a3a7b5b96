// Any bytes as a flight log, through every export the log job runs: the
// counting pass and the writing pass into a block of exactly the counted
// size give the same length, and no writer overflows. Each export's text
// lands in a heap block of that size, so a write past it is seen.
#include <stdlib.h>
#include <string.h>

#include "Cameras/CameraLinkHandlers.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "Payloads/PayloadLinkHandlers.h"
#include "FlightLog/FlightLogExports.h"

namespace {

template <typename Export>
void twoPasses(Export run) {
  ByteWriter counter = makeCountingWriter();
  run(&counter);
  if (counter.overflow || counter.position < 0) abort();
  u8* block = (u8*)malloc(counter.position ? (size_t)counter.position : 1);
  ByteWriter w = makeByteWriter(block, counter.position);
  run(&w);
  if (w.overflow || w.position != counter.position) abort();
  free(block);
}

}  // namespace

// The drone link's camera and payload handlers, installed before the first datagram.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registerCameraHandlers(&droneLinkHandlers);
  registerPayloadHandlers(&droneLinkHandlers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FlightLogReplay* replay = (FlightLogReplay*)calloc(1, sizeof(FlightLogReplay));
  if (size < 1) return 0;
  u32 kinds = data[0];
  u8* buffer = (u8*)aligned_alloc(8, (size + 7) / 8 * 8 + 8);
  memcpy(buffer, data + 1, size - 1);
  FlightLogIndex index = optimizeFlightLogFile(buffer, (i64)size - 1);
  // The exports step the replayed world each second between entries: a
  // fuzzed gap of weeks would be millions of frames, so longer logs are
  // left to the index fuzzer.
  bool shortLog = index.errorText.length == 0 && index.entryCount <= 2000;
  u32 earliest = UINT32_MAX, latest = 0;
  for (i64 i = 0; shortLog && i < index.entryCount; ++i) {
    earliest = index.entryTimes[i] < earliest ? index.entryTimes[i] : earliest;
    latest = index.entryTimes[i] > latest ? index.entryTimes[i] : latest;
  }
  shortLog = shortLog && latest - earliest <= 120000;
  if (shortLog) {
    String name = makeString("fuzz \"log\"<&>.svlog3");
    u32 initial = kinds & 1 ? ~0u : kinds;
    twoPasses([&](ByteWriter* w) { exportGpx(replay, &index, name, initial, kinds % 6, w); });
    twoPasses([&](ByteWriter* w) { exportAdsbHeader(&index, name, w); });
    if (kinds & 2) twoPasses([&](ByteWriter* w) { exportV2Csv(replay, &index, name, initial, w); });
    if (kinds & 4) twoPasses([&](ByteWriter* w) { exportPhotoInfoCsv(replay, &index, name, initial, w); });
    if (kinds & 8) twoPasses([&](ByteWriter* w) { exportInputLatencyCsv(replay, &index, name, initial, w); });
    if (kinds & 16) {
      String video = makeString("Wiris Pro Visible");
      i64 start = index.startTime + (kinds >> 5) * 100;
      twoPasses([&](ByteWriter* w) {
        ByteWriter shift = makeCountingWriter();
        exportFmvCsv(replay, &index, name, initial, start, 5000, kinds & 32, video, w, &shift);
      });
      twoPasses([&](ByteWriter* w) {
        ByteWriter table = makeCountingWriter();
        exportFmvCsv(replay, &index, name, initial, start, 5000, kinds & 32, video, &table, w);
      });
    }
    // The parameters the replay left behind, one file per component.
    const ParameterStore* store = &replay->drone.parameters;
    for (i32 i = 0; i < store->entryCount && i < ParameterStoreCapacity && i < 8; ++i) {
      if (!store->devices[i]) continue;
      u16 key = store->devices[i]->targetIds;
      twoPasses([&](ByteWriter* w) { writeParameterFile(store, key, index.startTime, index.timeShiftMs, w); });
    }
  }
  free(buffer);
  return 0;
}
