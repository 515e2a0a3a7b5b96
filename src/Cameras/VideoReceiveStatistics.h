#pragma once
// Per-stream receive counters of the live video, turned once a second into a
// rate, a percentage and a flight-log record (entry type 14).
#include "Foundation/ByteWriter.h"
#include "Foundation/PendingLogEntry.h"

enum {
  VideoStatisticsRecordSize = 32,
  VideoStatisticsIntervalMicroseconds = 1000000,
};

struct FlightLogger;

struct VideoReceiveStatistics {
  i64 lastPacketTime;  // program µs; 0 = none yet
  i64 packets;
  i64 lost;
  i64 bytes;
  u8 percentReceived;
  i64 bytesPerSecond;
  i64 lastUpdateTime;
  i64 packetsAtUpdate;
  i64 lostAtUpdate;
  i64 bytesAtUpdate;
  u8 record[VideoStatisticsRecordSize];
  PendingLogEntry pendingRecord;
};

// Adds a counted loss change (a late packet takes one back), never below 0.
void addVideoLoss(VideoReceiveStatistics* s, i64 change);
void updateVideoReceiveStatistics(VideoReceiveStatistics* s, FlightLogger* logger, u32 width, u32 height, i64 now);
