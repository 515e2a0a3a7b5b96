// The head-up display without GL: label places against numpy, the ring cap,
// the nose indicator, the gestures and their demands, and views that must
// draw only the text.
#include <cstdio>
#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "Hud/HudTestSupport.h"
#include "Foundation/MathConstants.h"

namespace {

// Tests the head-up display by its numbers instead of its pixels. The geometry is checked first:
// makeHudGeometry turns a view and an attitude into a projection, from which labels, ring segments
// and the nose indicator are placed. Then drawHud runs on a HudFrame, whose pointer records play
// the gestures and whose vertex and glyph counts show what was drawn. HudState carries pinch and
// wheel state from one call to the next, while HudDroneState brings the camera in and takes the
// demands out. Tests that play a gesture over several frames call endFrame between them.
const DrawRect Video = {0, 1920, 0, 1080};
const f32 Size = 40;

// One row of the script's output. A row with `placed` 0 is a label out of view, and its other
// fields are not compared.
struct ReferenceLabel {
  i32 placed;
  f64 x, y;
  u32 anchor;
};

// numpy's places of the 16 labels for each attitude.
std::vector<ReferenceLabel> numpyLabels(const CameraView& view, const std::vector<Quaternion>& attitudes) {
  std::string input;
  char line[512];
  for (const Quaternion& q : attitudes) {
    // Fourteen numbers a line: two tangents, four view edges, four picture edges and the
    // quaternion. 17 digits carry a double through text unchanged and 9 do so for a float, so both
    // sides compute from the same input.
    snprintf(line, sizeof line, "%.17g %.17g %.9g %.9g %.9g %.9g %g %g %g %g %.17g %.17g %.17g %.17g\n",
             view.tanHalfHorizontal, view.tanHalfVertical, view.left, view.right, view.bottom, view.top,
             Video.left, Video.right, Video.bottom, Video.top, q.x, q.y, q.z, q.w);
    input += line;
  }
  std::string dir = std::string(SORVANE_BINARY_DIR) + "/hud_labels_input.txt";
  FILE* f = fopen(dir.c_str(), "w");
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The empty result
  // then fails the caller's size check.
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  fputs(input.c_str(), f);
  fclose(f);
  std::string command = "/usr/bin/python3 " + std::string(SORVANE_SOURCE_DIR) + "/tests/Hud/hud_labels_reference.py < " +
                        dir;
  FILE* p = popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::vector<ReferenceLabel> out;
  if (!p) return out;
  ReferenceLabel r;
  while (fscanf(p, "%d %lf %lf %u", &r.placed, &r.x, &r.y, &r.anchor) == 4) out.push_back(r);
  // A script that exits with an error fails here even if its rows could be read. Rows that stop
  // early show up in the caller's size check.
  EXPECT_EQ(pclose(p), 0);
  return out;
}

// Negative pitch looks down: -90 is the nadir.
Quaternion yawPitchRollCamera(f64 yawDegrees, f64 pitchDegrees, f64 rollDegrees) {
  const f64 r = Pi / 180;
  return quaternionFromYawPitchRoll(yawDegrees * r, pitchDegrees * r, rollDegrees * r);
}

}  // namespace

