#include <gtest/gtest.h>

#include <cmath>

#include "Maps/MapCamera.h"
#include "Maps/VectorOverlay.h"
#include "MapsTestSupport.h"
#include "SourceCommon/Renderer/SdfTextTestSupport.h"
#include "Foundation/MathConstants.h"

static f64 angleOf(const PanZoomView& v) { return std::atan2(v.rotationSin, v.rotationCos); }
static void turnTo(PanZoomView* v, f64 angle) {
  v->rotationCos = std::cos(angle);
  v->rotationSin = std::sin(angle);
}

TEST(MapCamera, NorthUpTurnEasesToExactlyZeroAndStopsOnTouch) {
  PanZoomView view = {};
  turnTo(&view, 0.5);
  NorthUpAnimation a = {1, 0};
  i64 now = 1000000;
  animateMapNorthUpAt(&a, &view, 0, now);  // the first frame takes a whole step
  turnTo(&view, 0.5);
  a.active = 1;
  i32 frames = 0;
  while (a.active && frames < 1000) {
    now += 16667;
    animateMapNorthUpAt(&a, &view, 0, now);
    frames += 1;
  }
  EXPECT_EQ(angleOf(view), 0.0);
  EXPECT_EQ(view.rotationCos, 1.0);
  EXPECT_GT(frames, 20);
  EXPECT_LT(frames, 60);
  // A touch stops the turn where it is.
  turnTo(&view, 0.4);
  a.active = 1;
  animateMapNorthUpAt(&a, &view, 1, now + 16667);
  EXPECT_EQ(a.active, 0u);
  EXPECT_NEAR(angleOf(view), 0.4, 1e-12);
}

TEST(MapCamera, FollowExtrapolatesAtMostOneSecondAhead) {
  struct Case {
    i64 fixGap;      // µs between the two fixes
    i64 sinceLast;   // µs from the last fix to the frame
    f64 stepsAhead;  // expected target beyond the last fix, in steps
  };
  const Case cases[] = {{200000, 500000, 2.5}, {200000, 1500000, 5}, {1500000, 500000, 0}};
  for (const Case& c : cases) {
    PanZoomView view = {};
    view.rotationCos = 1;
    MapFollowState state = {};
    state.following = 1;
    MapFollowVehicle v = {};
    v.position = LngLat{0, 0};
    i64 t0 = 10000000;
    v.positionTime = t0;
    followDroneOnMap(&state, &v, &view, t0, 0);
    v.positionTime = t0 + c.fixGap;
    v.position = LngLat{0.36, 0};  // one step is 0.001 in map x
    // The frame before comes a whole second earlier: the view jumps to the target.
    state.northUp.previousFrameTime = (u64)(t0 + c.fixGap + c.sinceLast - 1000000);
    followDroneOnMap(&state, &v, &view, t0 + c.fixGap + c.sinceLast, 0);
    EXPECT_NEAR(view.centre.x, 0.001 * (1 + c.stepsAhead), 1e-9) << c.fixGap << " " << c.sinceLast;
  }
}

TEST(MapCamera, FollowStopsOnPanAndTurnsTheShortWay) {
  PanZoomView view = {};
  turnTo(&view, 10 * Pi / 180);
  MapFollowState state = {};
  state.following = 1;
  MapFollowVehicle v = {};
  v.positionTime = 1;
  v.attitudeTime = 1;
  v.yaw = (f32)(350 * Pi / 180);
  state.northUp.previousFrameTime = 1000000;
  followDroneOnMap(&state, &v, &view, 1100000, 0);  // f = 0.5
  EXPECT_NEAR(angleOf(view), 0, 1e-6);
  followDroneOnMap(&state, &v, &view, 1200000, 1);
  EXPECT_EQ(state.following, 0u);
  // The compass's turn stops following too.
  state.following = 1;
  state.northUp.active = 1;
  followDroneOnMap(&state, &v, &view, 1300000, 0);
  EXPECT_EQ(state.following, 0u);
}

