#pragma once
// The MAVLink checksum (CRC-16/MCRF4XX) over a run of 32 bytes or more by
// carry-less multiplication: sixteen bytes at a time are folded onto the
// next sixteen with two multiplications, and only the last sixteen go
// through the tables. A flight log is checked entry by entry, so the short
// runs (most entries hold 16 to 80 bytes) matter as much as the long ones.
#include "Foundation/Types.h"

enum : i64 { MavlinkCrcFoldingMinimum = 32 };

// Answers false, and leaves result alone, where the processor cannot
// multiply without carries (then the tables do it all).
bool foldMavlinkCrc(u16 crc, const u8* bytes, i64 length, u16* result);
