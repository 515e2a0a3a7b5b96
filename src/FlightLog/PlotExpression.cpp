/*
 * Parses a typed formula into a tree, evaluates it against variable values, and supplies the
 * message fields that can serve as variables. The parser scans tokens once and uses an operator
 * stack to append nodes in postfix order; buildTree then links them by index. Variables become
 * indexes into variableNames, so the values given to evaluateExpressionTree must be in that same
 * order. Suggestions come from the plottable messages that the log's key table holds, and
 * readPlotField fetches such a field from a payload as a scaled number.
 */
#include "FlightLog/PlotExpression.h"

#include <cmath>
#include <cstring>

#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkNames.h"
#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"

namespace {

// Each row gives name, unit, width in bytes, kind, decimal scale and payload offset. The unit
// belongs to the scaled value: time_boot_ms is sent in milliseconds, but its scale of 3 turns
// 12345 into 12.345 s.
const PlotField AttitudeFields[] = {
    {"time_boot_ms", "s", 4, PlotFieldUnsigned, 3, AttitudeTimeBootMsOffset},
    {"roll", "radians", 4, PlotFieldFloat, 0, AttitudeRollOffset},
    {"pitch", "radians", 4, PlotFieldFloat, 0, AttitudePitchOffset},
    {"yaw", "radians", 4, PlotFieldFloat, 0, AttitudeYawOffset},
    {"rollspeed", "radians/s", 4, PlotFieldFloat, 0, AttitudeRollspeedOffset},
    {"pitchspeed", "radians/s", 4, PlotFieldFloat, 0, AttitudePitchspeedOffset},
    {"yawspeed", "radians/s", 4, PlotFieldFloat, 0, AttitudeYawspeedOffset},
};
// A scale of 7 turns the latitude integer 473977420 into 47.397742 degrees, and a scale of 2 turns
// a speed of 250 into 2.5 m/s.
const PlotField GlobalPositionIntFields[] = {
    {"time_boot_ms", "s", 4, PlotFieldUnsigned, 3, GlobalPositionIntTimeBootMsOffset},
    {"lat", "°N", 4, PlotFieldSigned, 7, GlobalPositionIntLatOffset},
    {"lon", "°E", 4, PlotFieldSigned, 7, GlobalPositionIntLonOffset},
    {"alt", "m", 4, PlotFieldSigned, 3, GlobalPositionIntAltOffset},
    {"relative_alt", "m", 4, PlotFieldSigned, 3, GlobalPositionIntRelativeAltOffset},
    {"vx", "m/s", 2, PlotFieldSigned, 2, GlobalPositionIntVxOffset},
    {"vy", "m/s", 2, PlotFieldSigned, 2, GlobalPositionIntVyOffset},
    {"vz", "m/s", 2, PlotFieldSigned, 2, GlobalPositionIntVzOffset},
};

// Precedence by operator; the parenthesis marker binds loosest on the stack
// because popping stops at it.
const u8 Precedence[] = {2, 2, 3, 3, 4, 5};

// These characters end a name or number. A dot is not among them, so a message and field joined by
// one stay a single name.
bool isDelimiter(i32 c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '(': case ')': case '*': case '+': case ',': case '-':
    case '/': case '^': return true;
    default: return false;
  }
}

bool isDigit(i32 c) { return c >= '0' && c <= '9'; }

// Holds what is needed only while parsing; nodes, names and the error go straight into the
// expression. The stopped flag is separate from the error because a full node array sets an error
// without ending the scan.
struct Parser {
  PlotExpression* e;
  u32 operators[PlotOperatorStackCapacity];
  i32 operatorCount;
  bool stopped;
};

void fail(Parser* p, const char* text) {
  p->e->error = makeString(text);
  p->stopped = true;
}

void appendNode(Parser* p, PlotNode node) {
  PlotExpression* e = p->e;
  if (e->nodeCount >= PlotNodeCapacity) {
    // Parsing goes on so that a later error can still name the real fault.
    e->error = makeString("Out of memory");
    memcpy(e->overflowSlot, &node.value, sizeof e->overflowSlot);
    return;
  }
  e->nodes[e->nodeCount++] = node;
}

