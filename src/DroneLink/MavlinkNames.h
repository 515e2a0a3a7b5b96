#pragma once
// The names shown for MAVLink message ids and MAV_CMD command ids.
#include "Foundation/String.h"

// The message's name, or "Unrecognized message".
String getMavlinkMessageName(i64 messageId);
// The command's name without the "MAV_CMD_" prefix (NextVision's camera
// commands by their own names), or null; callers then show "Unrecognized Command".
const char* getMavCmdName(i64 command);
