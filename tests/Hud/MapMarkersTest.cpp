// The drone icon, the drop markers and the windsock drawn into a renderer
// record without GL.
#include <cmath>
#include <cstdlib>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadDrops.h"
#include "Foundation/BitSet.h"
#include "Hud/HudTestSupport.h"
#include "Hud/MapMarkers.h"
#include "KmzEditor/KmzEditor.h"
#include "Maps/MapCamera.h"
#include "Foundation/MathConstants.h"

namespace {

const f32 MarkerSize = 40;
// The tests pass this fixed time as the current time and set every sample time relative to it, so
// ages at the staleness limits are exact to the microsecond.
const i64 Now = 100000000;

// A north-up map 1000 x 800 pixels around 45 N 10 E.
PanZoomView makeMap() {
  // World x is longitude / 360, so 10 E becomes 0.02778, and y comes from latitudeToMapY. This is
  // the position makeVehicle gives the drone, so an unmoved drone lands on screenCentre, the
  // middle of screenRect at (500, 400).
  PanZoomView view = makePanZoomView(WidgetId{});
  view.centre = DrawPoint64{10.0 / 360, latitudeToMapY(45)};
  view.rotationCos = 1;
  view.rotationSin = 0;
  view.scale = 1 << 22;
  view.screenRect = DrawRect{0, 1000, 0, 800};
  view.screenCentre = DrawPoint{500, 400};
  return view;
}

// Allocated with calloc, so every field not set here is zero, including the attitude. The caller
// frees it. The position is 1000 microseconds old at Now and so counts as fresh.
VehicleState* makeVehicle() {
  VehicleState* v = (VehicleState*)calloc(1, sizeof(VehicleState));
  v->positionTime = Now - 1000;
  v->position = LngLat{10, 45};
  v->modeClass = 3;
  return v;
}

// Image sizes as if the assets were loaded, so images are drawn.
void giveImageSizes(RendererInterface* r) {
  // Starts at 1, so entry 0 keeps its zero size.
  for (i32 i = 1; i < ImageAssetCount; i += 1) {
    r->imageAssets[i].width = r->imageAssets[i].height = 32;
    r->imageAssets[i].channels = 4;
  }
}

// The cast lets a vertex colour be compared with unsigned literals such as 0xFF0070DD without a
// signedness mismatch.
u32 colorOf(const Colored2dVertex& v) { return (u32)v.color; }

}  // namespace

TEST(MapMarkers, DroneIconImagesFollowColourStateAndFrame) {
  struct Case {
    u32 color, state, frame;
    const char* icon;
    const char* shadow;
  };
  // States 0 and 1 give the plain arrow whatever the frame. From state 2 on the frame picks the
  // circles: 0 gives four, 1 three, 2 six, and the unlisted 77 falls back to four. Colour changes
  // the icon alone, since the yellow icons expect the red shadow too.
  const Case cases[] = {
      {0, 1, 2, "red_arrow_head_96.png", "red_arrow_head_96_shadow.png"},  // disarmed hexacopter
      {1, 0, 0, "yellow_arrow_head_96.png", "red_arrow_head_96_shadow.png"},
      {0, 2, 0, "red_arrow_head_96_4_circles.png", "red_arrow_head_96_4_circles_shadow.png"},
      {1, 3, 1, "yellow_arrow_head_96_3_circles.png", "red_arrow_head_96_3_circles_shadow.png"},
      {1, 5, 2, "yellow_arrow_head_96_6_circles.png", "red_arrow_head_96_6_circles_shadow.png"},
      {0, 3, 77, "red_arrow_head_96_4_circles.png", "red_arrow_head_96_4_circles_shadow.png"},
  };
  for (const Case& c : cases) {
    DroneIconImages images = chooseDroneIconImages(c.color, c.state, c.frame);
    EXPECT_EQ(images.icon, findImageAsset(c.icon)) << c.icon;
    EXPECT_EQ(images.shadow, findImageAsset(c.shadow)) << c.shadow;
  }
}