void pushValue(Parser* p, const u8* text, i64 start, i64 end, bool number) {
  PlotExpression* e = p->e;
  PlotNode node = {};
  if (number) {
    i64 cursor = start;
    node.op = PlotOpConstant;
    node.value = parseDouble(text, &cursor, end, 0.0);
  } else {
    // A name seen before reuses its index, so a variable that appears twice needs only one value.
    String name = stringFromBytes(text + start, end - start);
    i32 index = 0;
    while (index < e->variableCount && !stringsEqual(e->variableNames[index], name)) index++;
    if (index == e->variableCount) {
      if (e->variableCount >= PlotVariableCapacity) {
        formatStr(&e->error, "Insufficient memory to add another variable @", name);
        // Without a slot the node would have no valid index, so parsing ends here.
        p->stopped = true;
        return;
      }
      e->variableNames[e->variableCount++] = name;
    }
    node.op = PlotOpVariable;
    node.variable = index;
  }
  appendNode(p, node);
}

void popOperator(Parser* p) {
  PlotNode node = {};
  // An operator is appended after its operands, which gives the postfix order that buildTree
  // depends on.
  node.op = p->operators[--p->operatorCount];
  appendNode(p, node);
}

// Before an operator is stacked, those that bind tighter are moved out, as are equals unless it is
// a power. So 8-3-2 is (8-3)-2 = 3, while 2^3^2 is 2^(3^2) = 512.
void handleOperator(Parser* p, u32 op) {
  bool leftAssociative = op != PlotOpPower;
  while (p->operatorCount > 0) {
    u32 top = p->operators[p->operatorCount - 1];
    if (top == PlotOpParenthesis) break;
    if (Precedence[top] > Precedence[op] || (Precedence[top] == Precedence[op] && leftAssociative)) {
      popOperator(p);
    } else {
      break;
    }
  }
  // Two entries per byte read: the stack cannot fill within the text limit.
  if (p->operatorCount < PlotOperatorStackCapacity) p->operators[p->operatorCount++] = op;
}

// Moves out the operators inside the pair, then drops the opening marker, which never becomes a
// node.
void closeParenthesis(Parser* p) {
  while (p->operatorCount > 0 && p->operators[p->operatorCount - 1] != PlotOpParenthesis) popOperator(p);
  if (p->operatorCount == 0) return fail(p, "Mismatched parenthesis");
  p->operatorCount--;
}

u32 operatorOf(i32 c) {
  switch (c) {
    case '+': return PlotOpAdd;
    case '-': return PlotOpSubtract;
    case '*': return PlotOpMultiply;
    case '/': return PlotOpDivide;
    default: return PlotOpPower;
  }
}

// Links the postfix nodes with a stack of node indexes. For 1+2*3 the nodes are 1, 2, 3, *, +: the
// product at index 3 takes children 1 and 2, and the sum at index 4 takes 0 and 3.
void buildTree(PlotExpression* e) {
  u32 stack[PlotNodeCapacity];
  i32 depth = 0;
  for (i32 i = 0; i < e->nodeCount; ++i) {
    PlotNode* node = &e->nodes[i];
    if (node->op <= PlotOpPower) {
      if (depth < 2) {
        e->error = makeString("Missing argument to binary operator");
        return;
      }
      // The right operand was stacked last, so it comes off first; swapping these two lines would
      // turn a-b into b-a.
      node->children.right = stack[--depth];
      node->children.left = stack[--depth];
    }
    stack[depth++] = (u32)i;
  }
  if (e->nodeCount == 0) {
    e->error = makeString("Nothing entered");
  } else if (depth > 1) {
    // Operands with no operator between them are left over as separate trees.
    e->error = makeString("Multiple roots");
  } else {
    // In postfix order the last node is the outermost operation. The failures above leave root at
    // 0, which can still name a node, so the error has to be checked before the tree is used.
    e->root = (u32)(e->nodeCount - 1);
  }
}

enum TokenKind : u32 { TokenNone = 0, TokenNumber = 1, TokenName = 2 };

}  // namespace

const PlottableMessage PlottableMessages[PlottableMessageCount] = {
    {AttitudeId, AttitudeFields, (i32)(sizeof AttitudeFields / sizeof AttitudeFields[0])},
    {GlobalPositionIntId, GlobalPositionIntFields,
     (i32)(sizeof GlobalPositionIntFields / sizeof GlobalPositionIntFields[0])},
};