TEST(Hud, LabelPlacesMatchNumpyWithinAPixel) {
  struct Case {
    const char* name;
    Quaternion attitude;
  };
  // The yaws of 179.9 and -179.9 sit on either side of the wrap at south. The last quaternion has
  // a length of about 2.03 and must still give a valid geometry.
  const Case cases[] = {
      {"level, north", yawPitchRollCamera(0, 0, 0)},
      {"level, north-east, slightly down", yawPitchRollCamera(45, -10, 0)},
      {"nadir", yawPitchRollCamera(30, -90, 0)},
      {"nearly nadir", yawPitchRollCamera(200, -85, 0)},
      {"up 70", yawPitchRollCamera(10, 70, 0)},
      {"rolled 30", yawPitchRollCamera(100, -20, 30)},
      {"yaw 179.9", yawPitchRollCamera(179.9, -15, 0)},
      {"yaw -179.9", yawPitchRollCamera(-179.9, -15, 0)},
      {"not unit length", Quaternion{0.2, 0.1, -0.3, 2.0}},
  };
  // The second view is three times as wide as it is high in tangents, unlike the 16:9 picture, so
  // a mix-up of the two axes would show.
  CameraView views[2] = {makeDefaultCameraView(), CameraView{1.2, 0.4, 0, 1, 0, 1, 0, 0}};
  for (const CameraView& view : views) {
    std::vector<Quaternion> attitudes;
    for (const Case& c : cases) attitudes.push_back(c.attitude);
    std::vector<ReferenceLabel> reference = numpyLabels(view, attitudes);
    // Nine attitudes make 144 rows. Checked before the loop, which indexes the rows as k * 16 + i.
    ASSERT_EQ(reference.size(), 16 * attitudes.size());
    for (size_t k = 0; k < attitudes.size(); k += 1) {
      GimbalAttitude attitude = {attitudes[k], 0, 0};
      HudGeometry g = makeHudGeometry(&view, &attitude, Video);
      ASSERT_TRUE(g.valid) << cases[k].name;
      HudLabel labels[16];
      i32 count = placeHudLabels(&g, labels);
      i32 placedByNumpy = 0;
      for (i32 i = 0; i < 16; i += 1) placedByNumpy += reference[k * 16 + i].placed;
      ASSERT_EQ(count, placedByNumpy) << cases[k].name;
      // `labels` holds the placed labels packed together, while the reference keeps 16 slots with
      // gaps. If slots 0 and 2 are placed, slot 2 is compared with labels[1]. The count checked
      // above keeps `at` inside the placed labels.
      i32 at = 0;
      for (i32 i = 0; i < 16; i += 1) {
        const ReferenceLabel& r = reference[k * 16 + i];
        if (!r.placed) continue;
        EXPECT_NEAR(labels[at].point.x, r.x, 1.0) << cases[k].name << " label " << i;
        EXPECT_NEAR(labels[at].point.y, r.y, 1.0) << cases[k].name << " label " << i;
        EXPECT_EQ(labels[at].anchor, r.anchor) << cases[k].name << " label " << i;
        at += 1;
      }
    }
  }
}

TEST(Hud, NadirPutsTheCompassOnThePictureEdgesAndUpSeventyFollowsTheUpVector) {
  CameraView view = makeDefaultCameraView();
  GimbalAttitude nadir = {yawPitchRollCamera(0, -90, 0), 0, 0};
  HudGeometry g = makeHudGeometry(&view, &nadir, Video);
  HudLabel labels[16];
  i32 count = placeHudLabels(&g, labels);
  // Looking straight down at heading north: the horizon is out of view, N
  // sits on the top edge, S on the bottom one, E and W on the sides.
  i32 compass = 0;
  for (i32 i = 0; i < count; i += 1) {
    std::string text = labels[i].text;
    if (text == "N") {
      EXPECT_EQ(labels[i].anchor, AnchorTopCentre);
      EXPECT_FLOAT_EQ(labels[i].point.y, g.labelRect.top);
    }
    if (text == "S") {
      EXPECT_EQ(labels[i].anchor, AnchorBottomCentre);
      EXPECT_FLOAT_EQ(labels[i].point.y, g.labelRect.bottom);
    }
    if (text == "E") {
      EXPECT_EQ(labels[i].anchor, AnchorRightCentre);
    }
    if (text == "W") {
      EXPECT_EQ(labels[i].anchor, AnchorLeftCentre);
    }
    // True for a text that starts with a compass letter, so NE and SW count as well and the
    // ladder's numbers do not.
    if (text.find_first_of("NESW") == 0) {
      compass += 1;
      // The centre anchor belongs to labels on the horizon itself; those pushed to an edge take
      // that edge's anchor.
      EXPECT_NE(labels[i].anchor, AnchorCentre) << text << ": the horizon is out of view";
    }
  }
  // Without this the loop would also pass if no compass label were placed.
  EXPECT_GE(compass, 4);

  // Up 70 degrees facing north: the ladder stands on the up vector's heading
  // (south), so in a tall view "80" lies beyond the zenith, 20 degrees above
  // the picture's centre.
  CameraView tall = {1.5, 1.0, 0, 1, 0, 1, 0, 0};
  GimbalAttitude up = {yawPitchRollCamera(0, 70, 0), 0, 0};
  g = makeHudGeometry(&tall, &up, Video);
  count = placeHudLabels(&g, labels);
  bool found = false;
  for (i32 i = 0; i < count; i += 1) {
    if (std::string(labels[i].text) == "80") {
      found = true;
      // With the camera 70 degrees up the zenith is 20 degrees above the centre. On the southern
      // side "80" is 10 degrees further, at tan(30) = 0.58 of the focal length, past the limit of
      // tan(20) = 0.36. On the northern side it would be at tan(10) = 0.18 and fail.
      EXPECT_GT(labels[i].point.y, g.centreY + std::tan(20 * Pi / 180) * g.focal);
    }
  }
  EXPECT_TRUE(found);
}

