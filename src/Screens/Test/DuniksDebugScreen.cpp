// A playground for touch on turned elements: five arrows down the left edge;
// a press on an arrow selects it, a pointer held elsewhere steers the
// selected one (it turns to face the pointer and moves toward it), and
// "Detonate" turns it into a still explosion. Also the screen insets.
#include <math.h>

#include "Foundation/DateTime.h"
#include "Foundation/LinearSolver.h"
#include "Foundation/MathConstants.h"
#include "Foundation/PlanarGeometry.h"
#include "Foundation/Profiler.h"
#include "Maps/MapCamera.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"

static const char widgetSourceFile[] = "Screens/Test/DuniksDebugScreen";
static const char* const DuniksRegion = "Duniks Debug Screen";

static_assert(sizeof(DuniksDebugState) <= ScreenScratchSize);

DuniksArrowStep steerDuniksArrow(DrawPoint arrow, DrawPoint pointer, i64 dtMicroseconds) {
  DrawPoint d = {pointer.x - arrow.x, pointer.y - arrow.y};
  f32 f = (f32)((f64)dtMicroseconds / 1000000.0) * 0.4f;
  // The icon points up at heading 0: facing the pointer is its direction's
  // angle less a quarter turn.
  f64 heading = atan2((f64)d.y, (f64)d.x) / (2 * Pi) - 0.25;
  return DuniksArrowStep{DrawPoint{arrow.x + f * d.x, arrow.y + f * d.y}, heading};
}

void DuniksDebugScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(DuniksRegion);
  DuniksDebugState* s = (DuniksDebugState*)scratch;
  renderer->clearColor = ScreenClearColor;
  const DrawRect usable = renderer->safeRect;
  const UiMetrics& metrics = app->uiMetrics;
  f32 l = metrics.lineHeight, m = metrics.margin, b = 2 * l + 2 * m;
  i64 now = getMicrosecondsSinceStart();
  f32 textBottom = drawScreenInsets(renderer, metrics.textSize);
  if (!s->initialised) {
    s->initialised = 1;
    s->previousTime = now;
    // The column starts right of the frame's back button and below the
    // insets text, so no arrow hides under either.
    f32 top = textBottom < usable.top ? textBottom : usable.top;
    f32 band = (top - usable.bottom) / (f32)DuniksArrowCount;
    f32 x = usable.left + chrome->contentLeft + l;
    for (i32 k = 0; k < DuniksArrowCount; k++) s->arrows[k] = DrawPoint{x, top - (k + 0.5f) * band};
  }
  i64 dt = now - s->previousTime;
  s->previousTime = now;

  TextStyle label = makeTextStyle(TextColor, l);
  ButtonStyle style = makeButtonStyle(&label, m, 0.1f * b, DetonateButtonColor, DetonateButtonPressedColor, 0.05f * b);
  DrawRect detonate = {usable.right - 2 * b, usable.right, usable.bottom, usable.bottom + b};
  WidgetId detonateId = WIDGET_ID(0);
  if (doButton(makeString("Detonate"), &detonate, &usable, DetonatorButtonDepth, &style, renderer, ui, &detonateId)
          .clicked) {
    s->detonated |= 1ull << s->selected;
  }

  static const i32 bang = findImageAsset("bang.png");
  static const i32 yellow = findImageAsset("yellow_arrow_head_96_4_circles.png");
  static const i32 red = findImageAsset("red_arrow_head_96_4_circles.png");
  const PointerRecord* pointers = platform->input.pointers;
  for (i32 k = 0; k < DuniksArrowCount; k++) {
    f64 theta = 2 * Pi * s->headings[k];
    f32 c = (f32)cos(theta), sn = (f32)sin(theta);
    DrawPoint p = s->arrows[k];
    auto turned = [&](f32 x, f32 y) { return Float2{p.x + x * c - y * sn, p.y + x * sn + y * c}; };
    // The hit square turns with the arrow, beyond the image's upright box.
    const Float2 square[4] = {turned(-l, -l), turned(-l, l), turned(l, l), turned(l, -l)};
    u32 pressHits = 0, currentHits = 0;
    for (i32 i = 0; i < PointerSlotCount; i++) {
      if (pointers[i].state == 0) continue;
      if (isPointInPolygonF32(Float2{pointers[i].pressX, pointers[i].pressY}, square, 4)) pressHits |= 1u << i;
      if (isPointInPolygonF32(Float2{pointers[i].x, pointers[i].y}, square, 4)) currentHits |= 1u << i;
    }
    WidgetId arrowId = WIDGET_ID(k);
    if (updateInteraction(pressHits, currentHits, 0, ui, &arrowId).primaryPointer != -1) s->selected = (u8)k;
    i32 look = (s->detonated >> k) & 1 ? bang : k == s->selected ? yellow : red;
    drawImageAnchored(p, DetonatorChargeDepth, AnchorCentre, DrawPoint64{cos(theta), sin(theta)}, 2 * l, usable, 0,
                      look, &renderer->markerTextured2d, renderer);
  }

  WidgetId steeringId = WIDGET_ID(0);
  PointerInteraction steering = interactRect(&usable, 0, ui, &steeringId);
  if (steering.primaryPointer >= 0 && steering.primaryPointer < PointerSlotCount &&
      !((s->detonated >> s->selected) & 1)) {
    const PointerRecord& pointer = pointers[steering.primaryPointer];
    DuniksArrowStep step = steerDuniksArrow(s->arrows[s->selected], DrawPoint{pointer.x, pointer.y}, dt);
    s->arrows[s->selected] = step.position;
    s->headings[s->selected] = step.heading;
  }
}
