// The flight-log viewer's widgets on a test screen standing in for the
// viewer: a filter list of key rows beside a plot box with its axes, in
// whole frames with scripted clicks and drags; with screenshots.
#include <cmath>

#include "FlightLog/LogMessageKeys.h"
#include "FlightLog/PlotView.h"
#include "Screens/ProgramScreenBench.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"

namespace {

static const char widgetSourceFile[] = "tests/Screens/LogViewerWidgetsTest";

struct WidgetsState {
  u32 initialised;
  LogFilterList filters;
  PlotView plot;
};

struct FilterRowSpec {
  const char* label;
  i32 level;
  u64 key, mask;
};

const u64 Attitude = 0x01010100001E0000ull, Position = 0x0101010000210000ull;
const u64 CommandSent = 0x03FFBE00004C0190ull, DigicamSent = 0x03FFBE00004C4F51ull;
const FilterRowSpec FilterRows[] = {
    {"All", 0, 0, LogKeyMaskAll},
    {"Received", 1, Attitude, LogKeyMaskClass},
    {"ATTITUDE", 2, Attitude, LogKeyMaskMessage},
    {"GLOBAL_POSITION_INT", 2, Position, LogKeyMaskMessage},
    {"Sent", 1, CommandSent, LogKeyMaskClass},
    {"COMMAND_LONG", 2, CommandSent, LogKeyMaskExact},
    {"DO_DIGICAM_CONTROL", 2, DigicamSent, LogKeyMaskExact},
    {"Others", 0, LogKeyOthers, 0},
};
const i32 FilterRowCount = sizeof FilterRows / sizeof FilterRows[0];

void LogViewerWidgetsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application*,
                            NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                            u8* scratch) {
  navigation->popCount = 0;
  WidgetsState* s = (WidgetsState*)scratch;
  if (!s->initialised) {
    s->initialised = 1;
    s->filters.view = makePanZoomView(WIDGET_ID(0));
    s->plot = makePlotView(WIDGET_ID(0));
    // The viewer's choice: a box that stays inside its viewport when turned.
    for (f64& stretch : s->plot.stretch) stretch = 0.55;
    for (int i = 0; i < 5; ++i) countLogMessageKey(Attitude, &s->filters.table);
    for (int i = 0; i < 3; ++i) countLogMessageKey(Position, &s->filters.table);
    countLogMessageKey(CommandSent, &s->filters.table);
    countLogMessageKey(DigicamSent, &s->filters.table);
  }
  const DrawRect& window = renderer->windowRect;
  f32 middle = (window.left + window.right) / 2;
  DrawRect list = {chrome->contentLeft, middle, window.bottom, window.top};
  s->filters.clip = list;
  const f64 width = 14;
  WorldBox content = {0, width, -(f64)FilterRowCount, 0};
  updatePanZoomView(&s->filters.view, &list, &list, &content, 0, platform->input.wheelSteps, 1);
  f32 textSize = (f32)(s->filters.view.scale * 0.5);
  for (i32 i = 0; i < FilterRowCount; ++i) {
    const FilterRowSpec& row = FilterRows[i];
    drawLogFilterRow(i, row.level, makeString(row.label), row.key, row.mask, &s->filters, (f32)width, textSize,
                     WIDGET_ID(i), ui, renderer);
  }
  handlePanZoomInput(&s->filters.view, ui);

  const f32 clip[4] = {middle, window.right, window.bottom, window.top};
  const f32 viewport[4] = {middle + 60, window.right - 60, window.bottom + 60, window.top - 60};
  const f64 bounds[6] = {0, 0, 0, 10, 5, 0.5};
  zoomPlot(&s->plot, viewport, clip, bounds, 0, 0);
  TextStyle labels = makeTextStyle(TextColor, 22);
  drawPlotAxes(&s->plot, &labels, renderer);
  for (i32 i = 0; i <= 100; ++i) {
    f64 x = 0.1 * i;
    PlotPoint p = {x, 2.5 + 2.5 * std::sin(x), 0.25 + 0.25 * std::cos(x)};
    PlotScreenPoint at;
    plotToScreen(&at, &p, &s->plot);
    DrawRect dot = {(f32)at.x - 3, (f32)at.x + 3, (f32)at.y - 3, (f32)at.y + 3};
    drawColoredRectWithRenderer(dot, 0.6f, s->plot.clip, 0, 3, FlightTrackColor, NoOutlineColor,
                                &renderer->uiColoredRect, renderer);
  }
  updatePlotSeries(&s->plot, ui);
}