TEST(Hud, RingSegmentsStopAtTwoHundredAndTheNoseIndicatorNeedsAnOffset) {
  // A wide view looking down sees far more than 200 ring segments.
  CameraView wide = {std::tan(1.3), std::tan(1.3), 0, 1, 0, 1, 0, 0};
  GimbalAttitude down = {yawPitchRollCamera(0, -60, 0), 0, 0};
  HudGeometry g = makeHudGeometry(&wide, &down, Video);
  HudSegment segments[HudRingSegmentLimit];
  // The array has exactly this many places, so the collector must stop by itself at the limit.
  EXPECT_EQ(collectHudRingSegments(&g, segments), HudRingSegmentLimit);

  CameraView view = makeDefaultCameraView();
  GimbalAttitude level = {yawPitchRollCamera(0, 0, 0), 0, 0};
  g = makeHudGeometry(&view, &level, Video);
  HudSegment indicator[HudIndicatorSegmentLimit];
  // An arc tangent stays below Pi / 2, so the margin is below 0.099 radians whatever the default
  // view. The offsets of 0.3 are therefore past it, and those of 0.9 margins just inside.
  f64 margin = std::atan(view.tanHalfVertical) / 16;  // at pitch 0
  struct Case {
    f64 yawFromNose;
    bool drawn;
  };
  const Case cases[] = {{0, false}, {0.9 * margin, false}, {-0.9 * margin, false}, {0.3, true}, {-0.3, true}};
  for (const Case& c : cases) {
    level.yawFromNose = c.yawFromNose;
    // The camera faces north: the nose is the offset's other way.
    i32 n = collectHudIndicatorSegments(&g, &level, (f32)-c.yawFromNose, indicator);
    if (c.drawn) {
      // The indicator comes whole or not at all: its full number of segments, or none.
      EXPECT_EQ(n, HudIndicatorSegmentLimit) << c.yawFromNose;
    } else {
      EXPECT_EQ(n, 0) << c.yawFromNose;
    }
  }
  // Telemetry that is not a number draws no indicator.
  level.yawFromNose = 0.3;
  EXPECT_EQ(collectHudIndicatorSegments(&g, &level, NAN, indicator), 0);
  level.yawFromNose = NAN;
  EXPECT_EQ(collectHudIndicatorSegments(&g, &level, 0.3f, indicator), 0);
}

