// The side view on a test screen over the ramp terrain in SDL's offscreen
// window: the terrain under the route where the ramp puts it, the axes in
// the display units, the warning texts with their acknowledgement, markers
// dragged onto the snap altitude and along straight stretches, insertion on
// a leg (also the drone's level first leg), the "Delete" balloon, leg taps
// and the two snap lines; screenshots in the build folder.
#include "Foundation/DisplayUnits.h"
#include "MissionTerrain.h"
#include "MissionTestSupport.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"
#include "TestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/SideViewTest";
const f32 SideTextSize = 18;

struct SideScreenState {
  WaypointMissionEditor* editor;
  ElevationMapLoader* loader;
  VehicleState* vehicle;
  Preferences* preferences;
  PanZoomView view;
  bool ready;
  f64 maxFlightAltitude, minReturnAltitude;
};
SideScreenState sideScreen;

void SideScreen(Platform*, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest*,
                TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  SideScreenState* s = &sideScreen;
  if (!s->ready) {
    s->view = makePanZoomView(WIDGET_ID(0));
    s->view.mode = PanZoomNoRotation;
    s->ready = true;
  }
  renderer->clearColor = 0xFF202020u;
  DrawRect panel = {0, 900, 0, 500};
  waypointMissionSideView(s->editor, s->loader, s->vehicle, s->maxFlightAltitude, s->minReturnAltitude, &panel, 0.5f,
                          SideTextSize, &s->view, ui, s->preferences, renderer);
}

struct SideBench {
  ScreenBench b;
  mission_terrain::Terrain ramp;
  Zeroed<WaypointMissionEditor> editor;
  VehicleState vehicle = {};
  Preferences preferences = testPreferences();
  SideBench() {
    mission_terrain::loadTerrain(&ramp, "ramp");
    preferences.waypointSnapAltitudeMode = 1;
    preferences.waypointSnapAltitudeAboveTakeoffLocationM = 120;
    preferences.lowAltitudeWarningM = 10;
    preferences.airspaceIndicatorAltitudeM = 120;
    preferences.maxNumberOfWaypointsToUpload = 999;
    setReference(editor.get(), 45.02, 100);
    sideScreen = SideScreenState{editor.get(), ramp.loader(), &vehicle, &preferences, {}, false, 0, 0};
  }
  bool open() { return b.open(900, 500, SideScreen); }
  DrawPoint screenOf(f64 distance, f64 altitude) {
    return worldToScreen(DrawPoint64{distance, altitude}, &sideScreen.view);
  }
  void add(f64 east, f64 altitude, f64 north = 0) {
    insertWaypoint(editor.get(), editor->waypointCount,
                   at(10.001 + east / editor->metersPerDegreeLongitude,
                      45.02 + north / editor->metersPerDegreeLatitude),
                   altitude, 0);
  }
  // Frames, 10 ms apart, for the given time.
  void framesFor(i64 microseconds) {
    i64 start = getMicrosecondsSinceStart();
    while (getMicrosecondsSinceStart() - start < microseconds) {
      b.frame();
      osSleepMilliseconds(10);
    }
  }
  // Frames until the images are in, then the profile at a fixed scale.
  void settle(f64 centreDistance, f64 centreAltitude, f64 pixelsPerMetre) {
    framesFor(1000000);
    setViewCenterAndScale(&sideScreen.view, DrawPoint64{centreDistance, centreAltitude}, pixelsPerMetre);
    b.frames(2);
  }
  f64 distanceOf(i32 i) {
    return (mapXToLongitude(editor->waypoints[i].point.x) - 10.001) * editor->metersPerDegreeLongitude;
  }
  // The marker's middle: it stands on its point.
  DrawPoint markerOf(f64 distance, f64 altitude, f32 size = 1.8f * SideTextSize) {
    DrawPoint p = screenOf(distance, altitude);
    return DrawPoint{p.x, p.y + size / 2};
  }
  void hold(DrawPoint from) {
    b.touchDown(3, from.x, from.y);
    b.frame();
    framesFor(400000);
  }
  // Held past the hold delay, moved in steps, released.
  void holdAndDrag(DrawPoint from, DrawPoint to) {
    hold(from);
    for (i32 k = 1; k <= 4; ++k) {
      b.touchMove(3, from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4);
      b.frame();
    }
    b.touchUp(3, to.x, to.y);
    b.frames(2);
  }
  f64 terrainAt(f64 east) {
    LngLat l = {10.001 + east / editor->metersPerDegreeLongitude, 45.02};
    return getElevation(ramp.loader(), &l, UnknownElevation);
  }
};

