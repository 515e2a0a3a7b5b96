// The drone's attitude beside the angles the Gremsy Vio reports, over the
// live video and its head-up display, and three buttons that turn the
// gimbal: to yaw 0 or -180 from the nose as an attitude command, and the
// go-to the gimbal controls use, labelled with the yaw the driver commands.
#include "DroneLink/Drone.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/Saturate.h"
#include "App/Application.h"
#include "Screens/Test/GimbalTestRows.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"

static const char widgetSourceFile[] = "Screens/Test/VioOrientationScreen";
static const char* const VioOrientationRegion = "Vio Orientation Screen";

static_assert(sizeof(VioOrientationScreenState) <= ScreenScratchSize);

namespace {

enum : i64 { VioOrientationTextCapacity = 1000 };
// The driver never commands a yaw further than this from the current one.
constexpr f32 VioYawReach = 170;

void commandVioAttitude(GremsyVioState* vio, f32 yaw) {
  vio->goToPitch = 0;
  vio->goToYaw = yaw;
  vio->goToRoll = 0;
  vio->goToRequest = 1;
}

}  // namespace

i32 vioGoToLabelYaw(f32 yawFromFront, f32 extraYaw) {
  f32 u = yawFromFront + extraYaw;
  f32 n = u + VioYawReach < 0 ? u + VioYawReach : (u - VioYawReach > 0 ? u - VioYawReach : 0);
  return truncateToI32((f64)n);
}

void VioOrientationScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                          NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8* scratch) {
  ProfilingScope region(VioOrientationRegion);
  VioOrientationScreenState* s = (VioOrientationScreenState*)scratch;
  renderer->clearColor = VideoClearColor;
  Drone* drone = &app->drone;
  GremsyVioState* vio = &drone->gremsyVio;
  const UiMetrics& metrics = app->uiMetrics;
  f32 lh = metrics.lineHeight, m = metrics.margin;
  const DrawRect usable = renderer->safeRect;

  u8 buffer[VioOrientationTextCapacity];
  ByteWriter text = makeByteWriter(buffer, sizeof buffer);
  writeDroneAttitudeLines(&drone->vehicle, &text);
  writeDegreesLine("Vio Yaw From Front:\t@\n", vio->yaw, &text);
  writeDegreesLine("Vio Extra Yaw From Front:\t@\n", vio->yawOffset, &text);
  writeDegreesLine("Vio Pitch:\t@\n", vio->pitch, &text);
  writeDegreesLine("Vio Roll:\t@\n", vio->roll, &text);

  ButtonStyle style = {makeTextStyle(TextColor, lh), AnchorCentre,       m, metrics.doubleRowHeight * 0.1f,
                       ButtonFillColor,              ButtonPressedColor, m / 2};
  f32 side = 3 * lh;
  auto buttonRect = [&](i32 i) {
    f32 top = usable.top - 0.1f * lh - i * 3.1f * lh;
    return DrawRect{usable.right - 0.1f * lh - side, usable.right - 0.1f * lh, top - side, top};
  };
  String label;
  DrawRect rect = buttonRect(0);
  WidgetId zeroId = WIDGET_ID(0), backId = WIDGET_ID(0), goToId = WIDGET_ID(0);
  if (doButton(*formatChar(&label, "Go to\n0@", DegreeSign), &rect, &usable, ButtonDepth, &style, renderer, ui, &zeroId)
          .clicked) {
    commandVioAttitude(vio, 0);
  }
  rect = buttonRect(1);
  if (doButton(*formatChar(&label, "Go to\n-180@", DegreeSign), &rect, &usable, ButtonDepth, &style, renderer, ui,
               &backId)
          .clicked) {
    commandVioAttitude(vio, -180);
  }
  rect = buttonRect(2);
  i32 n = vioGoToLabelYaw(vio->yaw, vio->yawOffset);
  ButtonResult goTo = doButton(*formatIntChar(&label, "Go to\n@@", n, DegreeSign), &rect, &usable, ButtonDepth, &style,
                               renderer, ui, &goToId);
  // Renewed every frame while held: the driver keeps turning toward the
  // yaw as the gimbal's unwrapped yaw moves.
  if (goTo.clicked || goTo.pressed) {
    drone->gimbal.requestFlag = 1;
    drone->gimbal.requestYaw = 0;
    drone->gimbal.requestPitch = (f32)app->preferences.bindings.recenterPositionPitch;
  }

  if (renderer->fontMetrics) {
    TextStyle textStyle = makeOutlinedTextStyle(TextColor, TextOutlineColor, lh);
    TextLayoutResult drawn;
    drawTextLines(&drawn, &text, AnchorTopLeft, DrawPoint{usable.left, usable.top}, ContentDepth, &usable, &textStyle,
                  0, 0, DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  drawVideoWithHud(&s->hud, platform, ui, renderer, app);
}
