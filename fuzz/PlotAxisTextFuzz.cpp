// The plot pages' axis text over any typed text: the name around any
// selection (ends in any order, inside or outside the text), the insertion
// of any suggestion (the text stays within its 2,000 bytes) and the verdict
// on the result against a few random message kinds of the log.
#include <string.h>

#include "FuzzInput.h"
#include "Platform/Preferences.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogPlotPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteSource in{data, size, 0};
  static LogMessageKeyTable keys;
  static PlotExpression record;
  static PlotAxisText axis;
  memset(&keys, 0, sizeof keys);
  u8 kinds = in.get<u8>() % 8;
  for (u8 k = 0; k < kinds; ++k) countLogMessageKey(in.get<u64>(), &keys);
  // Selection ends a little beyond either end of the text as well.
  i64 anchor = (i64)in.get<i16>(), caret = (i64)in.get<i16>();
  String suggestion = in.text();
  size_t length = size - in.at;
  if (length > sizeof axis.text) length = sizeof axis.text;
  memcpy(axis.text, data + in.at, length);
  axis.length = (i64)length;
  PlotToken token = findPlotToken(axis.text, axis.length, anchor, caret);
  if (token.start < 0 || token.end < token.start || token.end > axis.length) __builtin_trap();
  if (token.completable) {
    i64 at = insertPlotSuggestion(axis.text, &axis.length, token, suggestion);
    if (axis.length < 0 || axis.length > (i64)sizeof axis.text || at < 0 || at > axis.length) __builtin_trap();
  }
  plotSuggestionLabel(suggestion);
  checkPlotAxis(&record, axis.text, axis.length, &keys);
  return 0;
}
