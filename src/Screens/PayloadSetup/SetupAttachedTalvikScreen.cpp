// The service screen of the Talvik the drone carries: both boards' status
// report and four commands, each confirmed by a second press in another
// cell. A confirmed command raises a counter of the Talvik state, which the
// Talvik driver sends to both boards.
#include "Foundation/DateTime.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/PayloadSetup/PayloadSetupScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"

static const char widgetSourceFile[] = "Screens/PayloadSetup/SetupAttachedTalvikScreen";
static const char* const TalvikScreenRegion = "Setup Attached !KOBA Screen";

namespace {

enum : u32 {
  PendingNone = 0,
  PendingOpenFront = 1,
  PendingOpenBack = 2,
  PendingSafeMode = 3,
  PendingDitch = 4,
  SoftFaultSafetySwitch = 1u << 0,
  HardFaultFrontFailedToOpen = 1u << 14,
  HardFaultBackFailedToOpen = 1u << 15,
};

// A latch may open from the screen only while both boards answer, neither
// flies, both have the safety switch engaged, one board reads the latch
// loaded and neither reports that latch failing to open.
bool latchMayOpen(const TalvikState* t, u32 bay) {
  const TalvikBoard* b = t->boards;
  bool ready = t->bothPresent && !b[0].flyingFlag && !b[1].flyingFlag && (b[0].softFaults & SoftFaultSafetySwitch) &&
               (b[1].softFaults & SoftFaultSafetySwitch);
  u32 failed = bay == 0 ? HardFaultFrontFailedToOpen : HardFaultBackFailedToOpen;
  return ready && (b[0].dropLatch[bay] == 1 || b[1].dropLatch[bay] == 1) && !((b[0].hardFaults | b[1].hardFaults) & failed);
}

void raise(TalvikState* t, u32 counter, i64 now) {
  t->commandCounters[counter] = (u8)(t->commandCounters[counter] + 1);
  t->commandTimes[counter] = now;
}

}  // namespace

void SetupAttachedTalvikScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                               u8* scratch) {
  ProfilingScope region(TalvikScreenRegion);
  TalvikSetupScreenState* s = screenState<TalvikSetupScreenState>(scratch);
  TalvikState* t = &app->drone.payload.talvikState;
  renderer->clearColor = SetupBackgroundColor;
  f32 lh = app->uiMetrics.lineHeight, m = app->uiMetrics.margin;
  i64 now = getMicrosecondsSinceStart();
  if (!s->initialised) {
    s->reportView = makePanZoomView(WIDGET_ID(0));
    s->initialised = 1;
  }
  DrawRect content = renderer->windowRect;
  // This frame gives no band of its own for a button bar: the bar stands one
  // margin above the bottom, one button high.
  DrawRect band = {content.left, content.right, content.bottom + m, content.bottom + m + 2 * lh + 2 * m};
  f32 buttonWidth = 2.1f * (band.top - band.bottom);
  const f32 sizes[9] = {-1, buttonWidth, -1, buttonWidth, -1, buttonWidth, -1, buttonWidth, -1};
  LayoutCells bar = splitLayout(1, sizes, 9, 0, &band);
  const DrawRect* cell[4] = {&bar.cells[1], &bar.cells[3], &bar.cells[5], &bar.cells[7]};

  bool frontMayOpen = latchMayOpen(t, 0), backMayOpen = latchMayOpen(t, 1);
  if ((s->pendingCommand == PendingOpenFront && !frontMayOpen) ||
      (s->pendingCommand == PendingOpenBack && !backMayOpen)) {
    s->pendingCommand = PendingNone;
  }
  static const char* const labels[] = {"OPEN FRONT",         "OPEN BACK",         "SAFE MODE",
                                       "DITCH PAYLOADS",     "CONFIRM OPEN FRONT", "CONFIRM OPEN BACK",
                                       "CONFIRM SAFE MODE", "CONFIRM DITCH COMMAND"};
  f32 labelSize = fittedLabelSize(labels, 8, cell[0], m, lh, renderer->fontMetrics);
  TextStyle white = makeTextStyle(TextColor, labelSize), black = makeTextStyle(DisabledButtonTextColor, labelSize);
  ButtonStyle enabled = makeButtonStyle(&white, m, (2 * m + lh) / 4, ButtonFillColor, ButtonPressedColor, m / 2);
  ButtonStyle disabled = makeButtonStyle(&black, m, (2 * m + lh) / 4, ButtonFillColor, ButtonPressedColor, m / 2);
  auto button = [&](const char* label, i32 index, const ButtonStyle* style, const WidgetId& id) {
    return doButton(makeString(label), cell[index], cell[index], RaisedDepth, style, renderer, ui, &id).clicked;
  };
  if (s->pendingCommand == PendingNone) {
    if (button("OPEN FRONT", 0, frontMayOpen ? &enabled : &disabled, WIDGET_ID(0))) s->pendingCommand = PendingOpenFront;
    if (button("OPEN BACK", 1, backMayOpen ? &enabled : &disabled, WIDGET_ID(0))) s->pendingCommand = PendingOpenBack;
    if (button("SAFE MODE", 2, &enabled, WIDGET_ID(0))) s->pendingCommand = PendingSafeMode;
    if (button("DITCH PAYLOADS", 3, &enabled, WIDGET_ID(0))) s->pendingCommand = PendingDitch;
  } else {
    struct Confirmation {
      const char* label;
      i32 cell;
      u32 counter;
    };
    static const Confirmation confirmations[5] = {
        {nullptr, 0, 0},
        {"CONFIRM OPEN FRONT", 2, TalvikCounterOpenFront},
        {"CONFIRM OPEN BACK", 2, TalvikCounterOpenBack},
        {"CONFIRM SAFE MODE", 3, TalvikCounterSafeMode},
        {"CONFIRM DITCH COMMAND", 2, TalvikCounterDitch},
    };
    const Confirmation& c = confirmations[s->pendingCommand <= PendingDitch ? s->pendingCommand : 0];
    if (!c.label) {
      s->pendingCommand = PendingNone;
    } else {
      // Ids by cell, so a press that stays on one cell never meets a new
      // button under a known id.
      i32 cancelCell = c.cell == 2 ? 3 : 2;
      WidgetId confirmId = WIDGET_ID(c.cell), cancelId = WIDGET_ID(cancelCell);
      if (button(c.label, c.cell, &enabled, confirmId)) {
        s->pendingCommand = PendingNone;
        raise(t, c.counter, now);
      } else if (button("CANCEL", cancelCell, &enabled, cancelId)) {
        s->pendingCommand = PendingNone;
      }
    }
  }

  u8 reportBytes[1000];
  ByteWriter report = makeByteWriter(reportBytes, sizeof reportBytes);
  formatTalvikStatusReport(t, now, &report);
  f32 barTop = band.top - content.bottom;
  TextStyle text = payloadSetupTextStyle(lh);
  u32 scrollbar = barTop + s->reportHeight >= content.top - content.bottom;
  s->reportHeight = drawScrollingText(&report, &s->reportView, &content, (f64)barTop + s->reportHeight, 3 * m,
                                      scrollbar, &text, platform, ui, renderer, m);
  (void)chrome;
}