TEST(MapMarkers, DroneIconTiltsTapsAndShowsItsShadowAloneWhenStale) {
  HudFrame f(false);
  PanZoomView view = makeMap();
  VehicleState* v = makeVehicle();
  KmzEditor* editor = (KmzEditor*)calloc(1, sizeof(KmzEditor));
  u32 follow = 0;

  struct Case {
    const char* name;
    i64 positionTime;
    f64 longitude;
    f32 yaw, pitch, roll;
    i32 quads;
  };
  // Two quads mean icon and shadow, one the shadow alone, none that nothing is drawn. A zero
  // position time counts as no position at all. The age limit is inclusive: exactly
  // StaleDroneMicroseconds still shows the icon, one microsecond more drops it. A position that is
  // not finite suppresses the drone, while a bad attitude must only flatten it.
  const Case cases[] = {
      {"no position yet", 0, 10, 0, 0, 0, 0},
      {"fresh", Now - 1000, 10, 0, 0, 0, 2},
      {"exactly 3 s old", Now - StaleDroneMicroseconds, 10, 0, 0, 0, 2},
      {"older than 3 s: the shadow alone", Now - StaleDroneMicroseconds - 1, 10, 0, 0, 0, 1},
      {"NaN position", Now, NAN, 0, 0, 0, 0},
      {"infinite position", Now, INFINITY, 0, 0, 0, 0},
      {"NaN attitude drawn flat", Now, 10, NAN, INFINITY, NAN, 2},
  };
  for (const Case& c : cases) {
    f.clear();
    v->positionTime = c.positionTime;
    v->position.longitude = c.longitude;
    v->yaw = c.yaw, v->pitch = c.pitch, v->roll = c.roll;
    drawDroneOnMap(&view, &follow, f.preferences, v, editor, 0, MarkerSize, f.ui, f.renderer, 0.3f, Now);
    EXPECT_EQ(f.renderer->texturedPerspective.quadCount, c.quads) << c.name;
    EXPECT_EQ(f.nonFiniteVertices(), 0) << c.name;
    // With both drawn, the icon sits in quad 0 and the shadow in quad 1. A stale drone has no
    // icon, so its shadow moves up to quad 0.
    if (c.quads == 1) {
      EXPECT_EQ(f.renderer->texturedPerspective.quads[0].index, (u32)findImageAsset("red_arrow_head_96_4_circles_shadow.png"));
    }
  }

  // Heading east on a north-up map: the icon's top edge (its nose) points
  // right; pitched up 60 degrees, the nose comes half as far.
  v->positionTime = Now;
  v->position.longitude = 10;
  struct Tilt {
    f32 yaw, pitch;
    f32 noseX, noseY;  // the middle of the icon's top edge, from its centre
  };
  // The icon's half height in pixels: 0.9 * 40 = 36. A yaw of 90 degrees turns the nose from (0,
  // 36) to (36, 0), and a pitch of 60 degrees shortens it to 36 * cos 60 = 18.
  const f32 h = 0.9f * MarkerSize;
  const Tilt tilts[] = {{0, 0, 0, h}, {(f32)(Pi / 2), 0, h, 0}, {0, (f32)(Pi / 3), 0, h / 2}};
  for (const Tilt& t : tilts) {
    f.clear();
    v->yaw = t.yaw, v->pitch = t.pitch, v->roll = 0;
    drawDroneOnMap(&view, &follow, f.preferences, v, editor, 0, MarkerSize, f.ui, f.renderer, 0.3f, Now);
    // Stops the test here on failure, because the checks below read both quads.
    ASSERT_EQ(f.renderer->texturedPerspective.quadCount, 2);
    const PerspectiveQuad& icon = f.renderer->texturedPerspective.quads[0];
    // Vertices 0 and 3 are the ends of the top edge, so their mean is the nose. Vertex x and y are
    // relative to the icon's centre, while offsetX and offsetY carry the drone's place on the
    // screen.
    EXPECT_NEAR((icon.vertices[0].x + icon.vertices[3].x) / 2, t.noseX, 1e-3);
    EXPECT_NEAR((icon.vertices[0].y + icon.vertices[3].y) / 2, t.noseY, 1e-3);
    EXPECT_NEAR(icon.vertices[0].offsetX, 500, 1e-3);
    EXPECT_NEAR(icon.vertices[0].offsetY, 400, 1e-3);
    EXPECT_GT(icon.vertices[0].depthFactor, f.renderer->texturedPerspective.quads[1].vertices[0].depthFactor)
        << "the shadow lies behind";
  }
  // The list takes two entries a frame.
  drawDroneOnMap(&view, &follow, f.preferences, v, editor, 0, MarkerSize, f.ui, f.renderer, 0.3f, Now);
  // The last pass of the loop left two quads and nothing was cleared since, so this second draw
  // must have added none.
  EXPECT_EQ(f.renderer->texturedPerspective.quadCount, 2);

  // Taps on the drone: follow, or with a drawing tool open an item there.
  struct Tap {
    const char* name;
    u32 openPanel, toolMode;
    u32 follow;
    i32 markers;
  };
  const Tap taps[] = {{"no panel flips follow", 0, 0, 1, 0},
                      {"drawing tools in marker mode place a marker", 36, KmzToolMarkers, 0, 1},
                      {"eraser places nothing and keeps follow", 37, KmzToolEraser, 0, 0}};
  for (const Tap& t : taps) {
    // Each tap gets its own frame, editor and follow flag, so no pointer capture or placed marker
    // leaks into the next case.
    HudFrame g(false);
    KmzEditor* e = (KmzEditor*)calloc(1, sizeof(KmzEditor));
    e->toolMode = t.toolMode;
    u32 flag = 0;
    i64 pressed = interfaceNow();
    // Pressed 5 pixels right of and 5 below the drone at (500, 400). The squared distance is 50,
    // well inside the tolerance of 400 that HudFrame sets.
    g.pointers[1] = PointerRecord{2, 505, 395, pressed, 505, 395, 0};
    drawDroneOnMap(&view, &flag, g.preferences, v, e, t.openPanel, MarkerSize, g.ui, g.renderer, 0.3f, Now);
    // A tap takes two draws: the first sees the press, endFrame carries the pointer's state over,
    // and the second sees the release at the same spot.
    g.endFrame();
    g.pointers[1].state = 0;
    g.pointers[1].releaseTime = pressed + 20000;
    drawDroneOnMap(&view, &flag, g.preferences, v, e, t.openPanel, MarkerSize, g.ui, g.renderer, 0.3f, Now);
    EXPECT_EQ(flag, t.follow) << t.name;
    EXPECT_EQ(countKmzMarkers(e), t.markers) << t.name;
    free(e);
  }
  free(editor);
  free(v);
}