// Clears the earlier result first, so one expression can be parsed again after each edit. Text
// past the limit is ignored, and null text counts as empty.
void parseExpression(PlotExpression* expression, const u8* text, i64 length) {
  expression->variableCount = 0;
  expression->nodeCount = 0;
  expression->root = 0;
  expression->error = emptyString();
  if (length > PlotExpressionTextLimit) length = PlotExpressionTextLimit;
  if (!text || length < 0) length = 0;
  Parser parser;
  Parser* p = &parser;
  p->e = expression;
  p->operatorCount = 0;
  p->stopped = false;

  u32 token = TokenNone;
  i64 tokenStart = 0;
  i32 previous = 0;  // the code point before, 0 at the start
  i64 cursor = 0;
  i64 end = 0;  // where the input ended: its length, or a malformed sequence
  // Each pass takes one code point. It extends the open token, or closes that token and then
  // handles the code point itself as an operator, a parenthesis, a separator or the start of a new
  // token.
  while (!p->stopped) {
    i64 at = cursor;
    // Recorded before decoding, so a last token ends in front of a malformed sequence.
    end = at;
    i32 c = decodeNextCodePoint(text, length, &cursor);
    if (c < 0) break;
    bool valueJustEnded = false;
    if (token == TokenNumber && (isDigit(c) || c == '.')) {
      previous = c;
      continue;
    }
    if (token == TokenName && !isDelimiter(c)) {
      previous = c;
      continue;
    }
    if (token != TokenNone) {
      // The token ends before the current code point. Its value must be appended before the
      // operator that follows, or the postfix order breaks.
      pushValue(p, text, tokenStart, at, token == TokenNumber);
      token = TokenNone;
      valueJustEnded = true;
      if (p->stopped) break;
    }
    // A "-" before a digit starts a negative number, but right after a value
    // (a number, a name or a closing parenthesis) it subtracts.
    bool afterValue = valueJustEnded || previous == ')';
    // In 5*-2 the minus follows an operator and a digit comes next, so it opens the number -2; in
    // 5-2 it follows a value and subtracts.
    if (c == '-' && !afterValue && at + 1 < length && isDigit(text[at + 1])) {
      token = TokenNumber;
      tokenStart = at;
    } else if (isDelimiter(c)) {
      if (c == '(') {
        // A value directly before a parenthesis multiplies, so 2(a+b) means 2*(a+b).
        if (valueJustEnded) handleOperator(p, PlotOpMultiply);
        if (p->operatorCount < PlotOperatorStackCapacity) p->operators[p->operatorCount++] = PlotOpParenthesis;
      } else if (c == ')') {
        closeParenthesis(p);
      } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
        // White space and commas match none of these branches; they only end a token.
        handleOperator(p, operatorOf(c));
      }
    } else {
      // A name right after a number multiplies as well: 2x is read as 2*x.
      if (valueJustEnded) handleOperator(p, PlotOpMultiply);
      token = isDigit(c) ? TokenNumber : TokenName;
      tokenStart = at;
    }
    previous = c;
  }
  if (p->stopped) return;
  // The last token has no delimiter behind it, so it is closed here.
  if (token != TokenNone) {
    pushValue(p, text, tokenStart, end, token == TokenNumber);
    if (p->stopped) return;
  }
  while (p->operatorCount > 0) {
    // An opening marker still on the stack means that its closing parenthesis never came.
    if (p->operators[p->operatorCount - 1] == PlotOpParenthesis) return fail(p, "Mismatched parenthesis");
    popOperator(p);
  }
  buildTree(expression);
}

// Walks the tree with its own stack instead of recursion. Each entry writes its result to place,
// which points at an operand of its parent or at the final result.
f64 evaluateExpressionTree(const PlotExpression* expression, const f64* values) {
  struct Pending {
    u32 node;
    u32 childrenPushed;
    f64* place;
    f64 operands[2];
  };
  // Every node is pending at most once at a time, so a stack as deep as the
  // node array evaluates any tree the parser builds.
  Pending stack[PlotNodeCapacity];
  f64 result = NAN;
  i32 count = 0;
  u32 nodeCount = expression->nodeCount < 0 ? 0 : (u32)expression->nodeCount;
  // This also catches an empty expression, whose root and node count are both 0.
  if (expression->root >= nodeCount) return NAN;
  stack[count++] = Pending{expression->root, 0, &result, {NAN, NAN}};
  while (count > 0) {
    Pending* top = &stack[count - 1];
    const PlotNode* node = &expression->nodes[top->node];
    if (node->op == PlotOpConstant) {
      *top->place = node->value;
      count--;
    } else if (node->op == PlotOpVariable) {
      // A variable without a value becomes NaN, which arithmetic carries on into the result.
      bool known = values && node->variable >= 0 && node->variable < expression->variableCount;
      *top->place = known ? values[node->variable] : NAN;
      count--;
    } else if (node->op <= PlotOpPower || node->op == PlotOpLogarithm) {
      // An operation is visited twice: first to push its children, then to combine their results
      // once they are gone from the stack. The parent stays below its children throughout, so
      // their place pointers remain valid.
      if (!top->childrenPushed) {
        u32 left = node->children.left, right = node->children.right;
        bool binary = node->op != PlotOpLogarithm;
        // Child indexes are checked before use, and the depth check also ends a walk whose links
        // form a loop.
        if (left >= nodeCount || (binary && right >= nodeCount) || count + 2 > PlotNodeCapacity) return NAN;
        top->childrenPushed = 1;
        top->operands[0] = top->operands[1] = NAN;
        if (binary) stack[count++] = Pending{right, 0, &top->operands[1], {NAN, NAN}};
        // The left child is pushed last and so is evaluated first. A logarithm has only this
        // child.
        stack[count++] = Pending{left, 0, &top->operands[0], {NAN, NAN}};
        continue;
      }
      f64 a = top->operands[0], b = top->operands[1];
      f64 v;
      switch (node->op) {
        case PlotOpAdd: v = a + b; break;
        case PlotOpSubtract: v = a - b; break;
        case PlotOpMultiply: v = a * b; break;
        case PlotOpDivide: v = a / b; break;
        case PlotOpPower: v = pow(a, b); break;
        default: v = log(a); break;
      }
      *top->place = v;
      count--;
    } else {
      count--;  // any other op yields nothing
    }
  }
  return result;
}

