// The Talvik's program information in a scrolling view, and "RUN 1" to
// "RUN 3", which raise the payload's debug run counters through the Talvik
// driver's own counters: it sends them and clears each 5 s after its last tap.
#include "DroneLink/Drone.h"
#include "Foundation/DateTime.h"
#include "Foundation/Profiler.h"
#include "Payloads/TalvikCounters.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

// Draws a centred row of three run buttons and, over the whole usable area, a scrolling text. The
// buttons are handled first, so a tap is already in the Talvik state when the text is formatted
// from that state. The text height kept in the scratch state links the frames: each frame scrolls
// by the height the previous one measured, then stores its own.
static const char widgetSourceFile[] = "Screens/Test/DebugAttachedTalvikScreen";
static const char* const DebugTalvikRegion = "Debug Attached Talvik Screen";

// The state is laid directly over the scratch block by a cast, so a struct that outgrows the block
// must stop the build rather than overrun it.
static_assert(sizeof(DebugTalvikScreenState) <= ScreenScratchSize);

namespace {

enum : i64 { TalvikReportCapacity = 2000 };

// The button row shares the back button's row, or sits one margin above the
// bottom without one.
DrawRect talvikButtonRow(const DrawRect& usable, const ScreenChrome* chrome, f32 m, f32 s) {
  const DrawRect& back = chrome->backButtonRect;
  // A right edge of 0 stands for no back button. With a usable bottom of 0, a margin of 10 and a
  // size of 80, the row then runs from 10 to 90.
  if (back.right == 0) return DrawRect{usable.left, usable.right, usable.bottom + m, usable.bottom + m + s};
  return DrawRect{usable.left, usable.right, back.bottom, back.top};
}

}  // namespace

void DebugAttachedTalvikScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                               u8* scratch) {
  ProfilingScope region(DebugTalvikRegion);
  DebugTalvikScreenState* s = (DebugTalvikScreenState*)scratch;
  renderer->clearColor = SetupBackgroundColor;
  if (!s->initialised) {
    s->initialised = 1;
    s->view = makePanZoomView(WIDGET_ID(0));
  }
  TalvikState* talvik = &app->drone.payload.talvikState;
  const UiMetrics& metrics = app->uiMetrics;
  f32 lh = metrics.lineHeight, m = metrics.margin, buttonSize = metrics.doubleRowHeight;
  const DrawRect usable = renderer->safeRect;

  DrawRect row = talvikButtonRow(usable, chrome, m, buttonSize);
  f32 h = row.top - row.bottom;
  // The -1 cells are gaps sharing what is left, and the buttons are twice as wide as high. A row
  // 80 high and 1000 wide has buttons of 160 and four gaps of 130.
  const f32 sizes[7] = {-1, 2 * h, -1, 2 * h, -1, 2 * h, -1};
  LayoutCells cells = splitLayout(1, sizes, 7, 0, &row);
  ButtonStyle style = {makeTextStyle(TextColor, lh), AnchorCentre, m,           buttonSize * 0.1f,
                       ButtonFillColor,              ButtonPressedColor, m / 2};
  const char* const labels[3] = {"RUN 1", "RUN 2", "RUN 3"};
  // Must stay in the same order as the labels, since one index picks both.
  const u32 counters[3] = {TalvikCounterRun1, TalvikCounterRun2, TalvikCounterRun3};
  for (i32 i = 0; i < 3; i++) {
    WidgetId id = WIDGET_ID(i);
    // Buttons sit in the odd cells 1, 3 and 5; the even ones are the gaps.
    if (doButton(makeString(labels[i]), &cells.cells[1 + 2 * i], &usable, DebugButtonDepth, &style, renderer, ui, &id)
            .clicked) {
      raiseTalvikCounter(talvik, counters[i], getMicrosecondsSinceStart());
    }
  }

  // The content reaches the button row's top beyond the text, so its last
  // line scrolls above the buttons.
  f32 usableHeight = usable.top - usable.bottom;
  // With the row's top at 90 and 600 usable, text of 700 gives a content height of 790 and so 190
  // to scroll. Text of 400 reaches only 490, so the height stays 600 and nothing scrolls.
  f32 reach = row.top + s->textHeight;
  f64 contentHeight = reach > usableHeight ? reach : usableHeight;
  f64 width = usable.right - usable.left;
  WorldBox content = {0, width, -contentHeight, 0};
  updatePanZoomView(&s->view, &usable, &usable, &content, 0, platform->input.wheelSteps, 1);

  u8 buffer[TalvikReportCapacity];
  ByteWriter text = makeByteWriter(buffer, sizeof buffer);
  formatTalvikProgramInfo(talvik, getMicrosecondsSinceStart(), &text);
  // The view has to be updated before these conversions, as they place the text by its current
  // position and zoom. World y is 0 at the top and runs negative downward.
  DrawPoint topLeft = worldToScreen(DrawPoint64{0, 0}, &s->view);
  DrawPoint bottomRight = worldToScreen(DrawPoint64{width, -contentHeight}, &s->view);
  DrawRect box = {topLeft.x + 3 * m, bottomRight.x - 3 * m, bottomRight.y, topLeft.y};
  TextStyle textStyle = makeTextStyle(TextColor, lh);
  TextLayoutResult drawn = {};
  drawWrappedText(&drawn, &text, AnchorTopLeft, MenuDepth, &box, &s->view.screenRect, &textStyle, 0, 0, DrawPoint{0, 0},
                  renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                  renderer->halfWindowHeight);
  f32 textHeight = drawn.bounds.top - drawn.bounds.bottom;
  s->textHeight = textHeight > 0 ? textHeight : 0;
  // Tests the height just measured, not the one behind contentHeight, so the bar's visibility
  // follows the text drawn in this frame.
  if (row.top + s->textHeight >= usableHeight)
    drawScrollbar(4, SetupScrollbarColor, MenuScrollbarDepth, &s->view, renderer);
  // Runs after the text is placed, so a drag shows in the next frame. The returned taps are
  // ignored because a tap on the text does nothing here.
  handlePanZoomInput(&s->view, ui);
}
