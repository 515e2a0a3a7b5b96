#pragma once
// The generated MAVLink tables (MavlinkTables.cpp, written by
// tools/make-mavlink-tables). Read through getMavlinkCrcExtra,
// getMavlinkMessageName, getMavlinkV1PayloadLength and getMavCmdName.
#include "Foundation/Types.h"

enum { MavlinkTableIdCount = 441, MavCmdTableIdCount = 261, MavlinkV1IdCount = 256 };

// CRC_EXTRA of ids 0..440; 0 marks an unknown id (395 is known with 0).
extern const u8 MavlinkCrcExtraTable[MavlinkTableIdCount];
// MAVLink 1 payload length of ids 0..255: the fields before the extensions;
// 0 marks an id without a published definition.
extern const u8 MavlinkV1PayloadLengthTable[MavlinkV1IdCount];
extern const char* const MavlinkMessageNameTable[MavlinkTableIdCount];
extern const char* const MavCmdNameTable[MavCmdTableIdCount];
// The Open Drone ID messages, the only known ids above 440: -1 / null for others.
i32 getOpenDroneIdCrcExtra(u32 messageId);
const char* getOpenDroneIdMessageName(u32 messageId);
// MAV_CMD names of ids above 260; null for an unnamed id.
const char* getSparseMavCmdName(i32 command);
