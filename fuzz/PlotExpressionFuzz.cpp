// Any text of up to 2,000 bytes as a plot expression: the parse never
// overruns its tables, and every expression that parses evaluates; the
// completions of the same text stay within their room.
#include <string.h>

#include <memory>

#include "FlightLog/PlotExpression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<PlotExpression> expression = std::make_unique<PlotExpression>();
  if (size > PlotExpressionTextLimit) size = PlotExpressionTextLimit;
  parseExpression(expression.get(), data, (i64)size);
  if (expression->variableCount < 0 || expression->variableCount > PlotVariableCapacity) __builtin_trap();
  if (expression->nodeCount < 0 || expression->nodeCount > PlotNodeCapacity) __builtin_trap();
  if (expression->error.length == 0) {
    f64 values[PlotVariableCapacity];
    for (int i = 0; i < PlotVariableCapacity; ++i) values[i] = 1.0 + i;
    evaluateExpressionTree(expression.get(), values);
  }
  static LogMessageKeyTable keys = [] {
    LogMessageKeyTable t = {};
    countLogMessageKey(0x01010100001E0000ull, &t);
    countLogMessageKey(0x0101010000210000ull, &t);
    return t;
  }();
  PlotVariableSuggestion out[10];
  if (suggestPlotVariables(data, (i64)size, &keys, out, 10) > 10) __builtin_trap();
  return 0;
}