TEST(MapMarkers, DropMarkersKeepWithinTheTexturedBatch) {
  AurexDropLocations* drops = (AurexDropLocations*)calloc(1, sizeof(AurexDropLocations));
  PanZoomView view = makeMap();
  // 5000 drops in view around the centre, every third one a cone; 100 far away.
  for (i32 i = 0; i < 5100; i += 1) {
    // The grid spans x 100 to 892 and y 100 to 688, so all 5000 drops lie inside the 1000 x 800
    // map. The other 100 sit a quarter of the world's width to the east.
    DrawPoint64 at = i < 5000 ? screenToWorld(DrawPoint{(f32)(100 + i % 100 * 8), (f32)(100 + i / 100 * 12)}, &view)
                              : DrawPoint64{view.centre.x + 0.25, view.centre.y};
    // Drops are stored as world coordinates scaled by 2^31, which fits an i32 here because both
    // coordinates are below 1.
    drops->coordinates[i] = StoredMapPoint{(i32)std::lround(at.x * 2147483648.0), (i32)std::lround(at.y * 2147483648.0)};
    if (i % 3 == 0) setBit(drops->nimbrilBits, (u64)i);
  }
  struct Case {
    const char* name;
    i32 real, simulated;
    i32 used;  // entries of the batch already taken
    i32 drawn;
  };
  // Budget (6000 - used) / 2 - 100; stride from the drops in view.
  const Case cases[] = {
      {"all fit", 40, 0, 0, 40},
      {"more in view than the budget: every t-th", 4000, 1100, 0, 2500},  // b 2900, v 5000, t 2
      {"simulated entries follow the real ones", 100, 100, 0, 200},
      {"used up past 5800: none", 100, 0, 5801, 0},
      {"counts past the table are kept within it", 2000000000, 2000000000, 0, 2500},
      {"negative counts: none", -5, 0, 0, 0},
      {"none in view", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    HudFrame f(false);
    giveImageSizes(f.renderer);
    drops->realCount = c.real;
    drops->simulatedCount = c.simulated;
    // Seeds the batch as if other markers had been drawn first. Those entries stay zero from
    // calloc, so the check for finite vertices passes over them.
    f.renderer->markerTextured2d.triangleCount = c.used;
    drawPointMarkersInView(drops, MarkerSize, 0.2f, &view, &f.renderer->markerTextured2d, f.renderer);
    // Each marker is one quad of two triangles, hence the factor 2.
    EXPECT_EQ(f.renderer->markerTextured2d.triangleCount - c.used, 2 * c.drawn) << c.name;
    EXPECT_EQ(f.nonFiniteVertices(), 0) << c.name;
  }
  // Only the far drops: none in view, nothing drawn.
  HudFrame f(false);
  giveImageSizes(f.renderer);
  // Overwrites the first 100 entries with a far drop, so this run has a count above zero but
  // nothing in view.
  for (i32 i = 0; i < 100; i += 1) drops->coordinates[i] = drops->coordinates[5000];
  drops->realCount = 100;
  drops->simulatedCount = 0;
  drawPointMarkersInView(drops, MarkerSize, 0.2f, &view, &f.renderer->markerTextured2d, f.renderer);
  EXPECT_EQ(f.renderer->markerTextured2d.triangleCount, 0);
  free(drops);
}

TEST(MapMarkers, WindsockShapeAndStripes) {
  // 5 knots: Lk about 5.1, a stripe [t, 3], a white tip, two thirds hanging.
  WindsockShape five = makeWindsockShape(5);
  EXPECT_NEAR(five.length, 5.099, 0.01);
  // The expected values fit 1 - knots / 15: 5 knots gives 2/3, calm gives 1, and from 15 knots on
  // nothing hangs.
  EXPECT_NEAR(five.hangingFraction, 2.0 / 3, 1e-12);
  EXPECT_GT(five.start, 0);
  WindsockShape twenty = makeWindsockShape(20);
  EXPECT_EQ(twenty.length, 15);
  EXPECT_EQ(twenty.hangingFraction, 0);
  WindsockShape calm = makeWindsockShape(0);
  EXPECT_EQ(calm.straight, 0u);
  EXPECT_EQ(calm.hangingFraction, 1);

  PanZoomView view = makeMap();
  VehicleState* v = makeVehicle();
  Px4ControlState* px4 = (Px4ControlState*)calloc(1, sizeof(Px4ControlState));
  // Wind components are given in metres per second, so 20 knots is passed as about 10.29.
  const f64 ms = 1 / 1.94384;  // one knot
  struct Case {
    const char* name;
    u16 vendor;
    i64 windTime;
    f32 east, north;
    bool drawn;
    i32 hangingQuads;
  };
  // Calm wind still draws the sock, hanging, whereas a zero wind time means no wind was received
  // and draws nothing. One component that is not finite is enough to suppress it all.
  const Case cases[] = {
      {"20 knots: fully extended", 12677, Now, (f32)(20 * ms), 0, true, 0},
      {"5 knots: hanging in part", 12677, Now, 0, (f32)(5 * ms), true, 2},
      {"calm: hanging alone", 12677, Now, 0, 0, true, 2},
      {"another vendor: none", 3, Now, 5, 5, false, 0},
      {"no wind yet: none", 12677, 0, 5, 5, false, 0},
      {"NaN wind: none", 12677, Now, NAN, 2, false, 0},
      {"infinite wind: none", 12677, Now, 2, INFINITY, false, 0},
  };
  for (const Case& c : cases) {
    // The font metrics are needed here, since the glyphs of the speed are what shows that the
    // indicator was drawn.
    HudFrame f;
    giveImageSizes(f.renderer);
    v->vendorId = c.vendor;
    px4->windTime = c.windTime;
    px4->windEast = c.east;
    px4->windNorth = c.north;
    drawWindIndicator(&view, view.screenRect, AnchorTopRight, MarkerSize, f.preferences, f.renderer, 0.3f, px4, v, Now);
    EXPECT_EQ(f.renderer->markerTextured2d.triangleCount, 2 * c.hangingQuads) << c.name;
    EXPECT_EQ(f.renderer->sdfText.glyphCount > 0, c.drawn) << c.name << ": the speed";
    EXPECT_EQ(f.nonFiniteVertices(), 0) << c.name;
  }

  // Triangles by colour at 20 and 5 knots: stripes are two each, the tip one.
  struct Count {
    f64 knots;
    i32 orangeTriangles, whiteTriangles;
  };
  // At 20 knots the colours alternate over five parts: orange, white, orange, white and an orange
  // tip, which makes 5 orange and 4 white triangles. At 5 knots one orange stripe and a white tip
  // remain, 2 and 1.
  const Count counts[] = {{20, 2 + 2 + 1, 2 + 2}, {5, 2, 1}, {14.9, 2 + 2 + 1, 2 + 2}};
  for (const Count& c : counts) {
    HudFrame f(false);
    v->vendorId = 12677;
    px4->windTime = Now;
    px4->windEast = (f32)(c.knots * ms);
    px4->windNorth = 0;
    drawWindIndicator(&view, view.screenRect, AnchorTopRight, MarkerSize, f.preferences, f.renderer, 0.3f, px4, v, Now);
    i32 orange = 0, white = 0;
    const Colored2dBatch& b = f.renderer->mapColored2d;
    for (i32 t = 0; t < b.triangleCount; t += 1) {
      // A triangle is classed by the colour of its first vertex, and one of any other colour
      // counts in neither sum.
      u32 color = colorOf(b.vertices[b.indices[3 * t]]);
      orange += color == 0xFF0070DDu ? 1 : 0;
      white += color == 0xFFFFFFFFu ? 1 : 0;
    }
    EXPECT_EQ(orange, c.orangeTriangles) << c.knots;
    EXPECT_EQ(white, c.whiteTriangles) << c.knots;
  }

  // The speed's text turns grey once the wind is more than 10 s old.
  struct Age {
    i64 age;
    u32 color;
  };
  const Age ages[] = {{StaleWindMicroseconds, 0xFFFFFFFFu}, {StaleWindMicroseconds + 1, StaleValueColor}};
  for (const Age& a : ages) {
    HudFrame f;
    // The vendor and the zero north component carry over from the loop above; without that vendor
    // nothing would be drawn. The limit itself still counts as current.
    px4->windTime = Now - a.age;
    px4->windEast = 3;
    drawWindIndicator(&view, view.screenRect, AnchorTopRight, MarkerSize, f.preferences, f.renderer, 0.3f, px4, v, Now);
    ASSERT_GT(f.renderer->sdfText.glyphCount, 0);
    const SdfVertex& g = f.renderer->sdfText.vertices[0];
    // Compares only the lowest colour byte, scaled from 0..1 to 0..255, with a tolerance of one
    // step for rounding.
    EXPECT_NEAR(g.mark[0] * 255, (f32)(a.color & 255), 1.0f) << a.age;
  }
  free(px4);
  free(v);
}
