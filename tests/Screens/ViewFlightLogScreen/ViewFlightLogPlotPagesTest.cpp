// The flight-log viewer's plot pages: the name completion and the verdict on
// each axis as tables, then both pages reached from the Main Screen on a log
// whose attitude and position frames node-mavlink encoded
// (tests/peers/plot-log-messages.js), typed into and clicked, with
// screenshots.
#include <cmath>
#include <cstring>

#include "DroneLink/NodePeer.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogPlotPages.h"
#include "Screens/ViewFlightLogScreen/ViewLogBench.h"
#include "TestSupport.h"

namespace {

const u64 AttitudeFrom11 = 0x01010100001E0000ull, PositionFrom11 = 0x0101010000210000ull;
const u64 AttitudeFrom12 = 0x01010200001E0000ull;

// A typed text with "|" at the caret, or "[" and "]" around a selection.
struct Typed {
  std::string text;
  i64 anchor, caret;
};
Typed typed(const char* marked) {
  Typed t = {"", -1, -1};
  for (const char* c = marked; *c; ++c) {
    if (*c == '|') t.anchor = t.caret = (i64)t.text.size();
    else if (*c == '[') t.anchor = (i64)t.text.size();
    else if (*c == ']') t.caret = (i64)t.text.size();
    else t.text.push_back(*c);
  }
  return t;
}

}  // namespace

// The token is the name around the selection, from the last delimiter
// before it, less a number written right before it, to the next delimiter;
// a selection that passes the name's end completes nothing.
TEST(PlotPages, TokenAroundTheSelection) {
  struct Case {
    const char* marked;
    const char* token;  // null: nothing to complete
  } cases[] = {
      {"ATT|", "ATT"},
      {"3ATT|", "ATT"},
      {"AT|T", "ATT"},
      {"x*(ATTITUDE.r|", "ATTITUDE.r"},
      {"ATTITUDE.roll|+GLOBAL", "ATTITUDE.roll"},
      {"1 + GLOBAL_POS|ITION_INT.lat - 2", "GLOBAL_POSITION_INT.lat"},
      {"-2.5ATT|", "ATT"},
      {"12|", nullptr},
      {"ATT |", nullptr},
      {"|", nullptr},
      {"[ATT + 1]", nullptr},
      {"[AT]T", "ATT"},
      {"\xC3\xA9t\xC3\xA9|", "\xC3\xA9t\xC3\xA9"},
      // A selection left beyond a shortened text comes back inside it.
      {"ATT", "ATT"},
  };
  for (const Case& c : cases) {
    Typed t = typed(c.marked);
    if (t.caret < 0) t.anchor = t.caret = 50;
    PlotToken token = findPlotToken((const u8*)t.text.data(), (i64)t.text.size(), t.anchor, t.caret);
    if (!c.token) {
      EXPECT_EQ(token.completable, 0u) << c.marked;
      continue;
    }
    ASSERT_EQ(token.completable, 1u) << c.marked;
    EXPECT_EQ(t.text.substr((size_t)token.start, (size_t)(token.end - token.start)), c.token) << c.marked;
  }
}