TEST(Hud, DrawsLabelsAndLinesOnlyWhenAskedAndCutsTheLinesAroundLabels) {
  HudFrame f;
  HudState state = {};
  // Between north and north-east: both on the horizon.
  HudDroneState drone = makeHudDrone(yawPitchRollCamera(22.5, -10, 0));
  u8 textBytes[] = "LOW ALTITUDE\n";
  ByteWriter text = makeByteWriter(textBytes, sizeof textBytes);
  text.position = 13;
  // "Always show HUD" off and no gimbal input: only the text block.
  drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, &text, f.preferences, f.ui, f.renderer, 1000);
  EXPECT_EQ(f.lineQuads(), 0);
  // "LOW ALTITUDE" has 12 characters, and the space takes no glyph.
  EXPECT_EQ(f.renderer->sdfText.glyphCount, 11);  // the trailing line feed dropped

  struct Case {
    const char* name;
    u32 always, manual, positionRequest;
    f32 pitchRate;
  };
  // Each row switches on a single condition, showing that any one of the four is enough to bring
  // up the display.
  const Case shown[] = {
      {"always", 1, 0, 0, 0}, {"manual", 0, 1, 0, 0}, {"position request", 0, 0, 1, 0}, {"rate", 0, 0, 0, 2}};
  for (const Case& c : shown) {
    // Starts each case with empty buffers, so that lines from the case before cannot satisfy its
    // checks.
    f.clear();
    f.preferences->alwaysShowHUD = c.always;
    drone.attitudes[0].manualControl = c.manual;
    drone.positionRequest = c.positionRequest;
    drone.pitchRateDemand = c.pitchRate;
    drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, nullptr, f.preferences, f.ui, f.renderer, 1000);
    EXPECT_GT(f.lineQuads(), 0) << c.name;
    // No text block is passed here, so these glyphs can come only from the labels.
    EXPECT_GT(f.renderer->sdfText.glyphCount, 0) << c.name;
    EXPECT_EQ(f.nonFiniteVertices(), 0) << c.name;
  }

  // Every white quad has its black edge, and no white line passes through a
  // label's box.
  f.clear();
  f.preferences->alwaysShowHUD = 1;
  // Undoes what the last case left in the drone, so that the preference alone shows the display
  // from here on.
  drone.attitudes[0].manualControl = 0;
  drone.positionRequest = 0;
  drone.pitchRateDemand = 0;
  drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, nullptr, f.preferences, f.ui, f.renderer, 1000);
  i32 quads = f.lineQuads();
  ASSERT_EQ(quads % 2, 0);
  HudLabel labels[16];
  // Built from the same view, attitude and picture as the drawn frame, which gives the label
  // places and the uncut rings to compare it with.
  HudGeometry g = makeHudGeometry(&drone.views[0], &drone.attitudes[0], Video);
  i32 count = placeHudLabels(&g, labels);
  HudSegment rings[HudRingSegmentLimit];
  i32 uncut = collectHudRingSegments(&g, rings);
  // Whether a segment passes within 2 pixels of a label's centre.
  auto crosses = [&](f32 x0, f32 y0, f32 x1, f32 y1, DrawPoint p) {
    // The point must lie within the segment's span in x. Vertical segments are refused, as the
    // interpolation below would divide by zero. From (0, 10) to (10, 20) the line is at 15 for x =
    // 5, so a label at (5, 16) counts as crossed.
    if (!((x0 <= p.x && p.x <= x1) || (x1 <= p.x && p.x <= x0)) || x0 == x1) return false;
    f32 y = y0 + (y1 - y0) * (p.x - x0) / (x1 - x0);
    return std::fabs(y - p.y) < 2;
  };
  i32 horizonLabels = 0;
  for (i32 i = 0; i < count; i += 1) {
    if (labels[i].anchor != AnchorCentre || std::string(labels[i].text).find_first_of("NESW") != 0) continue;
    horizonLabels += 1;
    bool crossedBefore = false;
    for (i32 k = 0; k < uncut; k += 1) {
      crossedBefore = crossedBefore || crosses(rings[k].x0, rings[k].y0, rings[k].x1, rings[k].y1, labels[i].point);
    }
    // Proves that the uncut horizon ran through this label, so the gap found below comes from the
    // cutting and not from a line that was never there.
    EXPECT_TRUE(crossedBefore) << labels[i].text << " sits on the horizon";
    for (i32 q = 0; q < quads / 2; q += 1) {
      // A quad has four vertices, and its first one already holds both ends of the line.
      const Line2dVertex& v = f.renderer->uiLine2d.vertices[4 * q];
      EXPECT_FALSE(crosses(v.x, v.y, v.otherX, v.otherY, labels[i].point)) << labels[i].text;
    }
  }
  EXPECT_GE(horizonLabels, 2);
  // The white quads fill the first half of the buffer and their black edges the second, in the
  // same order. With 10 quads, white quad 0 belongs to black quad 5, which starts at vertex 20.
  for (i32 q = 0; q < quads / 2; q += 1) {
    EXPECT_EQ((u32)f.renderer->uiLine2d.vertices[4 * q].color, 0xFFFFFFFFu);
    EXPECT_EQ((u32)f.renderer->uiLine2d.vertices[4 * (q + quads / 2)].color, 0xFF000000u);
  }
}

