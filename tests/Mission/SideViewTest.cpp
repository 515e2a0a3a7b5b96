// The side view on a test screen over the ramp terrain in SDL's offscreen
// window: the terrain under the route where the ramp puts it, the warning
// texts with their acknowledgement, a marker dragged onto the snap altitude;
// screenshots in the build folder.
#include "MissionTerrain.h"
#include "MissionTestSupport.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/SideViewTest";
const f32 TextSize = 18;

struct SideScreenState {
  WaypointMissionEditor* editor;
  ElevationMapLoader* loader;
  VehicleState* vehicle;
  Preferences* preferences;
  PanZoomView view;
  bool ready;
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
  waypointMissionSideView(s->editor, s->loader, s->vehicle, 0, 0, &panel, 0.5f, TextSize, &s->view, ui,
                          s->preferences, renderer);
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
    sideScreen = SideScreenState{editor.get(), ramp.loader(), &vehicle, &preferences, {}, false};
  }
  bool open() { return b.open(900, 500, SideScreen); }
  DrawPoint screenOf(f64 distance, f64 altitude) {
    return worldToScreen(DrawPoint64{distance, altitude}, &sideScreen.view);
  }
  void add(f64 east, f64 altitude) {
    insertWaypoint(editor.get(), editor->waypointCount,
                   at(10.001 + east / editor->metersPerDegreeLongitude, 45.02), altitude, 0);
  }
};

TEST(SideView, TerrainColumnsFollowTheRamp) {
  SideBench t;
  t.add(0, 80);
  t.add(2500, 80);
  ASSERT_TRUE(t.open());
  // Frames until the marker images are in.
  i64 start = getMicrosecondsSinceStart();
  while (getMicrosecondsSinceStart() - start < 1000000) {
    t.b.frame();
    osSleepMilliseconds(10);
  }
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
  ASSERT_TRUE(t.b.tapFor(dot.x, dot.y - 1.8f * TextSize / 3 - TextSize / 2,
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
  from.y += 1.8f * TextSize / 2;
  DrawPoint near = t.screenOf(1000, 119);  // within a quarter marker of the 120 m line
  near.y += 1.8f * TextSize / 2;
  t.b.touchDown(3, from.x, from.y);
  t.b.frame();
  i64 start = getMicrosecondsSinceStart();
  while (getMicrosecondsSinceStart() - start < 400000) {
    t.b.frame();
    osSleepMilliseconds(10);
  }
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

}  // namespace
