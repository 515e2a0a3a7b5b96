// The waypoint mission editor on a test screen over the ramp terrain in SDL's
// offscreen window: selection, drags that keep the snap altitude over the
// terrain, insertion on a leg that turns into a drag, leg taps and the
// capacity; screenshots in the build folder.
#include "MissionTerrain.h"
#include "MissionTestSupport.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

namespace {

// Simulated touches in an 800 by 600 window drive the editor, and the tests then check the
// mission, its history and the drawn text. EditorBench owns the mission, terrain and settings and
// points the global waypointScreen at them; WaypointScreen reads that global on each frame. A test
// fills the mission, opens the window and runs frames before it asks for screen positions, because
// the first frame creates the view that screenOf and markerOf project through. Positions are taken
// again once a drag may have moved a waypoint or the map.
static const char widgetSourceFile[] = "tests/WaypointEditorTest";
const f32 TextSize = 20;

// The pointers borrow from the current EditorBench, which must outlive the frames drawn with them.
// As there is one global instance, only the bench constructed last is on screen.
struct WaypointScreenState {
  WaypointMissionEditor* editor;
  ElevationMapLoader* loader;
  VehicleState* vehicle;
  Preferences* preferences;
  PanZoomView view;
  u32 editing;
  bool ready;
};
WaypointScreenState waypointScreen;

void WaypointScreen(Platform*, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest*,
                    TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  WaypointScreenState* s = &waypointScreen;
  // The view is built once and then kept, so panning lasts from frame to frame. A new bench clears
  // the flag, and no test inherits the view of the one before.
  if (!s->ready) {
    s->view = makePanZoomView(WIDGET_ID(0));
    s->view.mode = PanZoomNoRotation;
    s->ready = true;
  }
  renderer->clearColor = 0xFF405040u;
  DrawRect rect = renderer->windowRect;
  MapPoint a = at(10, 45), b = at(10.03, 45.03);
  // Both x bounds come first, then both y bounds. The missions in these tests start out within
  // this box.
  WorldBox content = {a.x, b.x, a.y, b.y};
  updatePanZoomView(&s->view, &rect, &rect, &content, 0, 0, 1);
  // The editor is handled before panning. A press it has no use for, such as one on an uploaded
  // leg, moves the map instead.
  drawWaypointMissionEditor(s->editor, 0.5f, TextSize, s->editing, s->loader, s->vehicle, &s->view, ui,
                            s->preferences, renderer);
  handlePanZoomInput(&s->view, ui);
}

struct EditorBench {
  ScreenBench b;
  mission_terrain::Terrain ramp;
  Zeroed<WaypointMissionEditor> editor;
  VehicleState vehicle = {};
  Preferences preferences = testPreferences();
  EditorBench() {
    mission_terrain::loadTerrain(&ramp, "ramp");
    preferences.waypointSnapAltitudeMode = 0;
    preferences.waypointSnapAltitudeAboveGroundLevelM = 40;
    preferences.maxNumberOfWaypointsToUpload = 999;
    editor->referenceElevation = 100;
    // Stores addresses of this bench's members, so a bench must not be copied or moved after
    // construction. Editing starts switched on.
    waypointScreen = WaypointScreenState{editor.get(), ramp.loader(), &vehicle, &preferences, {}, 1, false};
  }
  bool open() { return b.open(800, 600, WaypointScreen); }
  // Valid for the view as it stands now; a result kept across a pan no longer matches the screen.
  DrawPoint screenOf(MapPoint p) { return worldToScreen(DrawPoint64{p.x, p.y}, &waypointScreen.view); }
  // The marker's middle: it stands on its point.
  DrawPoint markerOf(i32 i) {
    DrawPoint p = screenOf(editor->waypoints[i].point);
    // y grows upwards here. A marker is 1.8 * 20 = 36 units high, so its middle is 18 above its
    // point. A selected marker is half as large again, and this spot still lies on it.
    return DrawPoint{p.x, p.y + 1.8f * TextSize / 2};
  }
  // Held past the hold delay, moved in steps, released.
  void holdAndDrag(DrawPoint from, DrawPoint to) {
    b.touchDown(3, from.x, from.y);
    b.frame();
    i64 start = getMicrosecondsSinceStart();
    // Frames keep running for 0.4 s while the finger rests, so the screen can notice the hold
    // before the first movement.
    while (getMicrosecondsSinceStart() - start < 400000) {
      b.frame();
      osSleepMilliseconds(10);
    }
    // Moves in quarters, for example 30, 60, 90 and 120 of a 120 unit drag, and the last one lands
    // exactly on the target.
    for (i32 k = 1; k <= 4; ++k) {
      b.touchMove(3, from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4);
      b.frame();
    }
    b.touchUp(3, to.x, to.y);
    b.frames(2);
  }
  f64 terrainAt(MapPoint p) {
    LngLat l = mapPointToLngLat(p);
    return getElevation(ramp.loader(), &l, UnknownElevation);
  }
};

TEST(WaypointEditor, SelectAndDragKeepsTheSnapAltitudeOverTheRamp) {
  EditorBench t;
  // Waypoint 1 on its snap altitude (40 m over the terrain), waypoint 2 10 m
  // above it.
  insertWaypoint(t.editor.get(), 0, at(10.005, 45.01), 0, 0);
  insertWaypoint(t.editor.get(), 1, at(10.01, 45.02), 0, 0);
  // Turns a height above ground into an altitude relative to the reference elevation of 100: on
  // ground at 150 m, 40 m of clearance is stored as 90.
  t.editor->waypoints[0].altitude = 40 + t.terrainAt(t.editor->waypoints[0].point) - 100;
  t.editor->waypoints[1].altitude = 50 + t.terrainAt(t.editor->waypoints[1].point) - 100;
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  ASSERT_TRUE(t.b.tapFor(t.markerOf(0).x, t.markerOf(0).y, [&] { return t.editor->selectedId == 1; }));
  t.b.screenshot("WaypointEditor_selected.png");
  // A second tap clears the selection. Ids start at 1, so 0 names no waypoint.
  ASSERT_TRUE(t.b.tapFor(t.markerOf(0).x, t.markerOf(0).y, [&] { return t.editor->selectedId == 0; }));

  // Emptied after the setup, so that the count below covers the two drags alone.
  emptyEditHistory(&t.editor->undo);
  for (i32 i = 0; i < 2; ++i) {
    DrawPoint from = t.markerOf(i);
    t.holdAndDrag(from, DrawPoint{from.x + 120, from.y});
    f64 above = t.editor->waypoints[i].altitude - (t.terrainAt(t.editor->waypoints[i].point) - 100);
    // Each waypoint keeps the clearance it had before the drag: the second stays at 50 and isn't
    // pulled to the 40 m setting.
    EXPECT_NEAR(i == 0 ? 40 : 50, above, 1e-3) << i;
  }
  EXPECT_GT(t.terrainAt(t.editor->waypoints[0].point), 130) << "moved east, up the ramp";
  i32 records = 0;
  for (EditRecord* r = getOldestEditRecord(&t.editor->undo); r; r = getNextEditRecord(&t.editor->undo, r)) ++records;
  EXPECT_EQ(2, records) << "one Move per drag";
  t.b.screenshot("WaypointEditor_dragged.png");
}

TEST(WaypointEditor, InsertionBecomesADragAndUndoesInOrder) {
  EditorBench t;
  insertWaypoint(t.editor.get(), 0, at(10.005, 45.01), 30, 0);
  insertWaypoint(t.editor.get(), 1, at(10.025, 45.01), 50, 1);
  emptyEditHistory(&t.editor->undo);
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  DrawPoint a = t.screenOf(t.editor->waypoints[0].point), b = t.screenOf(t.editor->waypoints[1].point);
  DrawPoint middle = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  // One press does both steps: the hold inserts a waypoint at the leg's middle, and the movement
  // then drags it.
  t.holdAndDrag(middle, DrawPoint{middle.x, middle.y + 100});
  ASSERT_EQ(3, t.editor->waypointCount);
  const Waypoint& inserted = t.editor->waypoints[1];
  // The id follows the order of creation, not the position: the new waypoint sits at index 1 but
  // takes the next free id.
  EXPECT_EQ(3u, inserted.id);
  EXPECT_EQ(1u, inserted.ignitePreviousSegment) << "the flag of the leg's end";
  EXPECT_NEAR(middle.y + 100, t.screenOf(inserted.point).y, 2);
  t.b.screenshot("WaypointEditor_inserted.png");
  // The press left two records, Move on top of Add. The first undo puts the waypoint back on the
  // leg and the second removes it.
  EXPECT_EQ(std::string("Move"), getUndoLabel(t.editor.get()));
  undoEdit(t.editor.get());
  EXPECT_NEAR(middle.y, t.screenOf(t.editor->waypoints[1].point).y, 1);
  EXPECT_EQ(40, t.editor->waypoints[1].altitude) << "the mean of the leg's ends";
  EXPECT_EQ(std::string("Add"), getUndoLabel(t.editor.get()));
  undoEdit(t.editor.get());
  EXPECT_EQ(2, t.editor->waypointCount);
}

TEST(WaypointEditor, LegTapsToggleIgnitionWithoutHistory) {
  EditorBench t;
  insertWaypoint(t.editor.get(), 0, at(10.005, 45.01), 30, 0);
  insertWaypoint(t.editor.get(), 1, at(10.005, 45.025), 30, 0);
  emptyEditHistory(&t.editor->undo);
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  DrawPoint a = t.screenOf(t.editor->waypoints[0].point), b = t.screenOf(t.editor->waypoints[1].point);
  // A quarter of the way along keeps the tap off the middle, where a press inserts. The leg runs
  // straight north, so both ends share the same x.
  DrawPoint quarter = {a.x, a.y + (b.y - a.y) / 4};
  ASSERT_TRUE(t.b.tapFor(quarter.x, quarter.y, [&] { return t.editor->waypoints[1].ignitePreviousSegment == 1; }));
  ASSERT_TRUE(t.b.tapFor(quarter.x, quarter.y, [&] { return t.editor->waypoints[1].ignitePreviousSegment == 0; }));
  EXPECT_TRUE(isEditHistoryEmpty(&t.editor->undo));
  // With editing off nothing answers.
  waypointScreen.editing = 0;
  // A plain tap, since no change is expected that could be waited for. A toggle would turn the
  // flag from 0 to 1.
  t.b.tap(quarter.x, quarter.y);
  t.b.frames(2);
  EXPECT_EQ(0u, t.editor->waypoints[1].ignitePreviousSegment);
}

TEST(WaypointEditor, NoInsertionAt999) {
  EditorBench t;
  for (i32 i = 0; i < WaypointCapacity; ++i) {
    // Zigzags between two longitudes while climbing to about latitude 45.021, so all waypoints
    // stay inside the visible box.
    insertWaypoint(t.editor.get(), i, at(10.005 + 0.02 * (i % 2), 45.001 + 0.00002 * i), 30, 0);
  }
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  DrawPoint a = t.screenOf(t.editor->waypoints[500].point), b = t.screenOf(t.editor->waypoints[501].point);
  // The same gesture as in the insertion test; with the mission full it must leave the count
  // alone.
  t.holdAndDrag(DrawPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}, DrawPoint{(a.x + b.x) / 2, (a.y + b.y) / 2 + 50});
  EXPECT_EQ(WaypointCapacity, t.editor->waypointCount);
  t.b.screenshot("WaypointEditor_999.png");
}

