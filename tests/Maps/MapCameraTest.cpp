#include <gtest/gtest.h>

#include <cmath>

#include "Maps/MapCamera.h"
#include "Maps/VectorOverlay.h"
#include "MapsTestSupport.h"
#include "SourceCommon/Renderer/SdfTextTestSupport.h"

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
  turnTo(&view, 10 * M_PI / 180);
  MapFollowState state = {};
  state.following = 1;
  MapFollowVehicle v = {};
  v.positionTime = 1;
  v.attitudeTime = 1;
  v.yaw = (f32)(350 * M_PI / 180);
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
  o->segments[o->segmentCount++] = OverlaySegment{x0, y0, x1, y1, {}, 0xFF0000FF, 2};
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
