// The drone's attitude and the raw state of its NextVision or Gremsy Lynx
// gimbal as a panel over the live video, a scratch text field, and "2nd" and
// "Center", which raise the same gimbal go-to the controller bindings raise.
// A tap on the head-up display hides or shows the panel.
#include "DroneLink/Drone.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/Saturate.h"
#include "App/Application.h"
#include "Screens/Test/GimbalTestRows.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/TextField.h"

// Each frame a text report is written into a stack buffer, the drone's attitude first and then the
// lines of the gimbal that the drone's device kind names, and it is drawn centred on the usable
// area. The note, the HUD's state and the hidden flag have to outlast the frame, so they live in
// the scratch area. The buttons only fill in the drone's gimbal request. The video and HUD step
// comes last and runs whether or not the panel is shown, because its result is what flips the
// hidden flag.
static const char widgetSourceFile[] = "Screens/Test/DebugNvScreen";
static const char* const DebugNvRegion = "Debug NV Screen";

// The screen casts its raw scratch bytes to this type, so a state that outgrew the area would
// write past its end.
static_assert(sizeof(DebugNvScreenState) <= ScreenScratchSize);

namespace {

// Bytes for the attitude lines and one gimbal's lines together. It becomes the writer's capacity,
// so allow for the longest case when adding a line.
enum : i64 { DebugNvReportCapacity = 1000 };
// The pointing modes the NextVision driver commands last.
constexpr f32 NextVisionLocalMode = 4.0f, NextVisionGlobalMode = 5.0f;

// The pattern brings its own label, tab and newline; the number goes where the @ stands.
void writeIntLine(const char* pattern, i64 value, ByteWriter* w) {
  String line;
  writeString(*formatInt(&line, pattern, value), w);
}

void writeNextVisionLines(const NextVisionState* nv, ByteWriter* w) {
  // The telemetry's first angle (the driver's azimuth) is the one the camera
  // calls its roll, the second (elevation) its pitch, and the one at the end
  // of the report its roll derotation.
  writeDegreesLine("NV Roll:\t@\n", nv->azimuth, w);
  writeDegreesLine("NV Pitch:\t@\n", nv->elevation, w);
  writeDegreesLine("NV Roll Derotation:\t@\n", nv->roll, w);
  String line;
  // Scaled to tenths, cut to a whole number and printed with one decimal: 36.57 becomes 365 and
  // reads 36.5.
  writeString(*formatDec(&line, "NV Temp:\t@\n", truncateToI64((f64)(nv->statusValue * 10.0f)), 1), w);
  writeIntLine("NV Image Flip:\t@\n", nv->altConvention, w);
  // The mode is kept as a float, and exact comparison works because small whole numbers are exact
  // in an f32. It also decides what the fourth parameter means, roll in local mode and yaw in
  // global mode, so in other modes neither pair is printed.
  if (nv->lastMode == NextVisionLocalMode) {
    writeDegreesLine("NV Commanded Local Mode Pitch:\t@\n", nv->lastParam3, w);
    writeDegreesLine("NV Commanded Local Mode Roll:\t@\n", nv->lastParam4, w);
  } else if (nv->lastMode == NextVisionGlobalMode) {
    writeDegreesLine("NV Commanded Global Mode Pitch:\t@\n", nv->lastParam3, w);
    writeDegreesLine("NV Commanded Global Mode Yaw:\t@\n", nv->lastParam4, w);
  }
  writeIntLine("NV Tracker Status:\t@\n", nv->holding, w);
}

void writeLynxLines(const GremsyLynxState* lynx, ByteWriter* w) {
  writeDegreesLine("Roll:\t@\n", lynx->roll, w);
  writeDegreesLine("Pitch:\t@\n", lynx->pitch, w);
  writeDegreesLine("Yaw From Front (but measured poorly):\t@\n", lynx->yaw, w);
  writeDegreesLine("Yaw From Some Heading:\t@\n", lynx->yawAbsolute, w);
  // The driver's running heading estimate and its weight, then the last
  // message's own estimate and weight.
  writeDegreesLine("Some Heading:\t@\n", lynx->yawOffset, w);
  // A weight is not an angle; it goes through the degrees writer just to get the same three
  // decimals.
  writeDegreesLine("Some Heading Weight:\t@\n", lynx->yawTotalWeight, w);
  writeDegreesLine("Some Heading Immediate:\t@\n", lynx->yawSample, w);
  writeDegreesLine("Some Heading Weight Immediate:\t@\n", lynx->yawWeight, w);
}

}  // namespace

