// The rows of the gimbal test screens. Each screen's widget ids name its own
// source file, so the ids here are built from the one the screen hands in.
#include "Screens/Test/GimbalTestRows.h"

#include <cmath>

#include "DroneLink/Drone.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Saturate.h"
#include "Foundation/TextParsing.h"
#include "Hud/Hud.h"
#include "App/Application.h"
#include "App/FrameComputations.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Lays out the shared body of a gimbal test screen from pointers the screen supplies, so the same
// rows can serve different gimbals. In each frame beginGimbalTestRows comes first: it prepares the
// menu the rows are placed in and renews the request for the firmware parameters that
// doGimbalTestRows shows. Edited angles go straight through the pointers into the caller's fields,
// and the send row just raises a flag. The report lines and the video step at the end need no menu
// and also serve screens without these rows.
#define ROW_ID (WidgetId{(u32)__LINE__, 0, rows.sourceFile})

static_assert(sizeof(GimbalTestScreenState) <= ScreenScratchSize);

String gimbalAngleText(f32 degrees) { return stringFromDoubleTrimmed((f64)degrees, 8); }

// A receive time of 0 means the part has not arrived. One missing part makes the whole answer
// "Unknown", so a half-read version is not shown; parts 2, 3 and 1 read "2.3.1".
String gimbalFirmwareText(const ParameterRecord* x, const ParameterRecord* y, const ParameterRecord* z) {
  if (x->receiveTime == 0 || y->receiveTime == 0 || z->receiveTime == 0) return makeString("Unknown");
  String text;
  return *formatIntIntInt(&text, "@.@.@", (i32)x->currentValue, (i32)y->currentValue, (i32)z->currentValue);
}

// The check comes after narrowing: 1e300 is finite as a double but infinite as an f32, so it gives
// 0. The result is therefore always a finite number.
f32 parseCommandAngle(const String& text) {
  f64 value = parseStringAsDouble(text, 0);
  return std::isfinite((f32)value) ? (f32)value : 0;
}

namespace {

void doAngleRow(const char* title, f32 degrees, GimbalTestScreenState* s, RendererInterface* renderer) {
  String t = makeString(title), value = gimbalAngleText(degrees);
  doLabelValueRow(&t, &value, 0, renderer, &s->menu);
}

// The command rows share one edit text, s->edit. The field is written only when the row reports a
// change, so merely showing the formatted value never alters the stored angle.
void doCommandRow(const char* title, f32* field, const WidgetId* id, GimbalTestScreenState* s, UiState* ui,
                  RendererInterface* renderer, TextInputState* textInput) {
  String t = makeString(title), value = gimbalAngleText(*field), hint;
  formatStr(&hint, "@ degrees", value);
  EditableRowResult row =
      doNumberEntryRow(&t, &value, &s->edit, &hint, KeyboardNumeric, 0, ui, renderer, textInput, &s->menu, id);
  if (row.changed) *field = parseCommandAngle(s->edit);
}

}  // namespace

void beginGimbalTestRows(const GimbalTestRows& rows, GimbalTestScreenState* s, Platform* platform,
                         RendererInterface* renderer, const ScreenChrome* chrome, const UiMetrics* metrics) {
  beginMenuScreen(&s->initialised, &s->menu, ROW_ID, ScreenClearColor,
                  fullScreenMenuArea(renderer, chrome, metrics->margin), platform, renderer);
  // Asked every frame: the driver reads them while they are wanted.
  i64 now = getMicrosecondsSinceStart();
  // One time stamp serves all three parts. Once a screen stops calling this, the stamps are no
  // longer renewed from here.
  rows.versionX->readRequestTime = rows.versionY->readRequestTime = rows.versionZ->readRequestTime = now;
}

void doGimbalTestRows(const GimbalTestRows& rows, GimbalTestScreenState* s, UiState* ui, RendererInterface* renderer,
                      TextInputState* textInput) {
  String title = makeString("Firmware version");
  String version = gimbalFirmwareText(rows.versionX, rows.versionY, rows.versionZ);
  doLabelValueRow(&title, &version, 0, renderer, &s->menu);
  doAngleRow("Pitch reported", rows.reportedPitch, s, renderer);
  doAngleRow("Roll reported", rows.reportedRoll, s, renderer);
  doAngleRow("Yaw from front reported", rows.reportedYaw, s, renderer);
  doAngleRow("Yaw from North reported", rows.reportedYawFromNorth, s, renderer);
  WidgetId pitchId = ROW_ID, yawId = ROW_ID, rollId = ROW_ID;
  doCommandRow("Pitch to command", rows.pitch, &pitchId, s, ui, renderer, textInput);
  doCommandRow("Yaw to command", rows.yaw, &yawId, s, ui, renderer, textInput);
  doCommandRow("Roll to command", rows.roll, &rollId, s, ui, renderer, textInput);
  String send = makeString("Send Command"), none = emptyString();
  // The flag is only raised here, never cleared. The angles to send are the ones already in the
  // caller's fields.
  if (doNavigationRow(&send, &none, 0, ui, renderer, &s->menu).tapped) *rows.sendRequest = 1;
}


// Cuts to thousandths rather than rounding: 12.3456 becomes 12345 and prints as 12.345.
void writeDegreesLine(const char* pattern, f32 degrees, ByteWriter* w) {
  String line;
  writeString(*formatDec(&line, pattern, truncateToI64((f64)(degrees * 1000.0f)), 3), w);
}

void writeDroneAttitudeLines(const VehicleState* vehicle, ByteWriter* w) {
  writeDegreesLine("Drone Yaw:\t@\n", vehicle->yawDegrees, w);
  writeDegreesLine("Drone Pitch:\t@\n", vehicle->pitchDegrees, w);
  writeDegreesLine("Drone Roll:\t@\n", vehicle->rollDegrees, w);
}

// Returns the HUD's tap result, or 0 when there is no picture to draw it on.
u32 drawVideoWithHud(HudState* hud, Platform* platform, UiState* ui, RendererInterface* renderer, Application* app) {
  const H264Decoder* decoder = &app->h264Decoder;
  // Slot 0 stands for no picture. Leaving here also skips the HUD, so no demand reaches the drone.
  if (decoder->textureSlot == 0) return 0;
  const DrawRect usable = renderer->safeRect;
  // The HUD is laid over the rectangle the picture really took, not the whole usable area, so the
  // two stay aligned; an empty rectangle ends the step.
  DrawRect video = drawImageInRect(&usable, &usable, VideoDepth, AnchorCentre, 1, (i32)decoder->textureSlot,
                                   &renderer->uiTextured2d, renderer);
  if (video.right <= video.left) return 0;
  HudDroneState state = readHudDroneState(&app->drone);
  u32 tapped = drawHud(hud, video, VideoDepth, 0, app->uiMetrics.lineHeight, platform->input.wheelSteps, &state,
                       nullptr, &app->preferences, ui, renderer, getMicrosecondsSinceStart());
  // The HUD works on a local copy of the drone's state, so its demands have to be carried back
  // after drawing and before the copy is gone.
  applyHudDemands(&state, &app->drone);
  return tapped;
}
