// Plot expressions: the parser's table of cases and error texts, python's
// own arithmetic as the oracle over generated expressions, deep trees, and
// the completions of typed field names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "DroneLink/MavlinkIds.h"
#include "FlightLog/PlotExpression.h"
#include "Platform/PeerTools.h"
#include "Platform/PlatformTestSupport.h"

namespace {

// Checks that plot expressions parse into the right tree, evaluate to the right numbers and fail
// with the right texts, and that field names are completed and payload fields scaled. Parsed owns
// an expression on the heap and parses it in its constructor; an empty error() means the tree may
// be evaluated with value(). The largest test writes random expressions in two spellings, has
// python evaluate one and compares the results. The suggestion test works instead from the message
// keys counted so far.
struct Parsed {
  std::unique_ptr<PlotExpression> e = std::make_unique<PlotExpression>();
  explicit Parsed(const std::string& text) { parseExpression(e.get(), (const u8*)text.data(), (i64)text.size()); }
  std::string error() const { return std::string(cString(e->error), e->error.length); }
  // The values must follow the order of variableNames, one per variable; the empty default suits
  // expressions without any.
  f64 value(std::vector<f64> values = {}) const { return evaluateExpressionTree(e.get(), values.data()); }
};

}  // namespace

TEST(PlotExpression, ValuesOfTheTable) {
  struct Case {
    const char* text;
    f64 value;
    std::vector<f64> values;
  };
  // Powers group from the right (2^3^2 is 2^9 = 512), division and subtraction from the left
  // (8/4/2 is 1). A minus after an operator belongs to the number, so 1--3 is 4, but after a
  // number or a closing parenthesis it subtracts.
  const Case cases[] = {
      {"1+2*3", 7, {}},     {"(1+2)*3", 9, {}},    {"2^3^2", 512, {}},  {"8/4/2", 1, {}},
      {"7-2-1", 4, {}},     {"3-2", 1, {}},        {"2*-3", -6, {}},    {"-3", -3, {}},
      {"2x", 8, {4}},       {"2(x+1)", 10, {4}},   {"x(2)", 8, {4}},    {"(1+2)-3", 0, {}},
      {"(1)-2", -1, {}},    {"1--3", 4, {}},       {"x-1", 3, {4}},     {"2.5*2", 5, {}},
      {" 1 + 2 ", 3, {}},   {"1/0", INFINITY, {}}, {"\t(2)\n", 2, {}},  {"2^-1", 0.5, {}},
  };
  for (const Case& c : cases) {
    Parsed p(c.text);
    ASSERT_EQ(p.error(), "") << c.text;
    EXPECT_EQ(p.value(c.values), c.value) << c.text;
  }
  Parsed constant("-3");
  // The sign is taken into the constant, so a single node holds -3.
  ASSERT_EQ(constant.e->nodeCount, 1);
  EXPECT_EQ(constant.e->nodes[0].op, PlotOpConstant);
  EXPECT_EQ(constant.e->nodes[0].value, -3);
  // NaN equals nothing, itself included, so this case cannot go in the table above.
  EXPECT_TRUE(std::isnan(Parsed("0/0").value()));
}

TEST(PlotExpression, ErrorTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A leading minus is a sign before a digit only; before a name or a parenthesis it is an
  // operator with no left side. A product is implied in "2x" and "x(2)", but not across a space or
  // between two parentheses.
  const Case cases[] = {
      {"-x", "Missing argument to binary operator"},
      {"-(2)", "Missing argument to binary operator"},
      {"1+", "Missing argument to binary operator"},
      {"2 x", "Multiple roots"},
      {"1,2", "Multiple roots"},
      {"(1)(2)", "Multiple roots"},
      {"", "Nothing entered"},
      {" \t\r\n", "Nothing entered"},
      {"(1+2", "Mismatched parenthesis"},
      {"1+2)", "Mismatched parenthesis"},
      {")", "Mismatched parenthesis"},
      {"()", "Nothing entered"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text).error(), c.error) << c.text;
}

TEST(PlotExpression, VariablesAreNamedOnce) {
  Parsed p("ATTITUDE.roll*2+ATTITUDE.roll");
  ASSERT_EQ(p.error(), "");
  ASSERT_EQ(p.e->variableCount, 1);
  EXPECT_STREQ(cString(p.e->variableNames[0]), "ATTITUDE.roll");
  // Both uses of the name read the same value: 1.5 * 2 + 1.5 = 4.5.
  EXPECT_EQ(p.value({1.5}), 4.5);
  // Case-sensitive names; text after a malformed UTF-8 sequence is ignored.
  Parsed two("a+A");
  EXPECT_EQ(two.e->variableCount, 2);
  Parsed cut(std::string("1+2\xFF*7"));
  EXPECT_EQ(cut.error(), "");
  EXPECT_EQ(cut.value(), 3);
  std::string many;
  // The <= makes one name more than fits, v0 to v100, so the error must name the last one.
  for (int i = 0; i <= PlotVariableCapacity; ++i) many += (i ? "+v" : "v") + std::to_string(i);
  Parsed full(many);
  EXPECT_EQ(full.error(), "Insufficient memory to add another variable v100");
}