TEST(SideView, TerrainColumnsFollowTheRamp) {
  SideBench t;
  t.add(0, 80);
  t.add(2500, 80);
  ASSERT_TRUE(t.open());
  // Frames until the marker images are in.
  t.framesFor(1000000);
  t.b.screenshot("SideView_ramp.png");
  std::vector<u8> pixels = t.b.pixels();
  // At 1,000 m the ramp stands 1000 m / (0.0001 degree in metres) texels, one
  // metre each, above the terrain at the first waypoint (texel 10, 110 m).
  f64 mLng = t.editor->metersPerDegreeLongitude;
  f64 terrain = 100 + 10 + 1000 / (0.0001 * mLng) - 100;
  for (f64 offset : {-6.0, 6.0}) {
    DrawPoint p = t.screenOf(1000, terrain + offset);
    i32 x = (i32)std::lround(p.x), y = (i32)std::lround(p.y);
    ASSERT_TRUE(x >= 0 && x < 900 && y >= 0 && y < 500) << p.x << " " << p.y;
    const u8* c = &pixels[((size_t)y * 900 + x) * 4];
    if (offset < 0) {
      EXPECT_EQ(0x59, c[0]) << "terrain below the ramp's top";
      EXPECT_EQ(0x44, c[1]);
    } else {
      EXPECT_NE(0x59, c[0]) << "a band above it";
    }
  }
}

// Over the ramp with snapping above ground level: the waypoint standing at
// its snap altitude over the terrain under it gets the mark, the other not.
TEST(SideView, TheSnapMarkFollowsTheTerrainUnderEachWaypoint) {
  SideBench t;
  t.preferences.waypointSnapAltitudeMode = 0;
  t.preferences.waypointSnapAltitudeAboveGroundLevelM = 30;
  t.add(0, 0);
  t.add(1000, 0);
  f64 altitudes[2];
  for (i32 i = 0; i < 2; ++i) {
    LngLat at = waypointLngLat(t.editor->waypoints[i].point);
    f32 terrain = getElevation(t.ramp.loader(), &at, UnknownElevation);
    ASSERT_NE(terrain, UnknownElevation);
    altitudes[i] = (f64)terrain - t.editor->referenceElevation + (i == 0 ? 30 : 60);
    t.editor->waypoints[i].altitude = altitudes[i];
  }
  ASSERT_TRUE(t.open());
  t.framesFor(1000000);
  t.b.screenshot("SideView_snapMark.png");
  std::vector<u8> pixels = t.b.pixels();
  for (i32 i = 0; i < 2; ++i) {
    // Just under the waypoint's point: the mark's lower half, below the
    // marker that stands on the point.
    DrawPoint p = t.screenOf(t.distanceOf(i), altitudes[i]);
    i32 x = (i32)std::lround(p.x), y = (i32)std::lround(p.y) - 2;
    ASSERT_TRUE(x >= 0 && x < 900 && y >= 0 && y < 500) << p.x << " " << p.y;
    const u8* c = &pixels[((size_t)y * 900 + x) * 4];
    bool mark = c[0] == 0xDD && c[1] == 0x70 && c[2] == 0x00;
    EXPECT_EQ(mark, i == 0) << "waypoint " << i << ": " << (int)c[0] << " " << (int)c[1] << " " << (int)c[2];
  }
}

