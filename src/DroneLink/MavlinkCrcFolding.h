#pragma once
// The MAVLink checksum (CRC-16/MCRF4XX) over a run of 32 bytes or more by
// carry-less multiplication: sixteen bytes at a time are folded onto the
// next sixteen with two multiplications, the last sixteen are brought down
// to eight by two more, and only those eight go through the tables. A flight
// log is checked entry by entry, so the short runs (most entries hold 16 to
// 80 bytes) matter as much as the long ones.
#include "Foundation/Types.h"

enum : i64 { MavlinkCrcFoldingMinimum = 32 };

// Sixteen tables: table k advances the checksum over a byte and k zero bytes
// after it, so sixteen bytes fold in with sixteen look-ups and no chain of
// dependent steps.
struct MavlinkCrcTableSet {
  u16 values[16][256];
};
extern const MavlinkCrcTableSet MavlinkCrcTables;

// Answers false, and leaves result alone, where the processor cannot
// multiply without carries (then the tables do it all).
bool foldMavlinkCrc(u16 crc, const u8* bytes, i64 length, u16* result);

// The same checksum by the tables alone, whatever the processor: what runs
// where folding is not available, and for runs shorter than the minimum.
u16 accumulateMavlinkCrcByTables(u16 crc, const u8* bytes, i64 length);
