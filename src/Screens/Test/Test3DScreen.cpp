// A free-flying camera through a 3-D scene: a floor grid, three boxes (one a
// million units out, where only the split camera position keeps precision),
// the drone model turned by the vehicle's attitude and two direction markers.
// Tab captures the mouse; then the mouse turns the camera, E and Q roll it,
// and W, S, D, A, Space and left Ctrl move it along its own axes.
#include <math.h>

#include "DroneLink/Drone.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "Foundation/Saturate.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"

static const char widgetSourceFile[] = "Screens/Test/Test3DScreen";
static const char* const Test3DRegion = "Test 3D Screen";

static_assert(sizeof(Test3DState) <= ScreenScratchSize);

namespace {

// Letter keys by their virtual-key codes, as the key table gives them.
enum Test3DKeyCode : i32 { KeyLetterA = 65, KeyLetterD = 68, KeyLetterE = 69, KeyLetterQ = 81, KeyLetterS = 83, KeyLetterW = 87 };

// Hamilton product p . r.
Quaternion product(Quaternion p, Quaternion r) { return multiplyQuaternions(r, p); }

Quaternion conjugate(Quaternion q) { return Quaternion{-q.x, -q.y, -q.z, q.w}; }

i32 roundAway(f32 v) { return truncateToI32(v > 0 ? (f64)v + 0.5 : (f64)v - 0.5); }

WorldPoint roundedPoint(f32 x, f32 y, f32 z) { return WorldPoint{roundAway(x), roundAway(y), roundAway(z)}; }

// A marker vertex turned by q and placed at the offset, in world units.
WorldPoint markerVertex(const f32 v[3], Quaternion q, const f32 offset[3]) {
  Vector3 r = rotateByQuaternion(Vector3{v[0], v[1], v[2]}, q);
  return roundedPoint(((f32)r.x + offset[0]) * 1000, ((f32)r.y + offset[1]) * 1000, ((f32)r.z + offset[2]) * 1000);
}

void drawMarker(Quaternion q, Vector3 offsetInModel, Quaternion attitude, RendererInterface* renderer) {
  Vector3 o = rotateByQuaternion(offsetInModel, attitude);
  const f32 offset[3] = {(f32)o.x, (f32)o.y, (f32)o.z};
  for (const auto& t : directionMarkerTriangles) {
    drawTriangle3d(markerVertex(t[0], q, offset), markerVertex(t[1], q, offset), markerVertex(t[2], q, offset),
                   Test3DModelColor, Test3DModelColor, Test3DModelColor, &renderer->colored3d);
  }
}

}  // namespace

void moveTest3DCamera(Test3DState* s, const Test3DInput* input) {
  Quaternion q = s->orientation;
  if (input->mouseX != 0 || input->mouseY != 0) {
    // About the camera's own axis (-dy, 0, dx) / L, by L / 100 radians.
    f64 dx = (f64)input->mouseX, dy = (f64)input->mouseY;
    f64 l = sqrt(dx * dx + dy * dy), h = -l / 100 / 2;
    q = product(Quaternion{sin(h) * dy / l, 0, sin(h) * -dx / l, cos(h)}, q);
  }
  i32 roll = ((input->keys & Test3DRollRight) ? 1 : 0) - ((input->keys & Test3DRollLeft) ? 1 : 0);
  if (roll != 0) {
    f64 h = -roll * input->dt;
    q = product(Quaternion{0, sin(h), 0, cos(h)}, q);
  }
  s->orientation = q;
  const Vector3 axes[3] = {rotateByInverseQuaternion(Vector3{0, 1, 0}, q),
                           rotateByInverseQuaternion(Vector3{1, 0, 0}, q),
                           rotateByInverseQuaternion(Vector3{0, 0, 1}, q)};
  // 10^15 fixed-point units a second: about 232,831 world units.
  f64 k = input->dt * 1e15;
  const struct {
    u32 key;
    i32 axis, sign;
  } moves[] = {{Test3DForward, 0, 1}, {Test3DBack, 0, -1}, {Test3DRight, 1, 1},
               {Test3DLeft, 1, -1},   {Test3DUp, 2, 1},    {Test3DDown, 2, -1}};
  for (const auto& move : moves) {
    if (!(input->keys & move.key)) continue;
    const Vector3& a = axes[move.axis];
    s->position[0] += move.sign * truncateToI64(a.x * k);
    s->position[1] += move.sign * truncateToI64(a.y * k);
    s->position[2] += move.sign * truncateToI64(a.z * k);
  }
}

void writeTest3DAngles(Quaternion orientation, ByteWriter* w) {
  YawPitchRoll angles = quaternionToYawPitchRoll(conjugate(orientation));
  String line;
  writeString(*formatInt(&line, "Yaw:\t@\n", truncateToI64(angles.yawDegrees)), w);
  writeString(*formatInt(&line, "Pitch:\t@\n", truncateToI64(angles.pitchDegrees)), w);
  writeString(*formatInt(&line, "Roll:\t@\n", truncateToI64(angles.rollDegrees)), w);
}