TEST(SideView, WarningsAreAcknowledged) {
  SideBench t;
  t.add(0, 15);
  t.add(2500, 15);  // the ramp rises above 15 m over the reference soon
  ASSERT_EQ(0, isWaypointMissionSafe(t.editor.get(), t.ramp.loader(), &t.preferences, &t.vehicle, interfaceNow()));
  ASSERT_EQ(SafetyLowAltitude, t.editor->safetyStatus);
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  EXPECT_TRUE(t.b.drew("Low altitude warning.")) << t.b.glyphText;
  t.b.screenshot("SideView_warning.png");
  DrawPoint dot = t.screenOf(t.editor->warningDistance + t.editor->approachDistance, t.editor->warningAltitude);
  ASSERT_TRUE(t.b.tapFor(dot.x, dot.y - 1.8f * SideTextSize / 3 - SideTextSize / 2,
                         [&] { return t.editor->acknowledgementTime != 0; }));
  t.b.frames(2);
  // The low run goes on to the end: one warning, covered for 10 s.
  EXPECT_EQ(SafetyAllAcknowledged, t.editor->safetyStatus);
  EXPECT_TRUE(t.b.drew("All warnings acknowledged. You may start the mission.")) << t.b.glyphText;

  SideBench none;
  none.add(0, 15);
  none.add(2500, 15);
  none.editor->referenceElevation = UnknownElevation;
  isWaypointMissionSafe(none.editor.get(), none.ramp.loader(), &none.preferences, &none.vehicle, interfaceNow());
  ASSERT_EQ(SafetyNoTerrain, none.editor->safetyStatus);
  t.b.afterScreen = nullptr;
  sideScreen.editor = none.editor.get();
  t.b.frames(2);
  EXPECT_TRUE(t.b.drew("No terrain data along the route.")) << t.b.glyphText;
}

TEST(SideView, MarkerDragsOntoTheSnapAltitude) {
  SideBench t;
  t.add(0, 80);
  t.add(1000, 80);
  emptyEditHistory(&t.editor->undo);
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  DrawPoint from = t.screenOf(1000, 80);
  from.y += 1.8f * SideTextSize / 2;
  DrawPoint near = t.screenOf(1000, 119);  // within a quarter marker of the 120 m line
  near.y += 1.8f * SideTextSize / 2;
  t.hold(from);
  for (i32 k = 1; k <= 4; ++k) {
    t.b.touchMove(3, from.x, from.y + (near.y - from.y) * k / 4);
    t.b.frame();
  }
  t.b.touchUp(3, from.x, near.y);
  t.b.frames(2);
  EXPECT_EQ(120, t.editor->waypoints[1].altitude) << "snapped exactly";
  EXPECT_EQ(std::string("Move"), getUndoLabel(t.editor.get()));
  t.b.screenshot("SideView_snapped.png");
  undoEdit(t.editor.get());
  EXPECT_EQ(80, t.editor->waypoints[1].altitude);
}

TEST(SideView, AxisStepsAndSnapSettingsFollowTheUnits) {
  struct Case {
    f64 textSize, scale;
    u32 units;
    f64 step;
  } cases[] = {
      {10, 1, UnitsMetricMetresPerSecond, 50},                        // labels 60 m apart: 50 (mean to 100 is 75)
      {10, 1.2, UnitsMetricKilometresPerHour, 50},                    // 50 m: 75 > 50
      {10, 0.7, UnitsMetricMetresPerSecond, 100},                     // 85.7 m: past 75
      {10, 1, UnitsImperialFeetPerSecond, 200 / 3.280839895},         // 197 ft: 200 ft
      {10, 1, UnitsNauticalKnots, 200 / 3.280839895},                 // every non-metric setting in feet
      {10, 1000, UnitsMetricMetresPerSecond, 0.1},                    // the finest step
      {10, 1e-9, UnitsMetricMetresPerSecond, 1e9},                    // past 5e8: 1e9
      {10, 60 / 7.4e8, UnitsMetricMetresPerSecond, 5e8},              // just under the mean of 5e8 and 1e9
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.step, sideViewTickStep(c.textSize, c.scale, c.units), c.step * 1e-12)
        << c.textSize << " " << c.scale << " " << c.units;
  }
  struct Rounding {
    f64 metres;
    u32 units;
    f64 stored;
  } roundings[] = {
      {40.24, UnitsMetricMetresPerSecond, 40},
      {40.25, UnitsMetricMetresPerSecond, 40.5},  // halves away from zero
      {40.74, UnitsMetricKilometresPerHour, 40.5},
      {-0.3, UnitsMetricMetresPerSecond, -0.5},
      {12.2, UnitsImperialFeetPerSecond, 40 * 0.3048},  // 40.03 ft
      {12.3, UnitsImperialMilesPerHour, 40 * 0.3048},   // 40.35 ft
  };
  for (const Rounding& r : roundings) {
    EXPECT_NEAR(r.stored, roundSnapSetting(r.metres, r.units), 1e-12) << r.metres << " " << r.units;
  }
}