// Offers completions for the typed text and returns how many were written, at most max. A partly
// typed message name yields the message itself; a complete one yields its fields.
i32 suggestPlotVariables(const u8* text, i64 length, const LogMessageKeyTable* keys, PlotVariableSuggestion* out,
                         i64 max) {
  i32 written = 0;
  if (length < 0) length = 0;
  for (i32 m = 0; m < PlottableMessageCount; ++m) {
    const PlottableMessage* message = &PlottableMessages[m];
    // Must match the layout of makeLogMessageKey. Only messages received from sender 0x0101 with
    // sub-identifier 0 qualify; message 30 gives 0x01010100001E0000.
    LogMessageKey key = (u64)LogKeyClassReceived << 56 | (u64)0x0101 << 40 | (u64)message->messageId << 16;
    if (!logMessageKeyTableHolds(key, keys)) continue;
    String name = getMavlinkMessageName(message->messageId);
    // The text must be shorter than the name, so a complete name goes on to the fields. Empty text
    // matches each message with a nonempty name that the log holds.
    if (length < name.length && memcmp(text, name.text, (size_t)length) == 0) {
      if (written >= max) return written;
      PlotVariableSuggestion* s = &out[written++];
      *s = PlotVariableSuggestion{};
      s->text = name;
      appendCString(&s->text, ".");
      s->message = message;
      // An index of -1 marks a suggestion for the message and not for one of its fields.
      s->fieldIndex = -1;
    }
    if (length < name.length || memcmp(text, name.text, name.length) != 0) continue;
    const u8* prefix = text + name.length;
    i64 prefixLength = 0;
    // Only what follows the dot narrows the fields; a bare message name has an empty prefix and
    // lists them all.
    if (length > name.length && text[name.length] == '.') {
      prefix = text + name.length + 1;
      prefixLength = length - name.length - 1;
    }
    for (i32 f = 0; f < message->fieldCount; ++f) {
      const char* field = message->fields[f].name;
      i64 fieldLength = (i64)strlen(field);
      if (prefixLength > fieldLength || memcmp(field, prefix, (size_t)prefixLength) != 0) continue;
      if (written >= max) return written;
      PlotVariableSuggestion* s = &out[written++];
      *s = PlotVariableSuggestion{};
      formatStrCStr(&s->text, "@.@", name, field);
      // With the prefix roll, the field roll is exact while rollspeed is offered as a longer
      // match.
      s->exact = prefixLength == fieldLength;
      s->message = message;
      s->fieldIndex = f;
    }
  }
  return written;
}

// The payload must hold the field's bytes at its offset.
f64 readPlotField(const PlotField* field, const u8* payload) {
  const u8* p = payload + field->offset;
  f64 raw;
  // A float is read as four bytes whatever its width says. Among integers a width of 2 is singled
  // out and the rest are read as 32 bits.
  if (field->kind == PlotFieldFloat) {
    raw = loadF32Le(p);
  } else if (field->bytes == 2) {
    raw = field->kind == PlotFieldSigned ? (f64)loadI16Le(p) : (f64)loadU16Le(p);
  } else {
    raw = field->kind == PlotFieldSigned ? (f64)loadI32Le(p) : (f64)loadU32Le(p);
  }
  // The scale counts decimal places; a scale of 0 divides by 1 and leaves the value as it is.
  return raw / pow(10.0, field->scale);
}
