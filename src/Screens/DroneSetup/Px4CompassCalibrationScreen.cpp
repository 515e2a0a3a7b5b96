// The compass calibration keeps no state of its own: each frame it reads
// the drone's "[cal] " texts, shows the sides still to do, animates the side
// being turned and speaks when the status line changes. Until a text newer
// than the last START or STOP comes, the vehicle's answer to that command
// says what happened and what to do next.
#include "Screens/DroneSetup/Px4CompassCalibrationScreen.h"

#include <cmath>

#include "DroneLink/Drone.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"

// Draws one frame of the calibration screen per call, keeping only animation, the last line and a
// refusal flag between frames. The status comes from the drone's texts and is then corrected by
// the outcome of the last button press, so the line, the pictures, the button's label and the
// voice clip all follow from that one corrected status. Helpers place a triangle model in a simple
// camera set up for the pictures, and the camera must be set before any picture is drawn. Taps
// only raise request flags on the drone's PX4 state; nothing is sent from here.
static const char widgetSourceFile[] = "Screens/DroneSetup/Px4CompassCalibrationScreen";
static const char* const Px4CompassCalibrationScreenRegion = "Px4 Compass Calibration Screen";

// A side's index is also its bit in pendingMask, its row in the turn matrices and its cell in the
// picture grid, so reordering this table means reordering all of them together.
const CompassSideInfo compassCalibrationSides[CompassSideCount] = {
    {"Bottom", "hold_the_drone_bottom_side_down.sac1"}, {"Front", "hold_the_drone_front_side_down.sac1"},
    {"Back", "hold_the_drone_back_side_down.sac1"},     {"Left", "hold_the_drone_left_side_down.sac1"},
    {"Right", "hold_the_drone_right_side_down.sac1"},   {"Top", "hold_the_drone_top_side_down.sac1"},
};