TEST(SideView, AxesLabelDistancesAndAltitudesInTheDisplayUnits) {
  for (u32 units : {(u32)UnitsMetricMetresPerSecond, (u32)UnitsImperialFeetPerSecond}) {
    SideBench t;
    t.preferences.units = units;
    t.add(0, 80);
    t.add(2500, 80);
    ASSERT_TRUE(t.open());
    t.settle(1250, 80, 0.25);
    f64 step = sideViewTickStep(SideTextSize, sideScreen.view.scale, units);
    // Ticks at every step over the route, the route's length a tenth finer,
    // altitudes up the right edge.
    EXPECT_TRUE(t.b.drew(text(formatHeight(step, step, units)))) << t.b.glyphText;
    EXPECT_TRUE(t.b.drew(text(formatHeight(2 * step, step, units)))) << t.b.glyphText;
    EXPECT_TRUE(t.b.drew(text(formatHeight(2500, step / 10, units))))
        << t.b.glyphText;
    EXPECT_TRUE(t.b.drew(text(formatHeight(std::ceil(100 / step) * step, step, units)))) << t.b.glyphText;
    t.b.screenshot(units == 0 ? "SideView_axes_metric.png" : "SideView_axes_feet.png");
  }
}

TEST(SideView, InsertionHandleInsertsThenDragsAndUndoesInOrder) {
  SideBench t;
  t.add(0, 80);
  t.add(300, 100);
  t.editor->waypoints[1].ignitePreviousSegment = 1;
  emptyEditHistory(&t.editor->undo);
  ASSERT_TRUE(t.open());
  t.settle(150, 90, 2);
  t.b.screenshot("SideView_handles.png");
  DrawPoint handle = t.screenOf(150, 90);
  t.holdAndDrag(handle, DrawPoint{handle.x, handle.y + 30});
  ASSERT_EQ(3, t.editor->waypointCount);
  const Waypoint& inserted = t.editor->waypoints[1];
  EXPECT_EQ(3u, inserted.id);
  EXPECT_EQ(1u, inserted.ignitePreviousSegment) << "the flag of the leg's end";
  EXPECT_NEAR(105, inserted.altitude, 1) << "dragged 15 m up";
  EXPECT_NEAR(150, t.distanceOf(1), 1) << "halfway, on the straight line";
  EXPECT_EQ(std::string("Move"), getUndoLabel(t.editor.get()));
  undoEdit(t.editor.get());
  EXPECT_EQ(90, t.editor->waypoints[1].altitude) << "the mean of the leg's ends, unsnapped";
  EXPECT_EQ(std::string("Add"), getUndoLabel(t.editor.get()));
  undoEdit(t.editor.get());
  EXPECT_EQ(2, t.editor->waypointCount);
}

TEST(SideView, SafeFirstLegIsLevelThenDescendsAndInsertsAtTheDroneAltitude) {
  SideBench t;
  t.preferences.verticalFlightPathToFirstWaypoint = 0;  // "Safe"
  t.vehicle.positionTime = 1;
  t.vehicle.position = LngLat{10.001, 45.02};
  t.vehicle.relativeAltitude = 110;
  t.add(200, 80);
  t.add(400, 80);
  emptyEditHistory(&t.editor->undo);
  ASSERT_TRUE(t.open());
  t.settle(200, 90, 2);
  t.b.screenshot("SideView_safe_first_leg.png");
  // The handle lies on the level segment at the drone's altitude, not on
  // the straight line between the two ends.
  DrawPoint handle = t.screenOf(100, 110);
  t.hold(handle);
  t.b.touchUp(3, handle.x, handle.y);
  t.b.frames(2);
  ASSERT_EQ(3, t.editor->waypointCount);
  EXPECT_EQ(3u, t.editor->waypoints[0].id);
  EXPECT_NEAR(110, t.editor->waypoints[0].altitude, 0.5);
  EXPECT_NEAR(100, t.distanceOf(0), 0.5);
}

