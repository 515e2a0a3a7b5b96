#pragma once
// The inspector's field lines of one logged MAVLink message: one line per
// field, "name: value unit\n", for the 63 message ids it knows; nothing for
// any other id. Reads only the frame's 255-byte zero-filled payload, so a
// field a short payload does not carry prints as 0.
#include "Foundation/ByteWriter.h"

struct MavlinkFrame;

// What a decoder needs beyond the packet itself. The viewer fills it once a
// frame: the first two from the replay of the whole log, the last two live.
struct MavlinkFieldsContext {
  // The autopilot's sender ids (system id << 8 | component id) and the
  // capability bits of its last AUTOPILOT_VERSION: a PARAM_VALUE from it is
  // read as a float when it announced the C-cast parameter encoding.
  u16 autopilotSenderId;
  u64 autopilotCapabilities;
  // The "Units" setting (DisplayUnits) for the NextVision temperatures.
  u32 units;
  // Local time minus UTC now (getLocalTimeOffsetMs) for the Remote ID date.
  i64 localTimeOffsetMs;
};

// Appends the field lines of the frame's message (id, payload, payload length
// as received, sender ids) to the detail text. The caller writes the header
// line before and the empty line after.
void appendMavlinkMessageFields(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* detail);
