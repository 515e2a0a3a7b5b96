#pragma once
// The two clocks: program time in microseconds since start, and wall-clock
// time in milliseconds since 1601-01-01 00:00 UTC; and calendar dates.
#include "Foundation/Types.h"

// One second of program time, which counts microseconds.
inline constexpr i64 Second = 1000000;

// Wall-clock milliseconds minus this are Unix milliseconds.
enum : i64 { UnixEpochMsSince1601 = 11644473600000ll };

struct DateTime {
  u16 year;
  u8 month;   // 1-12
  u8 day;     // 1-31
  u8 hour;    // 0-23
  u8 minute;  // 0-59
  u8 second;  // 0-59
  u16 millisecond;
  // Zero-padded, NUL-terminated texts for file names and displays.
  char monthText[3];
  char dayText[3];
  char hourText[3];
  char minuteText[3];
  char secondText[3];
  char millisecondText[4];
};

// Marks the start of program time; start-up calls it once before anything
// is timed.
void startProgramTime();
i64 getMicrosecondsSinceStart();
// Moves program time on at once, as if the process had stood still that
// long. The program itself never calls it: tests let a timeout of the
// program pass without waiting it out.
void advanceProgramTime(i64 microseconds);
i64 getUtcTimeMs();
// The clocks the network stack, video inputs, elevation maps, flight logger
// and simulator read: these two by default. Tests point them elsewhere to
// walk through time-outs, fix a log's name or fly minutes in seconds, and
// point them back when done.
extern i64 (*programClock)();
extern i64 (*wallClock)();
// Local time minus UTC, in milliseconds, as it is now.
i64 getLocalTimeOffsetMs();
// Proleptic Gregorian calendar, no leap seconds; negative values are before
// 1601.
DateTime dateTimeFromMilliseconds(i64 milliseconds);
