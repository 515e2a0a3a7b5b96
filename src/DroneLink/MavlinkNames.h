#pragma once
// The names shown for MAVLink message ids and MAV_CMD command ids.
#include "Foundation/String.h"

// The message's name, or "Unrecognized message".
String getMavlinkMessageName(i64 messageId);
// The NextVision camera's own commands take the numbers from
// NextVisionFirstCommand on, one for each of its NextVisionCommandCount.
enum : u16 { NextVisionFirstCommand = 20300, NextVisionCommandCount = 74 };

// The command's name without the "MAV_CMD_" prefix (NextVision's camera
// commands by their own names), or null; callers then show "Unrecognized Command".
const char* getMavCmdName(i64 command);
// The name of a NextVision report type (V2_EXTENSION's first u16), or null.
const char* getNextVisionReportName(i64 reportType);
// A packed firmware version (AUTOPILOT_VERSION, GIMBAL_DEVICE_INFORMATION) as
// "major.minor.patch " and the name of its release type in the low byte
// ("Dev", "Alpha", "Beta", "Release Candidate", "Official"; nothing for
// other values).
void writeMavlinkFirmwareVersion(u32 version, ByteWriter* w);