// A click replaces the token, keeps what stands before and after it, and
// leaves the caret after the suggestion; the text never passes 2,000 bytes.
TEST(PlotPages, SuggestionReplacesTheToken) {
  struct Case {
    const char* marked;
    const char* suggestion;
    const char* text;
    i64 caret;
  } cases[] = {
      {"ATT|", "ATTITUDE.", "ATTITUDE.", 9},
      {"3ATT|", "ATTITUDE.", "3ATTITUDE.", 10},
      {"ATTITUDE.r| * 2", "ATTITUDE.roll", "ATTITUDE.roll * 2", 13},
      {"(GLO|)+1", "GLOBAL_POSITION_INT.", "(GLOBAL_POSITION_INT.)+1", 21},
  };
  for (const Case& c : cases) {
    Typed t = typed(c.marked);
    std::vector<u8> text(PlotExpressionTextLimit, 0);
    memcpy(text.data(), t.text.data(), t.text.size());
    i64 length = (i64)t.text.size();
    PlotToken token = findPlotToken(text.data(), length, t.anchor, t.caret);
    i64 caret = insertPlotSuggestion(text.data(), &length, token, makeString(c.suggestion));
    EXPECT_EQ(std::string((const char*)text.data(), (size_t)length), c.text) << c.marked;
    EXPECT_EQ(caret, c.caret) << c.marked;
  }
  // Near the limit: the tail that would pass 2,000 bytes is dropped, and a
  // suggestion that does not fit is cut.
  struct Limit {
    i64 tokenAt;
    const char* tail;
    i64 length, caret;
    const char* end;
  } limits[] = {
      {1990, "+12345", 2000, 1999, "ATTITUDE.+"},
      {1995, "", 2000, 2000, "ATTIT"},
      {1980, "*2", 1991, 1989, "ATTITUDE.*2"},
  };
  for (const Limit& l : limits) {
    std::vector<u8> text(PlotExpressionTextLimit, 'x');
    text[(size_t)l.tokenAt - 1] = '+';
    std::string token = "ATT";
    memcpy(text.data() + l.tokenAt, token.data(), 3);
    memcpy(text.data() + l.tokenAt + 3, l.tail, strlen(l.tail));
    i64 length = l.tokenAt + 3 + (i64)strlen(l.tail);
    PlotToken found = findPlotToken(text.data(), length, l.tokenAt + 3, l.tokenAt + 3);
    ASSERT_EQ(found.start, l.tokenAt);
    i64 caret = insertPlotSuggestion(text.data(), &length, found, makeString("ATTITUDE."));
    EXPECT_EQ(length, l.length) << l.tokenAt;
    EXPECT_EQ(caret, l.caret) << l.tokenAt;
    std::string end = l.end;
    EXPECT_EQ(std::string((const char*)text.data() + length - end.size(), end.size()), end) << l.tokenAt;
  }
}

TEST(PlotPages, SuggestionLabels) {
  const char* cases[][2] = {{"ATTITUDE.", "ATTITUDE."},
                            {"GLOBAL_POSITION_INT.", "GLOBAL_POSITION_INT."},
                            {"ATTITUDE.roll", ".roll"},
                            {"GLOBAL_POSITION_INT.relative_alt", ".relative_alt"}};
  for (auto& c : cases) EXPECT_EQ(text(plotSuggestionLabel(makeString(c[0]))), c[1]);
}

// The row under each axis and whether the axis lets "Plot!" show: parse
// errors as the parser words them, constants with their value, and names
// recognized only when the log holds their message from 1.1.
TEST(PlotPages, AxisVerdicts) {
  LogMessageKeyTable fromAutopilot = {}, fromOther = {};
  countLogMessageKey(AttitudeFrom11, &fromAutopilot);
  countLogMessageKey(PositionFrom11, &fromAutopilot);
  countLogMessageKey(AttitudeFrom12, &fromOther);
  struct Case {
    const LogMessageKeyTable* keys;
    const char* text;
    u32 kind, plottable;
    const char* label;
    const char* value;
  } cases[] = {
      {&fromAutopilot, "", PlotAxisError, 0, "Error", "Nothing entered"},
      {&fromAutopilot, "2 * 3", PlotAxisConstant, 1, "Constant 6", "Expression doesn't contain any variables"},
      {&fromAutopilot, "2^3^2", PlotAxisConstant, 1, "Constant 512", "Expression doesn't contain any variables"},
      {&fromAutopilot, "1/4", PlotAxisConstant, 1, "Constant 0.25", "Expression doesn't contain any variables"},
      {&fromAutopilot, "(1", PlotAxisError, 0, "Error", "Mismatched parenthesis"},
      {&fromAutopilot, "ATTITUDE.roll", PlotAxisUsable, 1, "", ""},
      {&fromAutopilot, "ATTITUDE.yaw * 2 + GLOBAL_POSITION_INT.relative_alt", PlotAxisUsable, 1, "", ""},
      {&fromAutopilot, "ATTITUDE.ro", PlotAxisError, 0, "Error", "Variable \"ATTITUDE.ro\" isn't recognized"},
      {&fromAutopilot, "ATTITUDE", PlotAxisError, 0, "Error", "Variable \"ATTITUDE\" isn't recognized"},
      {&fromAutopilot, "ATTITUDE.roll + speed + height", PlotAxisError, 0, "Error",
       "Variable \"speed\" isn't recognized"},
      {&fromOther, "ATTITUDE.roll", PlotAxisError, 0, "Error", "Variable \"ATTITUDE.roll\" isn't recognized"},
  };
  static PlotExpression record;
  for (const Case& c : cases) {
    PlotAxisVerdict v = checkPlotAxis(&record, (const u8*)c.text, (i64)strlen(c.text), c.keys);
    EXPECT_EQ(v.kind, c.kind) << c.text;
    EXPECT_EQ(v.plottable, c.plottable) << c.text;
    EXPECT_EQ(text(v.label), c.label) << c.text;
    EXPECT_EQ(text(v.value), c.value) << c.text;
  }
}

