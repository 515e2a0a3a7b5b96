/*
 * Derives program time from a monotonic OS clock and a stored start, wall time from the OS's UTC
 * clock, and splits millisecond counts into calendar fields and texts. The start is one atomic
 * shared by all threads, and the two clock pointers initially lead to the functions here.
 */
#include "Foundation/DateTime.h"

#include <atomic>

#include "Foundation/OsTime.h"

static std::atomic<i64> programTimeStart{0};

void startProgramTime() { programTimeStart.store(osMonotonicMicroseconds(), std::memory_order_relaxed); }

// The OS clock already counts whole microseconds in 64 bits, so program time
// stays exact for far longer than any run.
i64 getMicrosecondsSinceStart() { return osMonotonicMicroseconds() - programTimeStart.load(std::memory_order_relaxed); }

// Moving the start back makes the elapsed time larger by the same amount.
void advanceProgramTime(i64 microseconds) { programTimeStart.fetch_sub(microseconds, std::memory_order_relaxed); }

i64 getUtcTimeMs() { return osMillisecondsSince1601Utc(); }

i64 (*programClock)() = getMicrosecondsSinceStart;
i64 (*wallClock)() = getUtcTimeMs;

i64 getLocalTimeOffsetMs() { return osLocalOffsetMinutes(osMillisecondsSince1601Utc()) * 60000; }

static void writeTwoDigits(u32 value, char* text) {
  text[0] = (char)('0' + value / 10 % 10);
  text[1] = (char)('0' + value % 10);
  text[2] = 0;
}

DateTime dateTimeFromMilliseconds(i64 ms) {
  const i64 Day = 86400000;
  const i64 Cycle = 146097 * Day;
  const i64 Century = 36524 * Day;
  const i64 FourYears = 1461 * Day;
  const i64 Year = 365 * Day;
  i64 k = ms / Cycle;
  // Division truncates towards zero, so negative times need the floor: -1 gives k = -1 and the
  // last millisecond of 1600.
  if (ms % Cycle < 0) --k;
  i64 r = ms - k * Cycle;
  i64 c = r / Century;
  // Four centuries are one day short of a cycle, so its last day would give c = 4. The year clamp
  // below does the same for the last day of four years.
  if (c > 3) c = 3;
  r -= c * Century;
  i64 q = r / FourYears;
  r %= FourYears;
  i64 y = r / Year;
  if (y > 3) y = 3;
  r -= y * Year;
  DateTime t = {};
  t.year = (u16)(((4 * k + c) * 25 + q) * 4 + y + 1601);
  // Leap days end each group of four years, except in a century's last group unless it is the
  // cycle's last century. 1900 has c = 2, q = 24, y = 3 and is common; 2000 has c = 3 and is leap.
  bool leap = y == 3 && (q != 24 || c == 3);
  i64 dayOfYear = r / Day;
  static const u16 monthStarts[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                         {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
  const u16* starts = monthStarts[leap ? 1 : 0];
  u32 month = 1;
  while (month < 12 && dayOfYear >= starts[month]) ++month;
  t.month = (u8)month;
  t.day = (u8)(dayOfYear - starts[month - 1] + 1);
  i64 rest = r % Day;
  t.hour = (u8)(rest / 3600000);
  t.minute = (u8)(rest / 60000 % 60);
  t.second = (u8)(rest / 1000 % 60);
  t.millisecond = (u16)(rest % 1000);
  writeTwoDigits(t.month, t.monthText);
  writeTwoDigits(t.day, t.dayText);
  writeTwoDigits(t.hour, t.hourText);
  writeTwoDigits(t.minute, t.minuteText);
  writeTwoDigits(t.second, t.secondText);
  t.millisecondText[0] = (char)('0' + t.millisecond / 100);
  writeTwoDigits(t.millisecond % 100, t.millisecondText + 1);
  return t;
}