TEST(Hud, ViewsThatCannotBeDrawnGiveTheTextBlockOnly) {
  struct Case {
    const char* name;
    f64 tanH, tanV;
    Quaternion attitude;
    u8 attitudeIndex;
    u8 viewId;
  };
  const Quaternion level = yawPitchRollCamera(0, 0, 0);
  // Each row spoils one input of a view that could otherwise be drawn.
  const Case cases[] = {
      {"no view with the id", 0.5, 0.3, level, 0, 4},
      {"horizontal tangent NaN", NAN, 0.3, level, 0, 0},
      {"vertical tangent infinite", 0.5, INFINITY, level, 0, 0},
      {"field of view 0", 0, 0, level, 0, 0},
      {"negative tangent", 0.5, -0.3, level, 0, 0},
      {"zero quaternion", 0.5, 0.3, Quaternion{0, 0, 0, 0}, 0, 0},
      {"NaN quaternion", 0.5, 0.3, Quaternion{NAN, 0, 0, 1}, 0, 0},
      {"infinite quaternion", 0.5, 0.3, Quaternion{INFINITY, 0, 0, 1}, 0, 0},
      {"attitude index past the table", 0.5, 0.3, level, 200, 0},
  };
  for (const Case& c : cases) {
    HudFrame f;
    f.preferences->alwaysShowHUD = 1;
    HudState state = {};
    HudDroneState drone = makeHudDrone(c.attitude);
    drone.views[0].tanHalfHorizontal = c.tanH;
    drone.views[0].tanHalfVertical = c.tanV;
    drone.views[0].attitudeIndex = c.attitudeIndex;
    drone.views[0].viewId = c.viewId;
    f64 zoom = drone.zoomDemand;
    // A held drag that would write rates.
    f.pointers[1] = PointerRecord{2, 900, 500, interfaceNow() - 400000, 800, 400, 0};
    u8 bytes[] = "OBSTACLE";
    ByteWriter text = makeByteWriter(bytes, 8);
    text.position = 8;
    // Three wheel notches arrive together with the held drag, so rates and zoom would both change
    // if the view were accepted.
    drawHud(&state, Video, 0.5f, 0, Size, 3, &drone, &text, f.preferences, f.ui, f.renderer, 5000000);
    f.endFrame();
    EXPECT_EQ(f.lineQuads(), 0) << c.name;
    // The drag circles must be missing as well, since they are drawn as coloured rectangles.
    EXPECT_EQ(f.renderer->uiColoredRect.vertexCount, 0) << c.name;
    EXPECT_EQ(f.renderer->sdfText.glyphCount, 8) << c.name << ": the text block alone";
    EXPECT_EQ(drone.pitchRateDemand, 0) << c.name;
    EXPECT_EQ(drone.yawRateDemand, 0) << c.name;
    EXPECT_EQ(drone.zoomDemand, zoom) << c.name;
    EXPECT_EQ(drone.zoomRequestActive, 0u) << c.name;
    EXPECT_EQ(f.nonFiniteVertices(), 0) << c.name;
  }
}