TEST(PlotPages, SamplePointsBox) {
  f64 bounds[6];
  plotSampleBounds(bounds);
  const f64 expected[6] = {-23, 1, -3, 7, 20, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bounds[i], expected[i]) << i;
}

namespace {

// A short flight whose datagrams hold the frames node-mavlink encoded.
std::string logWithPlottableMessages() {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 5);
  NodePeer peer;
  size_t cursor = 0;
  if (!peer.start("plot-log-messages.js", {}) || !peer.next("done", &cursor, 60)) return "";
  i64 at = ViewLogStart + 500;
  for (const Json& e : peer.all("frame")) {
    Bytes frame = fromHex(e["frame"].str());
    log.entry(at, FlightLogIncomingMavlink, frame.data(), frame.size());
    at += 100;
  }
  return log.bytes;
}

std::string axisText(const PlotAxisText& t) { return std::string((const char*)t.text, (size_t)t.length); }

// Types into the field whose grey hint is the first still shown, then lets
// the typed text arrive.
bool typeIntoNextEmptyAxis(ViewLogBench& b, const char* text) {
  if (!b.clickText("Enter a mathematical expression", [&] { return !isNoWidget(&b.ui->textInput.focus); })) {
    return false;
  }
  b.text(text);
  b.frames(2);
  return true;
}

bool leaveField(ViewLogBench& b) {
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  if (!b.framesUntil([&] { return isNoWidget(&b.ui->textInput.focus); })) return false;
  b.frames(2);  // the keyboard gone, the rows settle where they stay
  return true;
}

