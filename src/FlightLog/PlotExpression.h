#pragma once
// The flight-log viewer's plot expressions: numbers and logged MAVLink fields
// (MESSAGE.field) combined with + - * / ^ and parentheses, parsed into a
// postfix node array, evaluated once per plotted sample, and completions of
// a typed field name from the messages the log holds.
#include "FlightLog/LogMessageKeys.h"

enum : i32 {
  PlotVariableCapacity = 100,
  PlotNodeCapacity = 1000,
  PlotExpressionTextLimit = 2000,  // bytes the parser reads
  PlotOperatorStackCapacity = 2 * PlotExpressionTextLimit,
};

enum PlotOp : u32 {
  PlotOpAdd = 0,
  PlotOpSubtract = 1,
  PlotOpMultiply = 2,
  PlotOpDivide = 3,
  PlotOpPower = 4,
  PlotOpParenthesis = 5,  // only on the parser's operator stack
  PlotOpConstant = 6,
  PlotOpVariable = 7,
  PlotOpLogarithm = 8,  // natural logarithm of the left child
};

struct PlotNode {
  u32 op;
  union {
    f64 value;
    i32 variable;
    struct {
      u32 left, right;
    } children;
  };
};

struct PlotExpression {
  i32 variableCount;
  i32 nodeCount;
  u32 root;
  String variableNames[PlotVariableCapacity];
  u8 overflowSlot[8];  // a node that found no room
  PlotNode nodes[PlotNodeCapacity];  // postfix order
  String error;                      // empty on success
};

enum PlotFieldKind : u8 { PlotFieldUnsigned = 0, PlotFieldSigned = 1, PlotFieldFloat = 2 };

struct PlotField {
  const char* name;
  const char* unit;
  u8 bytes;
  u8 kind;   // PlotFieldKind
  u8 scale;  // the value is the raw number / 10^scale
  u8 offset;  // in the payload
};

struct PlottableMessage {
  u32 messageId;
  const PlotField* fields;
  i32 fieldCount;
};

enum : i32 { PlottableMessageCount = 2 };
extern const PlottableMessage PlottableMessages[PlottableMessageCount];

struct PlotVariableSuggestion {
  String text;
  u32 exact;  // the typed field name is a whole field name
  const PlottableMessage* message;
  i32 fieldIndex;  // -1: the message's name followed by "."
  u32 reserved;
};
static_assert(sizeof(PlotVariableSuggestion) == 280);

void parseExpression(PlotExpression* expression, const u8* text, i64 length);
// For an expression without error; values indexed by variable (may be null
// without variables).
f64 evaluateExpressionTree(const PlotExpression* expression, const f64* values);
i32 suggestPlotVariables(const u8* text, i64 length, const LogMessageKeyTable* keys, PlotVariableSuggestion* out,
                         i64 max);
// A field's value in a payload of the message (zero-filled to its length).
f64 readPlotField(const PlotField* field, const u8* payload);
