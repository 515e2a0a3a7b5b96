#pragma once
// A flight-log entry that its producer keeps ready, so that a log opened
// later begins with it: the producer owns the record and its payload buffer
// and lists a pointer to it with the flight logger every frame.
#include "Foundation/ByteWriter.h"

struct PendingLogEntry {
  i64 time;           // capture time, program microseconds
  ByteWriter writer;  // the payload: buffer and position (its length)
  u32 type;           // the entry type of the flight-log file
};