// Expressions as deep as the node array allows evaluate; a longer one stops
// at "Out of memory", and no text of up to 2,000 bytes overruns anything.
TEST(PlotExpression, DeepTreesEvaluate) {
  std::string chain = "1";
  for (int i = 1; i < 500; ++i) chain += "^1";  // 999 nodes, 499 deep on the right
  Parsed right(chain);
  ASSERT_EQ(right.error(), "");
  // The first 1 is one node and each of the 499 "^1" adds two, an operator and a constant: 1 + 2 *
  // 499 = 999.
  EXPECT_EQ(right.e->nodeCount, 999);
  EXPECT_EQ(right.value(), 1);
  std::string nested;
  for (int i = 0; i < 499; ++i) nested += "1-(";
  nested += "1" + std::string(499, ')');
  Parsed deep(nested);
  ASSERT_EQ(deep.error(), "");
  EXPECT_EQ(deep.value(), 0);  // 1 - (1 - (... - 1)): 500 ones alternate
  // 1,999 nodes: the last ones find no room, and the tree's own error
  // replaces "Out of memory"; either way the expression is not evaluated.
  std::string saved = "2";
  while (saved.size() + 2 <= 2000) saved += "^2";
  // The text is one digit and 999 pairs, 1,999 bytes, so it is the node array that runs out and
  // not the length limit.
  EXPECT_EQ(Parsed(saved).error(), "Multiple roots");
  std::string sum = "1";
  while (sum.size() + 2 <= 2000) sum += "+1";
  // The same size as a sum, whose tree leans left where the powers lean right.
  EXPECT_EQ(Parsed(sum).error(), "Multiple roots");
  // Longer than the caller may pass: only the first 2,000 bytes are read.
  Parsed capped(std::string(3000, '('));
  EXPECT_EQ(capped.error(), "Mismatched parenthesis");
}