// Each state is read only under its own device kind. Another kind adds nothing, and the report
// then ends after the attitude lines.
void writeDebugGimbalLines(u32 deviceKind, const NextVisionState* nv, const GremsyLynxState* lynx, ByteWriter* w) {
  if (deviceKind == DeviceKindNextVision) writeNextVisionLines(nv, w);
  if (deviceKind == DeviceKindGremsyLynx) writeLynxLines(lynx, w);
}

void DebugNvScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                   NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome*, u8* scratch) {
  ProfilingScope region(DebugNvRegion);
  DebugNvScreenState* s = (DebugNvScreenState*)scratch;
  renderer->clearColor = VideoClearColor;
  Drone* drone = &app->drone;
  const UiMetrics& metrics = app->uiMetrics;
  f32 lh = metrics.lineHeight, m = metrics.margin, size = metrics.doubleRowHeight;
  const DrawRect usable = renderer->safeRect;
  TextStyle style = makeOutlinedTextStyle(TextColor, TextOutlineColor, lh);

  // Hiding the panel skips the text field, the guide line and both buttons as well as the report,
  // so no gimbal request can start here while it is hidden.
  if (s->panelHidden == 0) {
    u8 buffer[DebugNvReportCapacity];
    ByteWriter report = makeByteWriter(buffer, sizeof buffer);
    writeDroneAttitudeLines(&drone->vehicle, &report);
    writeDebugGimbalLines(drone->deviceKind, &drone->nextVision, &drone->gremsyLynx, &report);
    // Missing font metrics hold back just the report; the field and buttons below are still
    // handled.
    if (renderer->fontMetrics) {
      DrawPoint centre = {(usable.left + usable.right) / 2, (usable.bottom + usable.top) / 2};
      TextLayoutResult drawn;
      drawTextLines(&drawn, &report, AnchorCentre, centre, ContentDepth, &usable, &style, 0, 0, DrawPoint{0, 0},
                    renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
    }

    // A strip two lines high along the top edge. Y grows upward here, so the lower edge is the top
    // minus the height.
    DrawRect field = {usable.left, usable.right, usable.top - 2 * lh, usable.top};
    String placeholder = makeString("Enter text here");
    WidgetId fieldId = WIDGET_ID(0);
    doTextFieldByValue(&s->note, &placeholder, AnchorTopCentre, KeyboardFull, 0, &field, &usable, RaisedDepth, &style,
                       PlaceholderTextColor, renderer, ui, textInput, &fieldId);

    f32 middle = (usable.bottom + usable.top) / 2;
    drawLineUnclipped(DrawPoint{usable.left, middle}, DrawPoint{usable.right, middle}, DebugGuideLineDepth,
                      MapLineColor, 2.0f, &renderer->uiLine2d);

    TextStyle label = makeTextStyle(TextColor, lh);
    ButtonStyle buttonStyle = {label, AnchorCentre, m, m, ButtonFillColor, ButtonPressedColor, m / 3};
    // Both buttons are laid out from the right edge with one margin between them. With right 1000,
    // margin 10 and size 80, "2nd" spans 910 to 990 and "Center" 820 to 900.
    DrawRect second = {usable.right - m - size, usable.right - m, usable.bottom + m, usable.bottom + m + size};
    DrawRect centre = {usable.right - 2 * m - 2 * size, usable.right - 2 * m - size, usable.bottom + m,
                       usable.bottom + m + size};
    GimbalRequests* gimbal = &drone->gimbal;
    const AppBindings& p = app->preferences.bindings;
    WidgetId secondId = WIDGET_ID(0), centreId = WIDGET_ID(0);
    // A click writes the flag and both angles, so no angle from an earlier request is left in
    // place.
    if (doButton(makeString("2nd"), &second, &usable, ButtonDepth, &buttonStyle, renderer, ui, &secondId).clicked) {
      gimbal->requestFlag = 1;
      gimbal->requestYaw = (f32)p.secondaryPositionYaw;
      gimbal->requestPitch = (f32)p.secondaryPositionPitch;
    }
    if (doButton(makeString("Center"), &centre, &usable, ButtonDepth, &buttonStyle, renderer, ui, &centreId).clicked) {
      gimbal->requestFlag = 1;
      // Yaw returns to zero, while the pitch still comes from the preferences and need not be
      // level.
      gimbal->requestYaw = 0;
      gimbal->requestPitch = (f32)p.recenterPositionPitch;
    }
  }

  // This must stay outside the branch above, or a hidden panel could not be brought back. The
  // panel was already handled this frame, so a flip shows from the next one. Without a video
  // picture the call returns 0 and the flag keeps its value.
  if (drawVideoWithHud(&s->hud, platform, ui, renderer, app)) s->panelHidden = !s->panelHidden;
}
