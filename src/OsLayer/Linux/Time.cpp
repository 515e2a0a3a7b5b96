/*
 * Reads the monotonic and wall clocks and finds the local UTC offset at a given instant.
 */
#include <time.h>

#include "Foundation/OsTime.h"

// Seconds from 1601-01-01 to the Unix epoch.
static const i64 SecondsFrom1601To1970 = 11644473600;

i64 osMonotonicMicroseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (i64)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

i64 osMillisecondsSince1601Utc() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ((i64)ts.tv_sec + SecondsFrom1601To1970) * 1000 + ts.tv_nsec / 1000000;
}

// Daylight saving counts as of the given time; 7200 seconds east of UTC gives 120.
i64 osLocalOffsetMinutes(i64 millisecondsSince1601Utc) {
  time_t t = (time_t)(millisecondsSince1601Utc / 1000 - SecondsFrom1601To1970);
  tm local;
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff / 60;
}
