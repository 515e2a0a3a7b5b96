/*
 * Turns the digits in a log's name into a sortable time and orders names by it. Parsing starts at
 * the first digit, so leading text is ignored. The comparison takes times parsed beforehand and
 * looks at the names' bytes only when both times are 0.
 */
#include "FlightLog/FlightLogNames.h"

#include <cstring>

#include "Foundation/TextParsing.h"

namespace {

const i64 DaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

i64 firstDigit(const String& name) {
  i64 at = 0;
  while (at < name.length && !(name.text[at] >= '0' && name.text[at] <= '9')) at++;
  return at;
}

bool isLeapYear(i64 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

i64 parseLogNameTime(const String& name) {
  i64 n = name.length;
  i64 cursor = firstDigit(name);
  i64 parts[6];
  for (int i = 0; i < 6; ++i) {
    parts[i] = parseInteger(name.text, &cursor, n, -1);
    if (i < 5) cursor++;  // one separator byte, whatever it is
  }
  i64 year = parts[0], month = parts[1], day = parts[2], hour = parts[3], minute = parts[4], second = parts[5];
  if (year < 1601 || month < 1 || day < 1 || hour < 0 || minute < 0 || second < 0) return 0;
  // A name's numbers may be as long as the name: a date so far out that the
  // milliseconds would overflow counts as none rather than wrapping.
  const i64 yearLimit = 200000, fieldLimit = (i64)1 << 30;
  if (year > yearLimit || day > fieldLimit || hour > fieldLimit || minute > fieldLimit || second > fieldLimit) return 0;
  i64 y = year - 1601;
  // Leap days of the finished years only: 2024 gives y = 423, hence 97 + 0 + 5 = 102; its own is
  // added below, from March on.
  i64 days = 365 * y + 97 * (y / 400) + 24 * (y % 400 / 100) + y % 100 / 4 + day - 1;
  if (month <= 12) days += DaysBeforeMonth[month - 1] + (month >= 3 && isLeapYear(year) ? 1 : 0);
  return (((days * 24 + hour) * 60 + minute) * 60 + second) * 1000;
}

bool compareTimedFlightLogNames(i64 ta, const String& a, i64 tb, const String& b) {
  // Equal times give false both ways, so such logs tie whatever their names.
  if (ta != 0 && tb != 0) return ta > tb;
  if (ta != 0 || tb != 0) return ta != 0;
  i64 common = a.length < b.length ? a.length : b.length;
  int order = memcmp(a.text, b.text, (size_t)common);
  if (order != 0) return order < 0;
  // After a shared prefix the shorter name comes first; identical names give false, as a strict
  // order needs.
  return a.length < b.length;
}

void readLogNameYearMonth(const String& name, i64* year, i64* month) {
  i64 cursor = firstDigit(name);
  *year = parseInteger(name.text, &cursor, name.length, 0);
  cursor++;
  *month = parseInteger(name.text, &cursor, name.length, 0);
}