// Generated expressions against python's arithmetic (^ as **), with and
// without implicit multiplication; negative constants stand in parentheses
// on python's side, where unary minus binds looser than **.
TEST(PlotExpression, PythonAgrees) {
  std::mt19937 random(143);
  const f64 values[3] = {1.5, -2.25, 3};
  const char* names[3] = {"a", "b", "c"};
  struct Pair {
    std::string ours, python;
  };
  // A std::function because the lambda calls itself. Each call returns one expression in both
  // spellings, and the two strings must be extended in step.
  std::function<Pair(int, bool)> generate = [&](int depth, bool implicit) -> Pair {
    Pair out;
    int terms = 1 + (int)(random() % 3);
    for (int t = 0; t < terms; ++t) {
      if (t > 0) {
        const char* ops[5] = {"+", "-", "*", "/", "^"};
        int op = (int)(random() % 5);
        out.ours += ops[op];
        out.python += op == 4 ? "**" : ops[op];
      }
      // At depth 0 the two nested kinds cannot be drawn, which ends the recursion.
      int kind = (int)(random() % (depth > 0 ? 5 : 3));
      if (kind == 0) {
        int n = (int)(random() % 9) + 1;
        // The test of t comes first because at the first term the string is empty and back() would
        // be undefined.
        bool negative = random() % 4 == 0 && !(t > 0 && out.ours.back() == '-');
        out.ours += (negative ? "-" : "") + std::to_string(n);
        // Without the parentheses python would read -3**2 as -9, where this parser squares the
        // constant -3 and gets 9.
        out.python += negative ? "(-" + std::to_string(n) + ")" : std::to_string(n);
      } else if (kind == 1) {
        int v = (int)(random() % 3);
        out.ours += names[v];
        out.python += names[v];
      } else if (kind == 2) {
        // Gives one decimal from 0.0 to 8.9: 57 becomes 5.7, printed as "5.700000" and cut to
        // "5.7".
        std::string n = std::to_string(random() % 90 / 10.0).substr(0, 3);
        out.ours += n;
        out.python += n;
      } else {
        Pair inner = generate(depth - 1, implicit);
        if (implicit && kind == 4) {
          int n = (int)(random() % 9) + 1;
          out.ours += std::to_string(n) + "(" + inner.ours + ")";
          // The implied "*" is an ordinary one: "a/9(8)" is (a/9)*8.
          out.python += std::to_string(n) + "*(" + inner.python + ")";
        } else {
          out.ours += "(" + inner.ours + ")";
          out.python += "(" + inner.python + ")";
        }
      }
      // The implied product binds like a written one: "2^3a" is set against 2**3*a, which is
      // (2^3)*a.
      if (implicit && random() % 5 == 0 && kind == 0 && out.ours.back() != ')') {
        // A number directly followed by a name multiplies.
        int v = (int)(random() % 3);
        out.ours += names[v];
        out.python += std::string("*") + names[v];
      }
    }
    return out;
  };
  TemporaryHome home;
  std::vector<Pair> pairs;
  for (int i = 0; i < 2000; ++i) pairs.push_back(generate(3, i % 2 == 1));
  std::string script = home.home + "/eval.py";
  // The script prints one line for each input line. Errors such as division by zero, and complex
  // results from a negative base with a fractional power, print "skip" so that the lines still
  // match the pairs.
  writeWholeFile(script, R"(import sys
a, b, c = 1.5, -2.25, 3.0
for line in open(sys.argv[1]):
    try:
        v = eval(line)
        print(repr(float(v)) if isinstance(v, (int, float)) else 'skip')
    except (ZeroDivisionError, OverflowError, TypeError):
        print('skip')
)");
  std::string input;
  for (const Pair& p : pairs) input += p.python + "\n";
  writeWholeFile(home.home + "/in.txt", input);
  std::string out;
  ASSERT_TRUE(runPeer("/usr/bin/python3 '" + script + "' '" + home.home + "/in.txt'", &out)) << out;
  std::istringstream lines(out);
  int compared = 0;
  for (const Pair& p : pairs) {
    std::string line;
    // The line is read before anything can skip the pair, or later pairs would be compared with
    // the wrong results.
    ASSERT_TRUE(std::getline(lines, line));
    Parsed parsed(p.ours);
    ASSERT_EQ(parsed.error(), "") << p.ours;
    if (line == "skip") continue;
    f64 expected = std::stod(line);
    std::vector<f64> v(3);
    // Variables are numbered by first appearance, not by letter: "c+a" needs {3, 1.5}. The name's
    // letter picks its value.
    for (int i = 0; i < parsed.e->variableCount; ++i) v[i] = values[cString(parsed.e->variableNames[i])[0] - 'a'];
    f64 ours = parsed.value(v);
    if (std::isnan(expected)) continue;
    // The tolerance is relative for results above 1 in size and a fixed 1e-9 below that.
    EXPECT_NEAR(ours, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << p.ours << "  " << p.python;
    compared++;
  }
  // Keeps the test from passing when python skipped most of the expressions.
  EXPECT_GT(compared, 1500);
}

TEST(PlotExpression, SuggestionsFollowTheLogsMessages) {
  LogMessageKeyTable keys = {};
  // The keys are captured by reference, so keys counted between calls change the next answer. A
  // "!" marks an exact match.
  auto suggest = [&](const char* text) {
    PlotVariableSuggestion out[10];
    i32 n = suggestPlotVariables((const u8*)text, (i64)strlen(text), &keys, out, 10);
    std::string all;
    for (i32 i = 0; i < n; ++i) all += std::string(cString(out[i].text)) + (out[i].exact ? "!" : "") + " ";
    return all;
  };
  EXPECT_EQ(suggest(""), "");
  // Only messages from system 1, component 1 count.
  countLogMessageKey(0x0101FF00001E0000ull, &keys);
  // The ATTITUDE key just counted has sender 0x01FF, not 0x0101, so it offers nothing.
  EXPECT_EQ(suggest(""), "");
  countLogMessageKey(0x0101010000210000ull, &keys);
  countLogMessageKey(0x01010100001E0000ull, &keys);
  // With no text typed, the messages are offered and not their fields. ATTITUDE (0x1E) comes first
  // although it was counted last.
  EXPECT_EQ(suggest(""), "ATTITUDE. GLOBAL_POSITION_INT. ");
  EXPECT_EQ(suggest("ATTITUDE.r"), "ATTITUDE.roll ATTITUDE.rollspeed ");
  // A complete name is marked exact and does not hide the longer name that it begins.
  EXPECT_EQ(suggest("ATTITUDE.roll"), "ATTITUDE.roll! ATTITUDE.rollspeed ");
  EXPECT_EQ(suggest("GLOBAL_POSITION_INT.v"), "GLOBAL_POSITION_INT.vx GLOBAL_POSITION_INT.vy GLOBAL_POSITION_INT.vz ");
  EXPECT_EQ(suggest("attitude"), "");
  EXPECT_EQ(suggest("ATTITUDE.rollspeedy"), "");
  PlotVariableSuggestion two[2];
  // The last argument is the room in the array, so no more than two entries may be written.
  EXPECT_EQ(suggestPlotVariables((const u8*)"ATTITUDE", 8, &keys, two, 2), 2);
  EXPECT_EQ(two[0].fieldIndex, 0);  // no "ATTITUDE.": the text is not a proper prefix
  EXPECT_EQ(two[1].fieldIndex, 1);
  EXPECT_EQ(two[1].message->messageId, (u32)AttitudeId);
}

TEST(PlotExpression, FieldValuesAreScaled) {
  u8 payload[28] = {};
  i32 lat = 429389020;
  memcpy(payload + 4, &lat, 4);
  i16 vz = -150;
  memcpy(payload + 24, &vz, 2);
  // The index into PlottableMessages and the field indexes below depend on the table's order and
  // must follow it if it changes.
  const PlottableMessage& position = PlottableMessages[1];
  // Latitude is stored in units of 1e-7 degrees: 429389020 becomes 42.938902.
  EXPECT_DOUBLE_EQ(readPlotField(&position.fields[1], payload), 42.938902);
  // Stored in hundredths, so -150 becomes -1.5. The negative value also checks the sign: read as
  // unsigned it would be 65386.
  EXPECT_DOUBLE_EQ(readPlotField(&position.fields[7], payload), -1.5);
}