TEST(WaypointEditor, DeleteBalloonAndWhatEditingOffAndUploadsLeaveOut) {
  EditorBench t;
  insertWaypoint(t.editor.get(), 0, at(10.005, 45.01), 30, 0);
  insertWaypoint(t.editor.get(), 1, at(10.025, 45.01), 50, 0);
  insertWaypoint(t.editor.get(), 2, at(10.025, 45.025), 50, 0);
  emptyEditHistory(&t.editor->undo);
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  ASSERT_TRUE(t.b.tapFor(t.markerOf(1).x, t.markerOf(1).y, [&] { return t.editor->selectedId == 2; }));
  t.b.frames(2);
  EXPECT_TRUE(t.b.drew("Delete")) << t.b.glyphText;
  t.b.screenshot("WaypointEditor_delete_balloon.png");
  // The balloon stands on the selected marker's top.
  f32 m = 1.5f * 1.8f * TextSize;
  DrawPoint top = t.screenOf(t.editor->waypoints[1].point);
  // The tap lands 54 + 54 / 1.8 = 84 above the point, which is 30 above the marker's top and on
  // the balloon.
  ASSERT_TRUE(t.b.tapFor(top.x, top.y + m + m / 1.8f, [&] { return t.editor->waypointCount == 2; }));
  EXPECT_EQ((std::vector<u32>{1, 3}), waypointIds(t.editor.get()));
  EXPECT_EQ(2u, t.editor->selectedId) << "the selection stays, naming none";
  EXPECT_EQ(std::string("Delete"), getUndoLabel(t.editor.get()));

  // Editing off: no balloon, and a press on a leg's middle inserts nothing.
  t.editor->selectedId = 1;
  waypointScreen.editing = 0;
  t.b.frames(2);
  EXPECT_FALSE(t.b.drew("Delete")) << t.b.glyphText;
  DrawPoint a = t.screenOf(t.editor->waypoints[0].point), b = t.screenOf(t.editor->waypoints[1].point);
  DrawPoint middle = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  t.holdAndDrag(middle, DrawPoint{middle.x, middle.y + 60});
  EXPECT_EQ(2, t.editor->waypointCount);
  // Uploaded legs have no handle: the same press pans the map instead.
  waypointScreen.editing = 1;
  t.editor->waypoints[0].uploadState = 1;
  t.editor->waypoints[1].uploadState = 1;
  t.b.frames(2);
  EXPECT_FALSE(t.b.drew("Delete")) << "the selected waypoint is uploaded";
  t.b.screenshot("WaypointEditor_uploaded.png");
  // Taken again because the press made with editing off may have panned the map.
  a = t.screenOf(t.editor->waypoints[0].point), b = t.screenOf(t.editor->waypoints[1].point);
  middle = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  t.holdAndDrag(middle, DrawPoint{middle.x, middle.y + 60});
  EXPECT_EQ(2, t.editor->waypointCount);
}

}  // namespace
