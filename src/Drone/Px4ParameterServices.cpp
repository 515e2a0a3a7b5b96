/*
 * Decodes PX4 parameter reports into their records. The other calls do nothing, and the name table
 * is null with a count of 0.
 */
#include "Drone/Px4ParameterServices.h"

#include <cstring>

#include "Drone/MavlinkFraming.h"

void markParameterNeeded(ParameterRecord*, i64) {}

void handlePx4ParamValue(ParameterStore*, ParameterRecord* record, i64 now, const MavlinkFrame* frame,
                         MavlinkDevice*) {
  if (!record) return;
  const u8* p = frame->payload;
  // The type byte follows the 4-byte value, two 16-bit counters and the 16-byte name: 4 + 2 + 2 +
  // 16 = 24.
  u8 type = p[24];
  f64 value;
  switch (type) {
    case 1: value = p[0]; break;
    case 2: value = (i8)p[0]; break;
    case 3: value = (u16)(p[0] | p[1] << 8); break;
    case 4: value = (i16)(p[0] | p[1] << 8); break;
    // The top byte is widened before the shift, so a value with bit 31 set does not overflow an
    // int.
    case 5: value = (u32)(p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24); break;
    case 6: value = (i32)(p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24); break;
    case 9: {
      f32 real;
      memcpy(&real, p, 4);
      value = real;
      break;
    }
    // Returning here keeps the record's earlier value and time.
    default: return;  // the 8-byte types are none of PX4's tracked parameters
  }
  record->receivedValue = value;
  record->receivedTime = now;
}

void sendParameterSetIfNecessary(ParameterRecord*, const u8*, i32, MavlinkDevice*, i64, u32) {}

void fullParameterListByName(ParameterStore*, const u8 (*)[16], i32, MavlinkDevice*, u32) {}

void requestMessageIntervals(u16, const MessageIntervalWanted*, i32, MessageIntervalTrack*, const AddressRecord*,
                             Socket*, u8*, u16, LinkStatistics*, i64) {}

const u8 (*px4ParameterNameTable(i32* count))[16] {
  *count = 0;
  return nullptr;
}