TEST(Hud, TapsTrackPointsAndTheFrameAfterAPinch) {
  struct Case {
    const char* name;
    u32 deviceKind;
    bool pinchBefore;
    u32 result;
    u32 trackPoint;
  };
  const Case cases[] = {
      {"NextVision tracks the tapped point", 2, false, 0, 1},
      {"another camera reports the tap", 0, false, 1, 0},
      {"a tap in the frame after a pinch", 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    HudFrame f;
    HudState state = {};
    state.pinchActive = c.pinchBefore ? 1 : 0;
    HudDroneState drone = makeHudDrone(yawPitchRollCamera(0, 0, 0));
    drone.cameraDeviceKind = c.deviceKind;
    // Down in one frame at (480, 270), released in the next.
    i64 pressed = interfaceNow();
    f.pointers[1] = PointerRecord{2, 480, 270, pressed, 480, 270, 0};
    // The press frame runs without a pinch, and the flag returns just before the release. The
    // release is thus the frame that finds a pinch in the one before it.
    state.pinchActive = 0;
    EXPECT_EQ(drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, nullptr, f.preferences, f.ui, f.renderer, 0), 0u);
    f.endFrame();
    state.pinchActive = c.pinchBefore ? 1 : 0;
    f.pointers[1].state = 0;
    // Let go after 50 ms, short enough for a tap; the drags in the other tests are held for 400
    // ms.
    f.pointers[1].releaseTime = pressed + 50000;
    u32 result = drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, nullptr, f.preferences, f.ui, f.renderer, 0);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(drone.trackPoint.pending, c.trackPoint) << c.name;
    if (c.trackPoint) {
      // The point is scaled to the 1280 x 720 picture and y is turned over: 480 / 1920 * 1280 =
      // 320 and (1 - 270 / 1080) * 720 = 540.
      EXPECT_FLOAT_EQ(drone.trackPoint.x, 320);
      EXPECT_FLOAT_EQ(drone.trackPoint.y, 540);  // 1280 x 720 from the top left
    }
  }
  // No view: nothing drawn, no demand, the tap still reported.
  HudFrame f;
  HudState state = {};
  HudDroneState drone = makeHudDrone(yawPitchRollCamera(0, 0, 0));
  drone.cameraDeviceKind = 2;
  drone.views[0].viewId = 3;
  i64 pressed = interfaceNow();
  f.pointers[1] = PointerRecord{2, 480, 270, pressed, 480, 270, 0};
  drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, nullptr, f.preferences, f.ui, f.renderer, 0);
  f.endFrame();
  f.pointers[1].state = 0;
  f.pointers[1].releaseTime = pressed + 50000;
  // With a view, device kind 2 would turn this tap into a track point and return 0. Without one
  // there is no picture to map it to, so the tap goes back to the caller.
  EXPECT_EQ(drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, nullptr, f.preferences, f.ui, f.renderer, 0), 1u);
  EXPECT_EQ(drone.trackPoint.pending, 0u);
}

