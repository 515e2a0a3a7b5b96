#pragma once
// The state of a PX4 compass calibration as the vehicle's "[cal] " status
// texts tell it: whether one runs, its outcome, which sides are still to do
// and which side is being turned. Worked out anew from the texts each time,
// so it follows the live link and a replayed log alike.
#include "DroneLink/StatusText.h"

enum CompassSide : i32 {
  CompassSideNone = -1,
  CompassSideBottom = 0,  // PX4's "down"
  CompassSideFront = 1,
  CompassSideBack = 2,
  CompassSideLeft = 3,
  CompassSideRight = 4,
  CompassSideTop = 5,  // PX4's "up"
  CompassSideCount = 6,
};
enum : u32 { CompassAllSidesPending = (1u << CompassSideCount) - 1 };

// PX4's word for each side, in CompassSide order.
extern const char* const compassSideWords[CompassSideCount];

struct CompassCalibrationStatus {
  u32 calibrating;
  u32 pendingMask;  // bit i: side i still to do
  i32 currentSide;  // CompassSide
  String result;    // empty while none
  u64 decidedTime;  // of the text that decided calibrating or the result; 0 = none did
};

// Any ring: head and tail as found, lengths beyond the entry's room clamped.
CompassCalibrationStatus deriveCompassCalibrationStatus(const StatusTextRing* ring);