TEST(MapView, ProjectToMapViewKeepsCornerOrder) {
  PanZoomView view = {};
  view.centre = DrawPoint64{0.1, 0.2};
  view.scale = 1000;
  view.screenCentre = DrawPoint{400, 300};
  view.rotationCos = 1;
  DrawRect r = projectToMapView(0.1, 0.2, 0.2, 0.25, &view);
  EXPECT_FLOAT_EQ(r.left, 400);
  EXPECT_FLOAT_EQ(r.right, 500);
  EXPECT_FLOAT_EQ(r.bottom, 300);
  EXPECT_FLOAT_EQ(r.top, 350);
  view.rotationCos = 0, view.rotationSin = 1;  // a quarter turn
  r = projectToMapView(0.1, 0.2, 0.2, 0.25, &view);
  EXPECT_TRUE(r.left > r.right || r.bottom > r.top);
  EXPECT_FLOAT_EQ(r.left, 350);
}

static void addSegment(VectorOverlay* o, f64 x0, f64 y0, f64 x1, f64 y1) {
  o->segments[o->segmentCount++] = OverlaySegment{x0, y0, x1, y1, 0xFF0000FF, 2};
}

TEST(DrawVectorOverlay, OverlayIsDrawnNextToTheViewCentre) {
  VectorOverlay* overlay = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  // Near -179 degrees, seen from a view centred on 179 degrees.
  f64 west = -179.0 / 360, east = -178.9 / 360;
  addSegment(overlay, west, 0, east, 0);
  const f64 centres[] = {179.0 / 360, 179.0 / 360 + 2};
  for (f64 centre : centres) {
    MapBox box;
    box.setView(centre, 0, 20000);
    drawVectorOverlay(box.renderer, &box.view, overlay, 20, 0.3f);
    ASSERT_GT(box.renderer->mapLine2d.vertexCount, 0) << centre;
    // East of the centre, two degrees away: about 555 px right of it.
    const Line2dVertex& v = box.renderer->mapLine2d.vertices[0];
    f32 expected = box.view.screenCentre.x + (f32)(2.0 / 360 * 20000);
    f32 other = box.view.screenCentre.x + (f32)(2.1 / 360 * 20000);
    EXPECT_TRUE(std::fabs(v.x - expected) < 1 || std::fabs(v.x - other) < 1 || std::fabs(v.otherX - expected) < 1)
        << centre << " " << v.x;
  }
  free(overlay);
}

TEST(DrawVectorOverlay, MarkersNeedAnIconAndRoomForLabels) {
  VectorOverlay* overlay = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  overlay->iconCount = 2;
  overlay->icons[0] = OverlayIcon{0, 16, 16, 7, 1, {}};
  overlay->icons[1] = OverlayIcon{0, 16, 16, 0, 1, {}};  // not uploaded
  overlay->styleCount = 2;
  overlay->styles[0] = OverlayMarkerStyle{0, {}, 1, 0.5f, 0, 1, 1};
  overlay->styles[1] = OverlayMarkerStyle{1, {}, 1, 0.5f, 0, 1, 1};
  overlay->markerCount = 2;
  overlay->markers[0] = OverlayMarker{0, {}, 0.0, 0.0, makeString("A"), 0.0001};
  overlay->markers[1] = OverlayMarker{1, {}, 0.0001, 0.0, makeString("B"), 0.0001};
  const struct {
    f64 scale;
    bool labels;
  } cases[] = {{1000000, false}, {2000000, true}};
  EmbeddedFont font;
  ASSERT_TRUE(loadEmbeddedFont(&font));
  for (const auto& c : cases) {
    MapBox box;
    giveFontTo(box.renderer, &font);
    box.setView(0, 0, c.scale);
    drawVectorOverlay(box.renderer, &box.view, overlay, 60, 0.3f);
    // One icon quad (two triangles): the marker without a texture is skipped.
    EXPECT_EQ(box.renderer->markerTextured2d.triangleCount, 2) << c.scale;
    EXPECT_EQ(box.renderer->sdfText.glyphCount > 0, c.labels) << c.scale;
  }
  // An empty overlay draws nothing.
  VectorOverlay* empty = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  MapBox box;
  drawVectorOverlay(box.renderer, &box.view, empty, 20, 0.3f);
  EXPECT_EQ(box.renderer->mapLine2d.vertexCount + box.renderer->mapColored2d.vertexCount +
                box.renderer->markerTextured2d.triangleCount,
            0);
  free(empty);
  free(overlay);
}