TEST(Hud, HoldDragWritesRatesPinchZoomsAndTheWheelHoldsTheZoomASecond) {
  HudFrame f;
  HudState state = {};
  HudDroneState drone = makeHudDrone(yawPitchRollCamera(0, 0, 0));
  const f64 t = drone.views[0].tanHalfHorizontal;
  // A press held 400 ms at (800, 400), now at (900, 520).
  f.pointers[1] = PointerRecord{2, 900, 520, interfaceNow() - 400000, 800, 400, 0};
  drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, nullptr, f.preferences, f.ui, f.renderer, 1000000);
  f.endFrame();
  // The rate is the way from the current point back to the press, times five half-view tangents
  // per Size: -120 * 5 / 40 = -15 t here and -12.5 t for yaw. A narrower view has a smaller t and
  // so turns more slowly.
  EXPECT_NEAR(drone.pitchRateDemand, (400 - 520) * 5 * t / Size, 1e-4);
  EXPECT_NEAR(drone.yawRateDemand, (800 - 900) * 5 * t / Size, 1e-4);
  // Four vertices for each circle.
  EXPECT_EQ(f.renderer->uiColoredRect.vertexCount, 8) << "the two drag circles";
  EXPECT_GT(f.lineQuads(), 0) << "the rates show the HUD";

  // Still in the press phase: no rates yet.
  HudFrame g;
  HudDroneState quiet = makeHudDrone(yawPitchRollCamera(0, 0, 0));
  // (Pressed "later" than now, so that no slow moment makes it a hold.)
  g.pointers[1] = PointerRecord{2, 900, 520, interfaceNow() + 10000000, 800, 400, 0};
  drawHud(&state, Video, 0.5f, 0, Size, 0, &quiet, nullptr, g.preferences, g.ui, g.renderer, 1000000);
  EXPECT_EQ(quiet.pitchRateDemand, 0);

  // A pinch: the stored tangent times the spread.
  struct Pinch {
    const char* name;
    f32 ax, ay, bx, by;  // the press points; current points are 100 px further apart horizontally
    bool zoom;
  };
  // In the second row both fingers start at the same point. Their first distance is 0 and gives no
  // ratio, so the pinch becomes active without asking for a zoom.
  const Pinch pinches[] = {{"spread", 800, 500, 1000, 500, true}, {"zero-width start", 900, 500, 900, 500, false}};
  for (const Pinch& p : pinches) {
    HudFrame h;
    HudState s = {};
    HudDroneState d = makeHudDrone(yawPitchRollCamera(0, 0, 0));
    i64 now = interfaceNow();
    h.pointers[1] = PointerRecord{2, p.ax - 50, p.ay, now - 1000, p.ax, p.ay, 0};
    h.pointers[2] = PointerRecord{2, p.bx + 50, p.by, now - 500, p.bx, p.by, 0};
    drawHud(&s, Video, 0.5f, 0, Size, 0, &d, nullptr, h.preferences, h.ui, h.renderer, 1000000);
    EXPECT_EQ(s.pinchActive, 1u) << p.name;
    EXPECT_EQ(s.pinchStartTangent, d.views[0].tanHalfVertical) << p.name;
    EXPECT_EQ(d.zoomRequestActive, p.zoom ? 1u : 0u) << p.name;
    if (p.zoom) {
      // The fingers start 200 pixels apart and are now 300 apart, so the demand is 1.5 times the
      // tangent.
      EXPECT_NEAR(d.zoomDemand, d.views[0].tanHalfVertical * 300 / 200, 1e-9) << p.name;
    }
    // The tangent stored at the pinch's start holds while the camera zooms.
    h.endFrame();
    f64 start = s.pinchStartTangent;
    // Plays the camera following the demand. If the start tangent were read again in each frame,
    // the ratio would be applied on top of its own result.
    d.views[0].tanHalfVertical *= 0.5;
    drawHud(&s, Video, 0.5f, 0, Size, 0, &d, nullptr, h.preferences, h.ui, h.renderer, 1000000);
    EXPECT_EQ(s.pinchStartTangent, start) << p.name;
  }

  // The wheel over the video: two notches away narrow the view, then the
  // zoom request holds for a second after the last notch.
  HudFrame w;
  HudState ws = {};
  HudDroneState wd = makeHudDrone(yawPitchRollCamera(0, 0, 0));
  f64 before = wd.zoomDemand;
  // An unpressed pointer inside the video, which makes the wheel count for this view.
  w.pointers[0] = PointerRecord{1, 500, 500, 0, 0, 0, 0};
  drawHud(&ws, Video, 0.5f, 0, Size, 2, &wd, nullptr, w.preferences, w.ui, w.renderer, 5000000);
  // Each notch is a factor of 1.1, so two divide the tangent by 1.21.
  EXPECT_NEAR(wd.zoomDemand, before / 1.21, 1e-12);
  EXPECT_EQ(ws.lastWheelTime, 5000000);
  struct Hold {
    i64 now;
    u32 active;
  };
  // The second runs from the notch at 5000000 up to but not including 6000000. The flag is cleared
  // before each call, so drawHud itself must set it again.
  const Hold holds[] = {{5000000, 1}, {5999999, 1}, {6000000, 0}};
  for (const Hold& hold : holds) {
    w.endFrame();
    wd.zoomRequestActive = 0;
    drawHud(&ws, Video, 0.5f, 0, Size, 0, &wd, nullptr, w.preferences, w.ui, w.renderer, hold.now);
    EXPECT_EQ(wd.zoomRequestActive, hold.active) << hold.now;
  }
  w.endFrame();
  // One notch the other way multiplies by 1.1, which leaves the demand at 1 / 1.1 of where it
  // began.
  drawHud(&ws, Video, 0.5f, 0, Size, -1, &wd, nullptr, w.preferences, w.ui, w.renderer, 7000000);
  EXPECT_NEAR(wd.zoomDemand, before / 1.21 * 1.1, 1e-12);
  // A zoom demand the camera drivers could not divide by is never written.
  wd.zoomDemand = 0;
  ws.lastWheelTime = 0;
  w.endFrame();
  drawHud(&ws, Video, 0.5f, 0, Size, 1, &wd, nullptr, w.preferences, w.ui, w.renderer, 9000000);
  // Zero divided by any factor is still zero, so the untouched wheel time is what shows that the
  // notch was refused.
  EXPECT_EQ(wd.zoomDemand, 0);
  EXPECT_EQ(ws.lastWheelTime, 0);
  wd.zoomDemand = 1e-300;
  w.endFrame();
  // 1.1 to this power is far beyond a double, so no usable demand can come out and the old one
  // must stay.
  drawHud(&ws, Video, 0.5f, 0, Size, INT64_MAX, &wd, nullptr, w.preferences, w.ui, w.renderer, 9000000);
  EXPECT_EQ(wd.zoomDemand, 1e-300);
}

