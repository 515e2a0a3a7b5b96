// The strobe the drone carries: what it reports, and fifteen buttons that
// set the wished intensity, pattern and app mode, which the strobe driver
// takes over into its "Strobe Command".
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/PayloadSetup/PayloadSetupScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"

// The left half shows a scrolling report rebuilt every frame from the strobe state, and the right
// half a grid of five rows by three buttons. A click writes only the pending fields and the
// request flag, never the reported values, so the report does not change merely because a button
// was pressed. Both halves use the same numeric codes: the numbers in the button table are
// positions in the name tables.
static const char widgetSourceFile[] = "Screens/PayloadSetup/SetupAttachedStrobeScreen";
static const char* const StrobeScreenRegion = "Setup Attached Strobe Screen";

namespace {

// The position is the code, so the order must stay: "Extra Low" is 0 and comes before "Off", which
// is 1.
const char* const IntensityNames[5] = {"Extra Low", "Off", "Low", "Medium", "High"};
const char* const PatternNames[4] = {"Pulse", "Constant", "Blink", "Rotate"};
const char* const AppModeNames[4] = {"Inherit", "Static", "Auto Day", "Auto Night"};
const char* const UsageNames[10] = {"Pulse",         "On Low",     "On Medium",  "On High",      "Blink Low",
                                    "Blink Medium",  "Blink High", "Rotate Low", "Rotate Medium", "Rotate High"};

// Writes one line, label then name. A code past the table is shown as a number instead of being
// used as an index, so 7 against five names is reported as unrecognized. The count must not exceed
// the table's real length.
void writeCoded(const char* label, u8 code, const char* const* names, u32 count, ByteWriter* w) {
  writeCString(label, w);
  if (code < count) {
    writeCString(names[code], w);
  } else {
    String unknown;
    writeString(*formatInt(&unknown, "Unrecognized @", code), w);
  }
  writeByte('\n', w);
}

// Marks a field that a button leaves alone. It lies far above every code in the tables, so it
// cannot be mistaken for one.
enum : u32 { Unchanged = 0xFFFFFFFFu };
struct StrobeButton {
  const char* label;
  u32 intensity, pattern, appMode;
};
// Laid out as on screen, three to a row, and looked up as 3 * row + column. Row 2, column 1 is
// entry 7, "LOW BLINK", with codes 2, 2 and 1: Low, Blink, Static. The two AUTO entries change the
// app mode alone.
const StrobeButton Buttons[15] = {
    {"OFF", 1, 1, 1},           {"AUTO NIGHT", Unchanged, Unchanged, 3}, {"AUTO DAY", Unchanged, Unchanged, 2},
    {"EXTRA LOW ON", 0, 1, 1},  {"EXTRA LOW BLINK", 0, 2, 1},            {"EXTRA LOW ROTATE", 0, 3, 1},
    {"LOW ON", 2, 1, 1},        {"LOW BLINK", 2, 2, 1},                  {"LOW ROTATE", 2, 3, 1},
    {"MEDIUM ON", 3, 1, 1},     {"MEDIUM BLINK", 3, 2, 1},               {"MEDIUM ROTATE", 3, 3, 1},
    {"HIGH ON", 4, 1, 1},       {"HIGH BLINK", 4, 2, 1},                 {"HIGH ROTATE", 4, 3, 1},
};

}  // namespace

// Each of the three sections appears only once its own time is nonzero, so the text is empty until
// something has been received.
void writeStrobeInformation(const StrobeState* strobe, ByteWriter* w) {
  if (strobe->lastStatusTime != 0) {
    // Pulse (pattern 0) hides the intensity line and Off (intensity 1) hides the pattern line.
    // With both at once, only the app mode is left.
    if (strobe->pattern != 0) writeCoded("Intensity:\t", strobe->intensity, IntensityNames, 5, w);
    if (strobe->intensity != 1) writeCoded("Pattern:\t", strobe->pattern, PatternNames, 4, w);
    writeCoded("App Mode:\t", strobe->appMode, AppModeNames, 4, w);
  }
  if (strobe->lastInformationTime != 0) {
    writeCString("Compile Time:\t", w);
    writeStringRef(&strobe->compileTime, w);
    writeCString("\nProgram Version:\t", w);
    writeStringRef(&strobe->programVersion, w);
    writeByte('\n', w);
  }
  if (strobe->lastTimeCountersTime != 0) {
    for (u32 i = 0; i < 10; ++i) {
      // The minutes are matched to the names by position: index 1 with 12 minutes gives "On Low",
      // a tab and "12 min".
      String line;
      writeString(*formatStrInt(&line, "@:\t@ min\n", makeString(UsageNames[i]), strobe->usageMinutes[i]), w);
    }
  }
}

void SetupAttachedStrobeScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                               u8* scratch) {
  ProfilingScope region(StrobeScreenRegion);
  StrobeSetupScreenState* s = screenState<StrobeSetupScreenState>(scratch);
  StrobeState* strobe = &app->drone.payload.strobeState;
  renderer->clearColor = SetupBackgroundColor;
  f32 lh = app->uiMetrics.lineHeight, m = app->uiMetrics.margin;
  if (!s->initialised) {
    s->infoView = makePanZoomView(WIDGET_ID(0));
    s->initialised = 1;
  }
  DrawRect content = renderer->windowRect;
  LayoutCells halves = splitLayout(1, nullptr, 2, 0, &content);

  u8 infoBytes[1000];
  ByteWriter info = makeByteWriter(infoBytes, sizeof infoBytes);
  writeStrobeInformation(strobe, &info);
  const DrawRect& left = halves.cells[0];
  TextStyle text = payloadSetupTextStyle(lh);
  // Decided from the last measured text height, since this frame's is known only after drawing.
  // The chrome's height is added so the last line can scroll above it. With a half 600 high, text
  // of 560 and chrome of 50, 610 exceeds 600 and the bar shows.
  u32 scrollbar = left.top - left.bottom <= s->infoTextHeight + chrome->contentBottom;
  s->infoTextHeight = drawScrollingText(&info, &s->infoView, &left, s->infoTextHeight + chrome->contentBottom, 0,
                                        scrollbar, &text, platform, ui, renderer, m);

  DrawRect buttons = insetRect(&halves.cells[1], 2 * m);
  LayoutCells rows = splitLayout(0, nullptr, 5, 2 * m, &buttons);
  // Split only to measure: the grid's cells are equal, so a label size that fits all fifteen texts
  // into this one suits every button.
  LayoutCells first = splitLayout(1, nullptr, 3, 2 * m, &rows.cells[0]);
  const char* labels[15];
  for (i32 i = 0; i < 15; ++i) labels[i] = Buttons[i].label;
  TextStyle label =
      makeTextStyle(TextColor, fittedLabelSize(labels, 15, &first.cells[0], m, lh, renderer->fontMetrics));
  ButtonStyle style = makeButtonStyle(&label, m, (2 * m + lh) / 4, ButtonFillColor, ButtonPressedColor, m / 2);
  for (i32 r = 0; r < 5; ++r) {
    LayoutCells cells = splitLayout(1, nullptr, 3, 2 * m, &rows.cells[r]);
    for (i32 c = 0; c < 3; ++c) {
      const StrobeButton& b = Buttons[3 * r + c];
      // All the buttons come from this one line, so the index is what keeps their ids apart.
      WidgetId id = WIDGET_ID(3 * r + c);
      if (!doButton(makeString(b.label), &cells.cells[c], &cells.cells[c], RaisedDepth, &style, renderer, ui, &id)
               .clicked) {
        continue;
      }
      // A skipped field keeps whatever was pending before. "AUTO DAY" writes only app mode 2, yet
      // still raises the request.
      if (b.intensity != Unchanged) strobe->pendingIntensity = b.intensity;
      if (b.pattern != Unchanged) strobe->pendingPattern = b.pattern;
      if (b.appMode != Unchanged) strobe->pendingAppMode = b.appMode;
      strobe->requestPending = 1;
    }
  }
}
