#pragma once
// The framing of one flight-log entry, the one form every writer of a
// ".svlog3" file uses: u8 type, i64 Unix milliseconds, u16 payload length,
// the payload, u16 check value, all little-endian. The check value is the
// MAVLink checksum (CRC-16/MCRF4XX) of the payload with the type byte
// folded in last, as a message's extra byte is; the time and the length are
// not covered. It sits with the drone link because its producers (the drone
// link, the payloads' verdict entries) lie below the flight logs.
#include "Foundation/ByteWriter.h"

enum FlightLogEntryType : u32 {
  FlightLogKeptMavlink = 0,
  FlightLogIncomingMavlink = 1,
  FlightLogOtherLinkMavlink = 2,
  FlightLogOutgoingDroneMavlink = 3,
  FlightLogOutgoingCameraMavlink = 4,
  FlightLogOutgoingRelayedDroneMavlink = 5,
  FlightLogOutgoingRelayedCameraMavlink = 6,
  FlightLogHeader = 7,
  FlightLogStartedMission = 8,
  FlightLogPayloadGeofence = 9,
  FlightLogAugmentedPosition = 10,
  FlightLogButtonReleased = 11,
  FlightLogButtonPressed = 12,
  FlightLogControllerModel = 13,
  FlightLogVideoStreamStatus = 14,
  FlightLogPreference = 15,
  FlightLogControllerAxes = 16,
  FlightLogRtspUrl = 17,
  FlightLogEdit = 18,
  FlightLogSilvusRssiReport = 19,
  FlightLogMicroSharkCommand = 20,
  FlightLogEntryTypeCount = 21,
};

enum : u32 {
  FlightLogFramingLength = 11,  // type, time, length
  FlightLogEntryOverhead = 13,  // framing and check value
  FlightLogMaxPayloadLength = 65535,
  FlightLogEditPayloadLength = 18,
};

// Type, time and a zero length placeholder; the mark patches the length.
LengthFieldMark beginFlightLogEntry(ByteWriter* w, i64 unixMs, u32 type);
// The check value of a payload given in two parts (either may be empty).
u16 computeFlightLogCheckValue(const u8* first, i64 firstLength, const u8* second, i64 secondLength, u8 type);
// For an entry built whole in one writer from entryStart: patches the length
// with what was written after the framing and appends the check value. A
// writer that overflowed holds a cut payload, framed as written.
void finishFlightLogEntry(LengthFieldMark* mark, i64 entryStart, ByteWriter* w);
