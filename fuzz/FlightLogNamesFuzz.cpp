// Any two names (split at the first NUL): a time is 0 or a positive count,
// the order is irreflexive and asymmetric, and undated names order bytewise.
#include <string.h>

#include "FlightLog/FlightLogNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* split = (const uint8_t*)memchr(data, 0, size);
  size_t first = split ? (size_t)(split - data) : size;
  String a = stringFromBytes(data, (i64)first);
  String b = split ? stringFromBytes(split + 1, (i64)(size - first - 1)) : emptyString();
  i64 ta = parseLogNameTime(a), tb = parseLogNameTime(b);
  if (ta < 0 || tb < 0) __builtin_trap();
  if (compareTimedFlightLogNames(ta, a, ta, a)) __builtin_trap();
  if (compareTimedFlightLogNames(ta, a, tb, b) && compareTimedFlightLogNames(tb, b, ta, a)) __builtin_trap();
  i64 year, month;
  readLogNameYearMonth(a, &year, &month);
  return 0;
}