TEST(SideView, StraightStretchesSlideNoCloserThanOneMetre) {
  struct Case {
    const char* name;
    f64 north;    // of the middle waypoint: 0 in line, 50 m a bend
    f32 pixels;   // dragged to the right
    f64 distance; // where it ends
  } cases[] = {
      {"in line, to the right", 0, 500, 299},
      {"in line, to the left", 0, -500, 1},
      {"in line, a little", 0, 40, 120},
      {"a bend stays put", 50, 500, 100},
  };
  for (const Case& c : cases) {
    SideBench t;
    t.add(0, 80);
    t.add(100, 80, c.north);
    t.add(300, 80);
    ASSERT_TRUE(t.open());
    t.settle(150, 80, 2);
    f64 along = c.north == 0 ? 100 : std::hypot(100, c.north);
    DrawPoint from = t.markerOf(along, 80);
    t.holdAndDrag(from, DrawPoint{from.x + c.pixels, from.y});
    EXPECT_NEAR(c.distance, t.distanceOf(1), 0.6) << c.name;
    EXPECT_NEAR(80, t.editor->waypoints[1].altitude, 0.5) << c.name;
    if (c.north == 0) {
      EXPECT_NEAR(45.02, mapYToLatitude(t.editor->waypoints[1].point.y), 1e-9) << c.name << ": on the line";
    }
  }
}

TEST(SideView, DeleteBalloonAndLegTaps) {
  SideBench t;
  t.add(0, 80);
  t.add(300, 100);
  emptyEditHistory(&t.editor->undo);
  ASSERT_TRUE(t.open());
  t.settle(150, 90, 2);
  // A tap on a quarter of the leg toggles its ignition, twice restores it,
  // and neither is an edit.
  DrawPoint quarter = t.screenOf(75, 85);
  ASSERT_TRUE(t.b.tapFor(quarter.x, quarter.y, [&] { return t.editor->waypoints[1].ignitePreviousSegment == 1; }));
  t.b.frames(2);
  t.b.screenshot("SideView_ignition_leg.png");
  ASSERT_TRUE(t.b.tapFor(quarter.x, quarter.y, [&] { return t.editor->waypoints[1].ignitePreviousSegment == 0; }));
  EXPECT_TRUE(isEditHistoryEmpty(&t.editor->undo));

  DrawPoint marker = t.markerOf(300, 100);
  ASSERT_TRUE(t.b.tapFor(marker.x, marker.y, [&] { return t.editor->selectedId == 2; }));
  t.b.frames(2);
  EXPECT_TRUE(t.b.drew("Delete")) << t.b.glyphText;
  t.b.screenshot("SideView_delete_balloon.png");
  // The balloon stands on the selected marker's top.
  f32 m = 1.5f * 1.8f * SideTextSize;
  DrawPoint top = t.screenOf(300, 100);
  top.y += m;
  ASSERT_TRUE(t.b.tapFor(top.x, top.y + m / 1.8f, [&] { return t.editor->waypointCount == 1; }));
  EXPECT_EQ(1u, t.editor->waypoints[0].id);
  EXPECT_EQ(2u, t.editor->selectedId) << "the selection stays";
  EXPECT_EQ(std::string("Delete"), getUndoLabel(t.editor.get()));
  undoEdit(t.editor.get());
  ASSERT_EQ(2, t.editor->waypointCount);
  EXPECT_EQ(2u, t.editor->waypoints[1].id);
}