// The aircraft of one ADS-B list drawn over a 1000 x 800 map centred on the
// drone at 45 N 10 E, 1 km per 100 px.
struct AdsbCase {
  MapBox box;
  AdsbTrafficList* list = (AdsbTrafficList*)calloc(1, sizeof(AdsbTrafficList));
  EmbeddedFont font;
  LngLat drone = {10, 45};
  AdsbCase() {
    loadEmbeddedFont(&font);
    giveFontTo(box.renderer, &font);
    box.preferences->adsbAudibleWarningCylinderAltitudeMMSL = 1000;
    box.preferences->adsbAudibleWarningCylinderRadiusM = 5000;
    box.preferences->units = 0;
    f64 metresPerUnit = getMetersPerDegreeLongitude(45) * 360;
    box.setView(longitudeToMapX(10, 0), latitudeToMapY(45), 100 * metresPerUnit / 1000);
  }
  ~AdsbCase() { free(list); }
  AdsbAircraft* add(f64 eastMetres, f64 northMetres, f64 altitude, i64 lastSeen) {
    i32 i = __builtin_popcountll(list->occupancy);
    list->occupancy |= 1ull << i;
    AdsbAircraft* a = &list->entries[i];
    f64 metresPerUnit = getMetersPerDegreeLongitude(45) * 360;
    a->position = MapPoint{box.view.centre.x + eastMetres / metresPerUnit, box.view.centre.y + northMetres / metresPerUnit};
    a->altitude = altitude;
    a->lastSeen = lastSeen;
    a->icaoAddress = 0xA1B2C3;
    return a;
  }
  i32 draw(i64 now) {
    box.renderer->sdfText.glyphCount = 0;
    box.renderer->mapLine2d.vertexCount = 0;
    drawAdsbTraffic(list, drone, &box.view, box.preferences, box.preferences, box.view.screenRect, 40, 20,
                    box.renderer, 0.4f, now);
    return box.renderer->mapLine2d.vertexCount;
  }
};

TEST(MapCamera, AdsbTrafficIsDroppedByAgeAndDistance) {
  const i64 now = 1000000000;
  const struct {
    f64 east;
    i64 age;
    bool drawn;
  } cases[] = {{30000, 59000000, true}, {30000, 61000000, false}, {5000, 239000000, true}, {5000, 241000000, false}};
  for (const auto& c : cases) {
    AdsbCase t;
    t.add(c.east, 0, 3000, now - c.age);
    EXPECT_EQ(t.draw(now) > 0, c.drawn) << c.east << " " << c.age;
  }
}

TEST(MapCamera, AdsbLabelsAndEdgeArrows) {
  const i64 now = 1000000000;
  AdsbCase t;
  t.add(1000, 1000, 500, now);  // low and inside the cylinder
  t.draw(now);
  // The glyphs' count only: the label holds the ICAO address and "away".
  i32 withAway = t.box.renderer->sdfText.glyphCount;
  AdsbCase high;
  AdsbAircraft* a = high.add(1000, 1000, 1500, now);  // above the cylinder: never "away"
  high.draw(now);
  EXPECT_LT(high.box.renderer->sdfText.glyphCount, withAway);
  a->callsign[0] = 'N', a->callsign[1] = '1';
  high.draw(now);
  i32 withCallsign = high.box.renderer->sdfText.glyphCount;
  a->callsign[0] = 0;
  high.draw(now);
  EXPECT_GT(high.box.renderer->sdfText.glyphCount, withCallsign);  // "ICAO: A1B2C3" is longer than "N1"
  // Beyond the right edge: an arrow on the edge, drawn as two filled triangles.
  AdsbCase edge;
  edge.add(20000, 0, 3000, now);
  edge.box.renderer->mapColored2d.vertexCount = 0;
  edge.draw(now);
  EXPECT_GE(edge.box.renderer->mapColored2d.triangleCount, 2);
  f32 maxX = -1e9f;
  for (i32 i = 0; i < edge.box.renderer->mapColored2d.vertexCount; i += 1) {
    f32 x = (edge.box.renderer->mapColored2d.vertices[i].x);
    maxX = x > maxX ? x : maxX;
  }
  EXPECT_NEAR(maxX, edge.box.view.screenRect.right, 0.5f);  // the tip on the right edge
}

TEST(MapCamera, GroundStationMarkerNeedsAPosition) {
  MapBox box;
  Quaternion flat = makeIdentityQuaternion();
  drawOrientedMapMarker(&box.view, 0, LngLat{0, 0}, &flat, 0, 40, box.renderer, 0.39f);
  EXPECT_EQ(box.renderer->markerTextured2d.triangleCount, 0);
}