struct WidgetsBench : ProgramScreenBench {
  WidgetsState* state() { return (WidgetsState*)app->uiState.scratch; }
};

}  // namespace

// The rows count their messages, tick while more of their keys are shown
// than hidden, and a tap hides or shows all of a row's keys; a row whose
// keys are half hidden is off and a tap shows them all.
TEST(LogMessageKeys, FilterRowsOnOffAndAtATie) {
  WidgetsBench b;
  ASSERT_TRUE(b.openProgram(800, 500, LogViewerWidgetsScreen)) << statusText(b.r);
  b.frames(2);
  ASSERT_NE(b.state(), nullptr);
  EXPECT_TRUE(b.drew("10 messages"));  // All
  EXPECT_TRUE(b.drew("5 messages"));   // ATTITUDE
  EXPECT_TRUE(b.drew("0 messages"));   // Others
  LogFilterList* f = &b.state()->filters;
  ASSERT_TRUE(b.clickText("ATTITUDE", [&] { return f->filterChanged != 0; }));
  EXPECT_EQ(isLogMessageKeyShown(Attitude, &f->table), 0);
  EXPECT_EQ(isLogMessageKeyShown(Position, &f->table), 1);
  f->filterChanged = 0;
  // "Received" now holds one shown and one hidden key: off, and a tap shows both.
  b.screenshot("LogFilterRowsTie.png");
  ASSERT_TRUE(b.clickText("Received", [&] { return f->filterChanged != 0; }));
  EXPECT_EQ(isLogMessageKeyShown(Attitude, &f->table), 1);
  EXPECT_EQ(isLogMessageKeyShown(Position, &f->table), 1);
  // A tap on an on row hides all its keys; "Others" flips hideOtherKeys only.
  ASSERT_TRUE(b.clickText("Sent", [&] { return isLogMessageKeyShown(CommandSent, &f->table) == 0; }));
  EXPECT_EQ(isLogMessageKeyShown(DigicamSent, &f->table), 0);
  ASSERT_TRUE(b.clickText("Others", [&] { return f->table.hideOtherKeys == 1; }));
  EXPECT_EQ(isLogMessageKeyShown(Attitude, &f->table), 1);
  b.screenshot("LogFilterRows.png");
}

// A drag turns the box, whose axes and labels follow.
TEST(PlotView, RotatedBoxScreenshot) {
  WidgetsBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080, LogViewerWidgetsScreen)) << statusText(b.r);
  b.frames(2);
  EXPECT_TRUE(b.drew("9"));
  b.screenshot("PlotViewFlat.png");
  b.mouseButton(1440, 540, true);
  b.frames(2);
  b.mouseMove(1540, 620, true);
  b.frames(2);
  b.mouseMove(1640, 700, true);
  b.frames(2);
  b.mouseButton(1640, 700, false);
  b.frames(2);
  const PlotView& plot = b.state()->plot;
  EXPECT_LT(plot.orientation.w, 0.999);
  EXPECT_NEAR(plot.orientation.x * plot.orientation.x + plot.orientation.y * plot.orientation.y +
                  plot.orientation.z * plot.orientation.z + plot.orientation.w * plot.orientation.w,
              1, 1e-9);
  EXPECT_TRUE(b.drew("0.5"));  // the depth axis shows once turned
  b.screenshot("PlotViewRotated.png");
}