void setTest3DEye(const Test3DState* s, RendererInterface* renderer) {
  UniformBlockData& u = renderer->uniforms;
  for (i32 i = 0; i < 3; i++) {
    // The integer part and the fraction apart: an f32 alone loses the
    // fraction a million units out.
    i64 whole = s->position[i] >> 32;
    u.iposition[i] = (i32)whole;
    u.extraPosition[i] = (f32)(s->position[i] - (whole << 32)) * 2.3283064e-10f;
  }
  RotationMatrix m = quaternionToRotationMatrix(s->orientation);
  for (i32 column = 0; column < 4; column++) {
    for (i32 row = 0; row < 4; row++) {
      u.worldToEyeRotation[column * 4 + row] =
          column < 3 && row < 3 ? m.m[column * 3 + row] : (column == 3 && row == 3 ? 1.0f : 0.0f);
    }
  }
  f64 tanHalf = tan(Pi / 6);  // a vertical field of 60 degrees
  u.tanHalfVFov = (f32)tanHalf;
  u.tanHalfHFov = (f32)(renderer->windowWidth * tanHalf / renderer->windowHeight);
  u.halfWindowWidth = renderer->halfWindowWidth;
  u.halfWindowHeight = renderer->halfWindowHeight;
}

void drawTest3DScene(Quaternion attitude, f32 gimbalYawDegrees, RendererInterface* renderer) {
  for (i32 v = -10000; v <= 10000; v += 1000) {
    drawLine3d(WorldPoint{v, -10000, 0}, WorldPoint{v, 10000, 0}, Test3DGridColor, 1.0f, &renderer->line3d);
    drawLine3d(WorldPoint{-10000, v, 0}, WorldPoint{10000, v, 0}, Test3DGridColor, 1.0f, &renderer->line3d);
  }
  const WorldPoint corners[3][2] = {{{0, 0, 0}, {100, 100, 100}},
                                    {{1000, 1000, 1000}, {1100, 1100, 1100}},
                                    {{-1000000, -1000000, -1000000}, {-1100000, -1100000, -1100000}}};
  for (i32 i = 0; i < 3; i++) drawBox3d(corners[i][0], corners[i][1], Test3DBoxColors[i], &renderer->colored3d);

  // The model centred on the origin, 1000 world units per model unit.
  for (const auto& t : droneModelTriangles) {
    WorldPoint p[3];
    for (i32 i = 0; i < 3; i++) {
      f32 x = (t[i][0] - 75) * 1000, y = (t[i][1] + 90) * 1000, z = (t[i][2] + 17.5f) * 1000;
      Vector3 r = rotateByQuaternion(Vector3{x, y, z}, attitude);
      p[i] = roundedPoint((f32)r.x, (f32)r.y, (f32)r.z);
    }
    drawTriangle3d(p[0], p[1], p[2], Test3DModelColor, Test3DModelColor, Test3DModelColor, &renderer->colored3d);
  }
  drawMarker(attitude, Vector3{0, 30, -30}, attitude, renderer);
  // Two model units lower, turned about the model's up axis by the gimbal.
  f64 d = gimbalYawDegrees * Pi / 180;
  drawMarker(product(attitude, Quaternion{0, 0, sin(d / 2), cos(d / 2)}), Vector3{0, 30, -32}, attitude, renderer);
}

void Test3DScreen(Platform* platform, UiState*, RendererInterface* renderer, Application* app,
                  NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*, ScreenChrome*,
                  u8* scratch) {
  ProfilingScope region(Test3DRegion);
  Test3DState* s = (Test3DState*)scratch;
  renderer->clearColor = ScreenClearColor;
  i64 now = getMicrosecondsSinceStart();
  if (!s->initialised) {
    s->initialised = 1;
    s->previousTime = now;
    s->orientation = Quaternion{0, 0, 0, 1};
  }
  TextStyle style = makeOutlinedTextStyle(TextColor, TextOutlineColor, app->uiMetrics.textSize);
  f64 dt = (f64)(now - s->previousTime) / 1000000.0;
  s->previousTime = now;

  const KeyboardState* keys = &platform->input.keyboard;
  if (isKeyNewlyPressed(keys, KeyTab)) platform->requestedCursorMode = platform->cursorMode == 0 ? 1 : 0;
  bool leaving = false;
  if (navigation->popCount != 0) {
    // Back first releases a captured mouse, and leaves only from there.
    if (platform->requestedCursorMode != 0) {
      platform->requestedCursorMode = 0;
      navigation->popCount = 0;
    } else {
      leaving = true;
    }
  }
  if (!leaving && platform->requestedCursorMode != 0) {
    const struct {
      i32 code;
      u32 bit;
    } bindings[] = {{KeyLetterE, Test3DRollRight}, {KeyLetterQ, Test3DRollLeft}, {KeyLetterW, Test3DForward},
                    {KeyLetterS, Test3DBack},       {KeyLetterD, Test3DRight},    {KeyLetterA, Test3DLeft},
                    {KeySpace, Test3DUp},           {KeyLeftControl, Test3DDown}};
    Test3DInput input = {dt, platform->input.frameRawMouseX, platform->input.frameRawMouseY, 0};
    for (const auto& b : bindings) {
      if (isKeyDown(keys, b.code)) input.keys |= b.bit;
    }
    moveTest3DCamera(s, &input);
  }

  const VehicleState& v = app->drone.vehicle;
  Quaternion attitude = quaternionFromYawPitchRoll((f64)v.yaw, (f64)v.pitch, (f64)v.roll);
  drawTest3DScene(attitude, app->drone.gremsyLynx.yaw, renderer);
  setTest3DEye(s, renderer);

  u8 buffer[256];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeTest3DAngles(s->orientation, &w);
  if (renderer->fontMetrics) {
    DrawRect window = renderer->windowRect;
    TextLayoutResult drawn;
    drawWrappedText(&drawn, &w, AnchorTopLeft, ContentDepth, &window, &window, &style, 0, 0, DrawPoint{0, 0},
                    renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
  }
}