TEST(SideView, SnapLinesDragInSettingStepsAndMoveTheWaypointsOnThem) {
  struct Case {
    u32 units;
    f32 pixels;  // up, at 4 pixels a metre
    f64 setting;
    const char* label;
  } cases[] = {
      {UnitsMetricMetresPerSecond, 42, 50.5, "50.5 m AGL"},
      {UnitsImperialFeetPerSecond, 40, 164 * 0.3048, "164 ft AGL"},
  };
  for (const Case& c : cases) {
    SideBench t;
    t.preferences.units = c.units;
    t.preferences.waypointSnapAltitudeMode = 0;
    t.preferences.waypointSnapAltitudeAboveGroundLevelM = 40;
    t.add(0, 40 + t.terrainAt(0) - 100);          // on the line
    t.add(300, 110 + t.terrainAt(300) - 100);     // well above it
    f64 high = t.editor->waypoints[1].altitude;
    ASSERT_TRUE(t.open());
    f64 line = 40 + t.terrainAt(100) - 100;
    t.settle(100, line, 4);
    t.b.screenshot("SideView_snap_marks.png");
    DrawPoint from = t.screenOf(100, line);
    t.b.touchDown(3, from.x, from.y);
    t.b.frames(2);
    for (i32 k = 1; k <= 4; ++k) {
      t.b.touchMove(3, from.x, from.y + c.pixels * k / 4);
      t.b.frame();
    }
    t.b.frame();
    EXPECT_TRUE(t.b.drew(c.label)) << c.label << ": " << t.b.glyphText;
    if (c.units == 0) t.b.screenshot("SideView_snap_line_drag.png");
    t.b.touchUp(3, from.x, from.y + c.pixels);
    t.b.frames(2);
    EXPECT_NEAR(c.setting, t.preferences.waypointSnapAltitudeAboveGroundLevelM, 1e-9) << c.label;
    EXPECT_NEAR(c.setting + t.terrainAt(0) - 100, t.editor->waypoints[0].altitude, 1e-9) << c.label;
    EXPECT_EQ(high, t.editor->waypoints[1].altitude) << c.label;
  }
  // The above-takeoff line in mode 1, with the reference's note.
  SideBench t;
  t.preferences.units = UnitsMetricMetresPerSecond;
  t.editor->referenceSource = ReferenceSourceFirstWaypoint;
  t.add(0, 120);
  t.add(300, 80);
  ASSERT_TRUE(t.open());
  t.settle(150, 120, 4);  // the top of the view at the top of the range: it must not follow the drag
  DrawPoint from = t.screenOf(150, 120);
  t.b.touchDown(3, from.x, from.y);
  t.b.frames(2);
  for (i32 k = 1; k <= 4; ++k) {
    t.b.touchMove(3, from.x, from.y - 42.0f * k / 4);
    t.b.frame();
  }
  t.b.frame();
  EXPECT_TRUE(t.b.drew("109.5 m ATL\n(assuming takeoff at waypoint 1)")) << t.b.glyphText;
  t.b.touchUp(3, from.x, from.y - 42);
  t.b.frames(2);
  EXPECT_EQ(109.5, t.preferences.waypointSnapAltitudeAboveTakeoffLocationM);
  EXPECT_EQ(109.5, t.editor->waypoints[0].altitude) << "on the old line";
  EXPECT_EQ(80, t.editor->waypoints[1].altitude);
}

TEST(SideView, VehicleLimitsOnlyWhileTheReferenceIsHome) {
  SideBench t;
  t.add(0, 80);
  t.add(300, 80);
  sideScreen.maxFlightAltitude = 120;
  sideScreen.minReturnAltitude = 0;  // not drawn
  ASSERT_TRUE(t.open());
  struct Case {
    u32 source;
    bool drawn;
  } cases[] = {{ReferenceSourceFirstWaypoint, false}, {ReferenceSourceDrone, false}, {ReferenceSourceHome, true}};
  for (const Case& c : cases) {
    t.editor->referenceSource = c.source;
    t.b.frames(2);
    EXPECT_EQ(c.drawn, t.b.drew(" Max flight altitude")) << c.source << ": " << t.b.glyphText;
    EXPECT_FALSE(t.b.drew(" Min return altitude")) << c.source;
  }
  t.b.screenshot("SideView_max_flight_altitude.png");
}

}  // namespace
