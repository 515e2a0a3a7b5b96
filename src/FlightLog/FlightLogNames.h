#pragma once
// The order of the flight-log list: the date and time written in a log's
// name, newest first, and the undated names after them byte by byte.
#include "Foundation/String.h"

// Milliseconds since 1601-01-01 00:00 of the date and time in the name, as
// written (no time zone applied); 0 when the name holds none.
i64 parseLogNameTime(const String& name);
// a is listed before b, given both names' times (a list sorts many names and
// reads each name's time once).
bool compareTimedFlightLogNames(i64 ta, const String& a, i64 tb, const String& b);
// The first two integers of the name (a log's year and month), 0 where none.
void readLogNameYearMonth(const String& name, i64* year, i64* month);