void runPlotPages(i32 width, i32 height, const char* suffix) {
  std::string log = logWithPlottableMessages();
  ASSERT_FALSE(log.empty()) << "no frames from tests/peers/plot-log-messages.js";
  ViewLogBench b;
  ASSERT_TRUE(b.openViewer(log, width, height)) << statusText(b.r);
  ViewFlightLogScreenState* s = b.state();
  Preferences* p = &b.app->preferences;
  b.app->preferences.developerMode = 1;
  ASSERT_TRUE(b.openMenuBar());
  ASSERT_TRUE(b.clickText("Plot", [&] { return s->mode == ViewLogModePlotExpression; }));
  EXPECT_EQ(s->playing, 0u);
  ASSERT_NE(s->plotMemory, nullptr);

  // Three empty axes: three parse errors and no "Plot!".
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("z ="); }));
  EXPECT_TRUE(b.drew("Nothing entered"));
  EXPECT_FALSE(b.drew("Plot!"));
  b.screenshot((std::string("PlotExpressionEmpty") + suffix + ".png").c_str());

  // x: ATT suggests ATTITUDE. alone; its click completes the name with the
  // caret at its end; r then offers .roll and .rollspeed.
  ASSERT_TRUE(typeIntoNextEmptyAxis(b, "ATT"));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("ATTITUDE."); }));
  EXPECT_FALSE(b.drew("GLOBAL_POSITION_INT.")) << "GLO is not typed";
  b.screenshot((std::string("PlotExpressionSuggestion") + suffix + ".png").c_str());
  ASSERT_TRUE(b.clickText("ATTITUDE.", [&] { return axisText(p->logPlotXAxis) == "ATTITUDE."; }));
  EXPECT_EQ(b.ui->textInput.caret, 9);
  EXPECT_EQ(b.ui->textInput.selectionAnchor, 9);
  b.text("r");
  ASSERT_TRUE(b.framesUntil([&] { return axisText(p->logPlotXAxis) == "ATTITUDE.r"; }));
  b.frames(2);
  EXPECT_TRUE(b.drew(".roll.rollspeed"));
  EXPECT_FALSE(b.drew(".pitch"));
  EXPECT_TRUE(b.drew("Variable \"ATTITUDE.r\" isn't recognized"));
  ASSERT_TRUE(b.clickText(".roll", [&] { return axisText(p->logPlotXAxis) == "ATTITUDE.roll"; }));
  ASSERT_TRUE(leaveField(b));

  // y: a constant; z: a name the log does not hold from 1.1, then mended.
  ASSERT_TRUE(typeIntoNextEmptyAxis(b, "2 * 3"));
  ASSERT_TRUE(leaveField(b));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Constant 6"); }));
  EXPECT_TRUE(b.drew("Expression doesn't contain any variables"));
  ASSERT_TRUE(typeIntoNextEmptyAxis(b, "3GLO"));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("GLOBAL_POSITION_INT."); }));
  ASSERT_TRUE(b.clickText("GLOBAL_POSITION_INT.", [&] {
    return axisText(p->logPlotZAxis) == "3GLOBAL_POSITION_INT.";
  }));
  b.text("alt");
  ASSERT_TRUE(b.framesUntil([&] { return axisText(p->logPlotZAxis) == "3GLOBAL_POSITION_INT.alt"; }));
  b.frames(2);
  EXPECT_FALSE(b.drew(".relative_alt")) << "one suggestion as long as the name: no strip";
  ASSERT_TRUE(leaveField(b));
  EXPECT_EQ(axisText(p->logPlotZAxis), "3GLOBAL_POSITION_INT.alt");
  // 3GLOBAL... parses as 3 times the name, which the log holds.
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Plot!"); }));
  EXPECT_FALSE(b.drew("Error"));
  b.screenshot((std::string("PlotExpressionReady") + suffix + ".png").c_str());

  // The graph: the five sample points under their caption; the wheel zooms
  // by 1.2 a step; Back returns to the expressions, then to the menu bar.
  ASSERT_TRUE(b.clickText("Plot!", [&] { return s->mode == ViewLogModePlotGraph; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Sample points: the expressions are not plotted"); }));
  EXPECT_EQ(s->plotView.zoom, 1.0);
  b.screenshot((std::string("PlotGraph") + suffix + ".png").c_str());
  b.wheel(2);
  ASSERT_TRUE(b.framesUntil([&] { return s->plotView.zoom > 1; }));
  EXPECT_NEAR(s->plotView.zoom, 1.44, 1e-9);
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return s->mode == ViewLogModePlotExpression; }));
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return s->mode == ViewLogModeMenuBar; }));
  EXPECT_TRUE(b.inViewer());
  // The axis texts are settings: they stay for the next visit.
  EXPECT_EQ(axisText(p->logPlotYAxis), "2 * 3");
}

}  // namespace

TEST(PlotPages, ExpressionsCompletedAndGraphShown800) { runPlotPages(800, 500, "800"); }
TEST(PlotPages, ExpressionsCompletedAndGraphShown1920) { runPlotPages(1920, 1080, "1920"); }