TEST(Hud, AViewOrientedByAnotherAttitudeTakesNoGestures) {
  HudFrame f;
  f.preferences->alwaysShowHUD = 1;
  HudState state = {};
  HudDroneState drone = makeHudDrone(yawPitchRollCamera(0, 0, 0));
  // The drag below is the one that gives a pitch rate of -15 t when the view uses attitude 0. With
  // index 1 the rate must stay 0.
  drone.views[0].attitudeIndex = 1;
  drone.attitudes[1].orientation = yawPitchRollCamera(90, -20, 0);
  f.pointers[1] = PointerRecord{2, 900, 520, interfaceNow() - 400000, 800, 400, 0};
  drawHud(&state, Video, 0.5f, 0, Size, 0, &drone, nullptr, f.preferences, f.ui, f.renderer, 0);
  EXPECT_EQ(drone.pitchRateDemand, 0);
  EXPECT_GT(f.lineQuads(), 0) << "still drawn";
}

TEST(Hud, TheDronesGimbalRecordsFeedTheHudAndTakeItsRates) {
  // Zeroed, so the gimbal's quaternion is all zeros, which cannot orient a view.
  Drone* d = (Drone*)calloc(1, sizeof(Drone));
  HudFrame f;
  f.preferences->alwaysShowHUD = 1;
  HudState state = {};
  // No attitude reported yet: the text block alone.
  HudDroneState hud = readHudDroneState(d);
  u8 bytes[] = "OBSTACLE";
  ByteWriter text = makeByteWriter(bytes, 8);
  text.position = 8;
  drawHud(&state, Video, 0.5f, 0, Size, 0, &hud, &text, f.preferences, f.ui, f.renderer, 0);
  EXPECT_EQ(f.lineQuads(), 0);
  EXPECT_EQ(f.renderer->sdfText.glyphCount, 8);

  // A reported attitude and a held drag: the rates reach the gimbal request.
  d->gimbal.attitude = yawPitchRollCamera(0, -20, 0);
  d->deviceKind = DeviceKindNextVision;
  // Read again because the drone's records have changed since the first reading.
  hud = readHudDroneState(d);
  EXPECT_EQ(hud.cameraDeviceKind, 2u);
  f.clear();
  f.pointers[1] = PointerRecord{2, 900, 500, interfaceNow() - 400000, 900, 400, 0};
  drawHud(&state, Video, 0.5f, 0, Size, 0, &hud, &text, f.preferences, f.ui, f.renderer, 0);
  EXPECT_GT(f.lineQuads(), 0);
  applyHudDemands(&hud, d);
  // The drag is straight up from y = 400 to 500, so pitch gets -12.5 tangents and yaw stays
  // exactly 0.
  EXPECT_NEAR(d->gimbal.pitchTarget, -100 * 5 * hud.views[0].tanHalfHorizontal / Size, 1e-4);
  EXPECT_EQ(d->gimbal.yawTarget, 0);
  EXPECT_EQ(d->nextVision.pointRequest, 0u);

  // A tap on the NextVision picture becomes the camera's pointing request.
  hud.trackPoint = TrackPointRequest{1, 640, 100};
  applyHudDemands(&hud, d);
  EXPECT_EQ(d->nextVision.pointRequest, 1u);
  EXPECT_EQ(d->nextVision.pointX, 640);
  EXPECT_EQ(d->nextVision.pointY, 100);
  free(d);
}