namespace {

const f64 PictureDepth = 100000;   // world units in front of the eye
const f64 TanHalfFieldOfView = 0.5;
const f64 ViewTilt = 25 * DegreesToRadians;  // the pictures are seen from a little above

// Folds only the ASCII letters A to Z. A text shorter than the part never enters the outer loop
// and gives false, while an empty part matches at once.
bool containsIgnoringCase(const String& text, const char* part) {
  i32 n = 0;
  while (part[n]) n += 1;
  for (i32 i = 0; i + n <= text.length; ++i) {
    i32 k = 0;
    while (k < n) {
      u8 a = text.text[i + k], b = (u8)part[k];
      if (a >= 'A' && a <= 'Z') a = (u8)(a + 32);
      if (b >= 'A' && b <= 'Z') b = (u8)(b + 32);
      if (a != b) break;
      k += 1;
    }
    if (k == n) return true;
  }
  return false;
}

// A model point turned so that the side faces down, spun, tilted toward the
// eye and placed: x right, y away from the eye, z up.
struct Placement {
  f64 m[3][3];
  f64 scale;
  f64 x, y, z;
};

// Builds tilt * spin * turn, applied to a model point from right to left. The turn comes first so
// that the spin is about the vertical axis whichever side is down, and the tilt comes last so that
// the viewing angle does not spin with the model. For the front side a nose point (0, 1, 0)
// becomes (0, 0, -1), pointing straight down.
Placement placementFor(i32 side, f64 spin, f64 scale, f64 x, f64 z) {
  // The side-down turns as rows of a matrix acting on (x, y, z).
  static const f64 turns[CompassSideCount][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    // bottom: as it stands
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // front: nose down
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // back: tail down
      {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   // left side down
      {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},   // right side down
      {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  // top down
  };
  f64 c = std::cos(spin), s = std::sin(spin);
  f64 spinM[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  f64 ct = std::cos(ViewTilt), st = std::sin(ViewTilt);
  // Tilting about x lifts points that lie further away (larger y) on screen, which gives the view
  // from above.
  f64 tilt[3][3] = {{1, 0, 0}, {0, ct, -st}, {0, st, ct}};
  f64 a[3][3], b[3][3];
  for (i32 i = 0; i < 3; ++i) {
    for (i32 j = 0; j < 3; ++j) {
      a[i][j] = 0;
      for (i32 k = 0; k < 3; ++k) a[i][j] += spinM[i][k] * turns[side][k][j];
    }
  }
  for (i32 i = 0; i < 3; ++i) {
    for (i32 j = 0; j < 3; ++j) {
      b[i][j] = 0;
      for (i32 k = 0; k < 3; ++k) b[i][j] += tilt[i][k] * a[k][j];
    }
  }
  Placement p = {};
  for (i32 i = 0; i < 3; ++i) {
    // The scale is folded into the matrix, so place() needs just one multiplication and the
    // offset.
    for (i32 j = 0; j < 3; ++j) p.m[i][j] = b[i][j] * scale;
  }
  p.scale = scale;
  p.x = x, p.y = PictureDepth, p.z = z;
  return p;
}

// World points are whole numbers, so the model must be scaled to thousands of units before
// rounding or its shape would turn jagged.
WorldPoint place(const Placement& p, const f32* v) {
  f64 x = p.m[0][0] * v[0] + p.m[0][1] * v[1] + p.m[0][2] * v[2];
  f64 y = p.m[1][0] * v[0] + p.m[1][1] * v[1] + p.m[1][2] * v[2];
  f64 z = p.m[2][0] * v[0] + p.m[2][1] * v[1] + p.m[2][2] * v[2];
  return WorldPoint{(i32)std::lround(p.x + x), (i32)std::lround(p.y + y), (i32)std::lround(p.z + z)};
}

// Each triangle is nine floats, three corners of x, y, z. Passing a count below the full number
// draws only the start of the list, which the screen uses to make a picture dissolve.
void drawTriangles(const Placement& p, const f32 (*triangles)[9], i32 count, u32 color, RendererInterface* renderer) {
  for (i32 t = 0; t < count; ++t) {
    const f32* v = triangles[t];
    drawTriangle3d(place(p, v), place(p, v + 3), place(p, v + 6), color, color, color, &renderer->colored3d);
  }
}

const char NoPx4Line[] = "No PX4 drone connected: connect one to calibrate its compass";

// The line for the vehicle's answer to START or STOP; none for a START it
// accepted, which the calibrating line and the pictures tell.
const char* commandAnswerLine(u8 result, bool stop) {
  switch (result) {
    case PilotResultWaiting:
      return stop ? "Asking the drone to stop the calibration" : "Asking the drone to start the calibration";
    case PilotResultNoAnswer:
      return stop ? "No answer from the drone: press STOP again"
                  : "No answer from the drone: check the link, then press START again";
    case 0:
    case 5: return stop ? "Calibration Cancelled" : nullptr;  // accepted, in progress
    case 1:
      return stop ? "The drone is busy and did not stop: press STOP again"
                  : "The drone is busy: press START again in a moment";
    case 2:
      return stop ? "The drone refused to stop: press STOP again"
                  : "The drone refused: disarm it, then press START again";
    case 3:
      return stop ? "The drone cannot stop the calibration from here"
                  : "This drone does not support compass calibration: use its maker's tool";
    default:
      return stop ? "The drone did not stop the calibration: press STOP again"
                  : "The drone could not start the calibration: press START again";
  }
}

// Puts the eye at the origin looking along y with no rotation, matching the coordinates
// placementFor uses. Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, hence the test
// on i % 5.
void setPictureView(RendererInterface* renderer) {
  UniformBlockData& u = renderer->uniforms;
  for (i32 i = 0; i < 16; ++i) u.worldToEyeRotation[i] = u.eyeToWorldRotation[i] = i % 5 == 0 ? 1.0f : 0.0f;
  for (i32 i = 0; i < 4; ++i) u.iposition[i] = 0, u.extraPosition[i] = 0;
  u.tanHalfHFov = (f32)TanHalfFieldOfView;
  // Scaling by the window's shape keeps pixels square: a half size of 1000 by 500 gives 0.5 across
  // and 0.25 up.
  u.tanHalfVFov = (f32)(TanHalfFieldOfView * renderer->halfWindowHeight / renderer->halfWindowWidth);
}

}  // namespace

// The line matters only when not calibrating, and "complete" is tested before "failed". While
// calibrating, a side being turned wins over the pending ones; otherwise the lowest set bit
// decides. A pendingMask with bits 2, 4 and 5 set asks for the back side's clip, and an empty mask
// gives null.
const char* compassCalibrationClip(const CompassCalibrationStatus* status, const String* line) {
  if (!status->calibrating) {
    if (containsIgnoringCase(*line, "complete")) return "calibration_complete.sac1";
    if (containsIgnoringCase(*line, "failed")) return "calibration_failed.sac1";
    return nullptr;
  }
  if (status->currentSide >= 0) return "start_turning_around.sac1";
  for (i32 i = 0; i < CompassSideCount; ++i) {
    if (status->pendingMask & (1u << i)) return compassCalibrationSides[i].clip;
  }
  return nullptr;
}

void Px4CompassCalibrationScreen(Platform*, UiState* ui, RendererInterface* renderer, Application* app, Drone* drone,
                                 NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                                 u8* scratch) {
  ProfilingScope region(Px4CompassCalibrationScreenRegion);
  Px4CompassCalibrationScreenState* s = screenState<Px4CompassCalibrationScreenState>(scratch);
  i64 now = getMicrosecondsSinceStart();
  f64 dt = 0;
  // Relies on the scratch state being zero on entry. The first frame has no previous time, so dt
  // stays 0, and the last side is set to none because index 0 would mean the bottom side.
  if (!s->setUp) {
    s->setUp = 1;
    s->lastCurrentSide = CompassSideNone;
    buildDroneModel(&s->model);
  } else {
    dt = (f64)(now - s->previousTime) / 1e6;
  }
  s->previousTime = now;

  CompassCalibrationStatus status = deriveCompassCalibrationStatus(&drone->vehicle.statusTexts);
  // The newer of START and STOP, when no text has come since: its answer.
  const PilotButtonOutcome* outcomes = drone->vehicle.pilotCommands.outcomes;
  // On equal times START is taken, which also covers the case where neither was pressed; the
  // sentTime > 0 test below then drops it.
  bool stopNewer = outcomes[PilotButtonCancelCalibration].sentTime > outcomes[PilotButtonCompassCalibration].sentTime;
  const PilotButtonOutcome& pressed = outcomes[stopNewer ? PilotButtonCancelCalibration : PilotButtonCompassCalibration];
  const char* answer = nullptr;
  // The sign is tested before the cast, since a negative time would become a huge unsigned one. At
  // equal times the text wins over the answer.
  if (pressed.sentTime > 0 && (u64)pressed.sentTime > status.decidedTime) {
    answer = commandAnswerLine(pressed.result, stopNewer);
    // Changes only this frame's copy of the status. A STOP that is still waiting or was refused
    // leaves calibrating as the texts had it, so the button keeps offering STOP; only an accepted
    // one turns it back to START.
    if (!answer) status.calibrating = 1;  // started: the texts will follow
    else if (stopNewer && (pressed.result == 0 || pressed.result == 5)) status.calibrating = 0;
  }
  // The live drone takes commands only while a PX4 is there to answer them.
  bool live = drone == &app->drone;
  bool px4Present = isAutopilotPresent(drone, now) && drone->vehicle.autopilotKind == AutopilotPx4;
  // The refusal message lasts until a PX4 appears, not just for the frame of the tap.
  if (px4Present) s->refusedWithoutDrone = 0;
  // Focus rises from 0 to 1 in one second and falls back equally fast: at 0.4, a frame of 0.1 s
  // without a current side leaves 0.3. The last side is kept while falling, so the grid knows
  // which picture it is sliding away from.
  if (status.currentSide >= 0) {
    s->animation = (f32)(s->animation + dt > 1 ? 1 : s->animation + dt);
    s->lastCurrentSide = status.currentSide;
  } else {
    s->animation = (f32)(s->animation - dt < 0 ? 0 : s->animation - dt);
  }
  // Later assignments override earlier ones: the result text, then the calibrating prompt, then
  // the answer to a button, and finally the notice that no PX4 is connected.
  String line = status.result;
  if (status.calibrating) {
    line = makeString(status.currentSide < 0 ? "Hold the drone in one of these orientations" : "Rotate");
  }
  if (answer) line = makeString(answer);
  if (live && !px4Present && s->refusedWithoutDrone) {
    line = makeString(NoPx4Line);
  }

  renderer->clearColor = CompassCalibrationBackgroundColor;
  setPictureView(renderer);
  const UiMetrics& metrics = app->uiMetrics;
  f32 margin = metrics.margin;
  DrawRect window = renderer->windowRect;
  f32 barHeight = 2 * metrics.lineHeight + 2 * margin;
  DrawRect pictures = {chrome->contentLeft, window.right, window.bottom + barHeight, window.top};
  // Six cells fit as 3 by 2 or 2 by 3, whichever suits the window's longer direction.
  bool wide = window.right - window.left >= window.top - window.bottom;
  i32 columns = wide ? 3 : 2, rows = wide ? 2 : 3;
  f32 cellWidth = (pictures.right - pictures.left) / (f32)columns;
  f32 cellHeight = (pictures.top - pictures.bottom) / (f32)rows;
  // Sized from the smaller cell dimension to leave room for the label. A 300 by 200 cell gives a
  // radius of 60, and the label then starts 78 pixels plus a margin below the centre, within the
  // cell's lower 100.
  f32 radius = 0.3f * (cellWidth < cellHeight ? cellWidth : cellHeight);
  DrawPoint centre = {(pictures.left + pictures.right) / 2, (pictures.bottom + pictures.top) / 2};
  // Rows count from the top while y grows upward, hence the subtraction. With three columns, side
  // 4 falls in column 1 of row 1, the middle of the lower row.
  auto cellCentre = [&](i32 side) {
    i32 column = side % columns, row = side / columns;
    return DrawPoint{pictures.left + cellWidth * ((f32)column + 0.5f), pictures.top - cellHeight * ((f32)row + 0.5f)};
  };
  // The grid slides the side in focus toward the middle.
  DrawPoint shift = {0, 0};
  // Before any side has been turned there is no cell to focus on, and a negative index must not
  // reach cellCentre.
  if (s->lastCurrentSide >= 0) {
    DrawPoint focus = cellCentre(s->lastCurrentSide);
    // With the focused cell 300 pixels right of the middle and the animation at 0.5, all pictures
    // move 150 pixels left; at 1 the focused one is centred.
    shift = DrawPoint{(focus.x - centre.x) * s->animation, (focus.y - centre.y) * s->animation};
  }
  // The remainder is taken on integers before the division, so the angle stays precise however
  // long the app runs. 2.5 seconds into a turn gives a quarter of it.
  f64 spin = 2 * Pi * (f64)(now % CompassSpinMicroseconds) / (f64)CompassSpinMicroseconds;
  // The visible half width at the pictures' depth is 50000 units, so a half window of 1000 pixels
  // gives 50 units per pixel. Positions and radius are both converted with it, which keeps the 3D
  // pictures aligned with the 2D labels.
  f64 unitsPerPixel = TanHalfFieldOfView * PictureDepth / renderer->halfWindowWidth;
  TextStyle labelStyle = makeTextStyle(TextOnLightColor, 0.8f * metrics.textSize);
  for (i32 side = 0; side < CompassSideCount; ++side) {
    bool pending = (status.pendingMask & (1u << side)) != 0;
    // Finished sides disappear, except the last one turned, which still has to dissolve.
    if (!pending && side != s->lastCurrentSide) continue;
    DrawPoint c = cellCentre(side);
    c.x -= shift.x, c.y -= shift.y;
    Placement p = placementFor(side, spin, radius * unitsPerPixel, (c.x - renderer->halfWindowWidth) * unitsPerPixel,
                               (c.y - renderer->halfWindowHeight) * unitsPerPixel);
    i32 body = DroneModelBodyTriangles, marking = DroneModelMarkingTriangles;
    // A finished side loses triangles as its focus fades: at 0.25 a quarter of each list is drawn,
    // and at 0 none.
    if (!pending) {
      body = (i32)(s->animation * (f32)DroneModelBodyTriangles);
      marking = (i32)(s->animation * (f32)DroneModelMarkingTriangles);
    }
    drawTriangles(p, s->model.body, body, DroneModelBodyColor, renderer);
    drawTriangles(p, s->model.marking, marking, DroneModelMarkingColor, renderer);
    if (pending) {
      String label;
      formatCStr(&label, "@ Side Down", compassCalibrationSides[side].label);
      TextLayoutResult layout;
      drawAlignedText(&layout, label, AnchorTopCentre, DrawPoint{c.x, c.y - 1.3f * radius - margin},
                      CalibrationTextDepth, &pictures, &labelStyle, renderer);
    }
  }

  // The bottom bar: the status line and START or STOP, on a backdrop that
  // hides a sliding picture's part below the picture area.
  DrawRect bar = {chrome->contentLeft, window.right, window.bottom, window.bottom + barHeight};
  drawColoredRectWithRenderer(bar, CalibrationBarDepth, window, 0, 0, CompassCalibrationBackgroundColor,
                              CompassCalibrationBackgroundColor, &renderer->uiColoredRect, renderer);
  f32 buttonWidth = 6 * metrics.lineHeight;
  DrawRect button = {window.right - margin - buttonWidth, window.right - margin, window.bottom + margin,
                     window.bottom + barHeight - margin};
  DrawRect text = {chrome->contentLeft + margin, button.left - margin, window.bottom + margin,
                   window.bottom + barHeight - margin};
  // The derived result can be empty, and then nothing is laid out.
  if (line.length > 0) {
    TextStyle lineStyle = makeTextStyle(TextOnLightColor, metrics.textSize);
    ByteWriter w = makeByteWriter(line.text, line.length);
    // The text is already in the buffer, so the position is moved to its end to mark those bytes
    // as written.
    w.position = line.length;
    TextLayoutResult layout;
    drawWrappedTextInRect(&layout, &w, AnchorLeftCentre, &text, CalibrationTextDepth, &lineStyle, renderer);
  }
  // A drone other than the live one keeps an enabled button whether or not an autopilot is
  // present.
  bool canAct = !live || px4Present;
  TextStyle buttonLabel = makeTextStyle(canAct ? TextColor : DisabledButtonTextColor, 0.8f * metrics.textSize);
  ButtonStyle style = makeButtonStyle(&buttonLabel, margin, margin, ButtonFillColor, ButtonPressedColor, 0);
  WidgetId id = WIDGET_ID(0);
  String action = makeString(status.calibrating ? "STOP" : "START");
  ButtonResult tapped = doButtonById(&action, &button, ButtonDepth, &style, renderer, ui, &id);
  // The flags are OR-ed in so that a frame without a tap does not erase a request or refusal from
  // an earlier one.
  if (!canAct) {
    // A request left waiting would go to whichever PX4 connects next.
    s->refusedWithoutDrone |= tapped.clicked;
  } else if (status.calibrating) {
    drone->px4.commandRequests[Px4RequestCancelCalibration] |= tapped.clicked;
  } else {
    drone->px4.commandRequests[Px4RequestCompassCalibration] |= tapped.clicked;
  }

  // The first frame only records the line, so opening the screen over an old result does not speak
  // it. After that a clip is queued once per change of line, not once per frame.
  if (s->notFirstFrame && !stringsEqual(line, s->previousStatus)) {
    // The vehicle's answers to a button speak no clip of their own.
    const char* clip = answer ? nullptr : compassCalibrationClip(&status, &line);
    // A clip that is not found, or whose data is not loaded, is skipped silently; the line on
    // screen still changes.
    i32 index = clip ? findVoiceClip(clip) : -1;
    if (index >= 0 && app->voiceClips[index].data) queueVoiceClip(&app->audioMixer, &app->voiceClips[index]);
  }
  s->previousStatus = line;
  s->notFirstFrame = 1;
}

// Passing the app's own drone is what makes the screen treat it as live, so commands are held back
// while no PX4 is present.
void Px4CompassCalibrationScreenEntry(Platform* platform, UiState* ui, RendererInterface* renderer,
                                      Application* app, NavigationRequest* navigation, TextInputState* textInput,
                                      OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch) {
  Px4CompassCalibrationScreen(platform, ui, renderer, app, &app->drone, navigation, textInput, keyboard, chrome,
                              scratch);
}
