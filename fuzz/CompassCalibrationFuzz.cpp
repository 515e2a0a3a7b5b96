// The vehicle's status texts as a compass calibration reads them: any ring
// (head and tail anywhere, lengths past the entry's room, any bytes), built
// from texts that mostly carry the "[cal] " words so the scan gets deep. The
// derived state always stays in range and the result text inside its room.
#include <stdlib.h>
#include <string.h>

#include "DroneLink/CompassCalibrationStatus.h"
#include "FuzzInput.h"

static StatusTextRing ring;

static const char* const fragments[] = {
    "[cal] ", "calibration started: 2 mag", "calibration started: 2 gyro", "Rotate vehicle", "calibration ",
    "done: ", "failed: ", "cancelled", "progress <100>", "pending: ", "back front left right up down",
    " orientation detected", " side done, rotate to a different side", " side calibration: progress <",
    "down", "front", "back", "left", "right", "up", " ",
};

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  FuzzByteSource in = {data, size, 0};
  memset(&ring, 0, sizeof ring);
  ring.head = in.get<u8>();
  ring.tail = in.get<u8>();
  u32 entries = in.get<u8>();
  for (u32 k = 0; k < entries && in.at < in.size; ++k) {
    StatusTextEntry& e = ring.entries[(u8)(ring.head - 1 - k)];
    u8 pieces = in.get<u8>() % 8;
    u32 at = 0;
    for (u8 p = 0; p < pieces; ++p) {
      u8 pick = in.get<u8>();
      const char* piece = fragments[pick % (sizeof fragments / sizeof fragments[0])];
      size_t n = strlen(piece);
      if (pick >= 200) {  // raw bytes instead of a fragment
        n = pick - 200u;
        for (size_t i = 0; i < n && at < StatusTextCapacity; ++i) e.text[at++] = in.get<u8>();
        continue;
      }
      for (size_t i = 0; i < n && at < StatusTextCapacity; ++i) e.text[at++] = (u8)piece[i];
    }
    // Sometimes a length past the text's room, as a damaged record would hold.
    e.length = (in.get<u8>() & 1) ? (u16)(at + in.get<u16>()) : (u16)at;
  }
  CompassCalibrationStatus s = deriveCompassCalibrationStatus(&ring);
  if (s.calibrating > 1) abort();
  if (s.pendingMask > CompassAllSidesPending) abort();
  if (s.currentSide < CompassSideNone || s.currentSide >= CompassSideCount) abort();
  if (s.result.length > StringCapacity) abort();
  if (s.calibrating && s.result.length != 0) abort();
  return 0;
}
