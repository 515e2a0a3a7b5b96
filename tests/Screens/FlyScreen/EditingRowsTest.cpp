// The Fly Screen's geofence, waypoints and transect region rows on the
// running program: their cells at both window sizes, their edits through
// the documents' undo rings, and a mission planned by taps on the map over
// gdal_translate DEMs that starts on the node-mavlink fake PX4 only once the
// terrain check passes.
#include <gtest/gtest.h>

#include "Mission/AurexGeofence.h"
#include "Mission/TransectRegion.h"
#include "Screens/FlyScreen/MissionRowsBench.h"

using namespace mission_rows;

namespace {

// Rectangles here have top above bottom. The comparisons are strict, so boxes that merely share an
// edge do not overlap: spans 0 to 10 and 10 to 20 fail on 10 < 10.
bool overlap(const DrawRect& a, const DrawRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// A cell that was not found gives an empty string. The text is taken by its length, so it need not
// end in a zero byte.
std::string label(const MissionRowCell* c) { return c ? std::string((const char*)c->label.text, c->label.length) : ""; }

MapPoint pointAt(f64 longitude, f64 latitude) { return MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)}; }

// Appends waypoints eastwards along 45 N, then marks the first ones of the whole list as uploaded,
// not the first of those just added. Callers therefore empty the list first and keep `uploaded`
// within `count`.
void addWaypoints(WaypointMissionEditor* e, i32 count, i32 uploaded) {
  for (i32 i = 0; i < count; ++i) insertWaypoint(e, e->waypointCount, pointAt(10.0 + 0.001 * i, 45.0), 20, 0);
  for (i32 i = 0; i < uploaded; ++i) e->waypoints[i].uploadState = 1;
}

}  // namespace

// Asks for each panel's layout at both sizes and compares it with the window's sides. Two buttons
// that overlap would make a press ambiguous, so that check covers pairs of pressable cells and
// skips plain titles and gaps.
TEST(EditingRows, CellsAtBothSizesNeverOverlapAndLookRight) {
  const u32 panels[] = {FlyPanelGeofenceRow,  FlyPanelWaypointsRow,  FlyPanelWaypointsSideView,
                        FlyPanelWaypointsSettings, FlyPanelTransectRow, FlyPanelTransectSettings};
  // One program, made at the larger size and resized down.
  MissionBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{1280, 720}}) {
    ASSERT_TRUE(b.resizeWindow(size.first, size.second));
    for (u32 panel : panels) {
      MissionRowLayout l = rowOf(b, panel);
      ASSERT_TRUE(l.shown);
      for (u32 i = 0; i < l.cellCount; ++i) {
        const MissionRowCell& a = l.cells[i];
        EXPECT_GE(a.cell.left, b.ri->windowRect.left) << panel;
        EXPECT_LE(a.cell.right, b.ri->windowRect.right) << panel;
        // Starting at i + 1 compares each pair once and never a cell with itself.
        for (u32 j = i + 1; j < l.cellCount; ++j) {
          if (!a.pressable || !l.cells[j].pressable) continue;
          EXPECT_FALSE(overlap(a.box, l.cells[j].box)) << size.first << " panel " << panel << " cells " << i << ", " << j;
        }
      }
      b.fly()->openPanel = panel;
      // The panel was only just switched, so it needs frames of its own before the picture shows
      // it.
      b.frames(3);
      std::string name = "FlyScreenMissionRow" + std::to_string(panel) + "_" + std::to_string(size.second) + ".png";
      b.screenshot(name.c_str());
    }
  }
}

// Each row with every button able to act and named undo and redo edits
// ("Undo Add", "Redo Generate"), at the three window sizes: a label stays
// inside its button's outline and covers nothing.
TEST(EditingRows, EveryLabelStaysInsideItsButton) {
  // Fills the three documents and undoes one edit in each, then looks up each outlined label among
  // the texts really drawn and holds its bounds against the button's box.
  MissionBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  Application* app = b.app;
  for (i32 i = 0; i < 3; ++i) {
    // The three points zigzag: 10.00 E 45.00 N, 10.02 E 45.02 N, 10.04 E 45.00 N. They do not lie
    // on one line, so the region made from them has an area to fill with transects.
    MapPoint p = pointAt(10.0 + 0.02 * i, 45.0 + 0.02 * (i % 2));
    addTappedGeofenceVertex(&app->geofence, p);
    addTappedTransectVertex(&app->transectRegion, p);
    insertWaypoint(&app->missionEditor, app->missionEditor.waypointCount, p, 20, 0);
  }
  // Generating needs the region's vertices, so it follows the loop. It is also the mission's last
  // edit, so the undo below takes back the generation and leaves its name for the redo button.
  generateTransectWaypoints(&app->missionEditor, &app->transectRegion, &app->elevationMaps, &app->drone.vehicle,
                            &app->preferences);
  undoEdit(&app->geofence);
  undoEdit(&app->transectRegion);
  undoEdit(&app->missionEditor);
  // The map away from the points, whose numbers would print over each other.
  setViewCenterAndScale(&app->flyScreenMapView, DrawPoint64{longitudeToMapX(-100, 0), latitudeToMapY(0)}, 1e6);
  const u32 panels[] = {FlyPanelGeofenceRow, FlyPanelWaypointsRow, FlyPanelWaypointsSideView, FlyPanelTransectRow,
                        FlyPanelTransectSettings};
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{800, 500}}) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(b.resizeWindow(w, h));
    for (u32 panel : panels) {
      b.fly()->openPanel = panel;
      b.frames(3);
      // The layout is read after the resize and the frames, so its boxes belong to the same window
      // as the logged texts.
      MissionRowLayout l = rowOf(b, panel);
      for (u32 i = 0; i < l.cellCount; ++i) {
        const MissionRowCell& c = l.cells[i];
        if (!c.outlined || c.label.length == 0) continue;
        std::string text = label(&c);
        bool drawn = false;
        // The log is searched by text alone, so a second drawing of the same words elsewhere on
        // the screen is held to this button's box too.
        for (u32 k = 0; k < b.drawnLog->count; ++k) {
          const DrawnBox& box = b.drawnLog->boxes[k];
          if (box.kind != DrawnBoxText || b.drawnText(box) != text) continue;
          drawn = true;
          // A label cut short could pass the four bounds checks below while being unreadable, so
          // cutting is refused separately.
          EXPECT_FALSE(box.shortened) << size << " panel " << panel << " \"" << text << "\"";
          EXPECT_GE(box.bounds.left, c.box.left) << size << " panel " << panel << " \"" << text << "\"";
          EXPECT_LE(box.bounds.right, c.box.right) << size << " panel " << panel << " \"" << text << "\"";
          EXPECT_GE(box.bounds.bottom, c.box.bottom) << size << " panel " << panel << " \"" << text << "\"";
          EXPECT_LE(box.bounds.top, c.box.top) << size << " panel " << panel << " \"" << text << "\"";
        }
        // Without this a label that was never drawn would pass, since the checks in the loop would
        // not have run.
        EXPECT_TRUE(drawn) << size << " panel " << panel << " \"" << text << "\"";
      }
      EXPECT_EQ(b.unreadableTexts(), "") << size << " panel " << panel;
      b.screenshot(("FlyScreenMissionRowLabels" + std::to_string(panel) + "_" + size + ".png").c_str());
    }
  }
}

// Sets the documents' sizes for each case and reads what the row offers, without tapping. The
// pairs of cases mark the thresholds: copying a region needs one vertex, while generating
// waypoints is refused with one and offered with two.
TEST(EditingRows, WhatEachCellOffersFollowsTheDocuments) {
  MissionBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  struct Case {
    u32 panel;
    i32 regionVertices, geofenceVertices, waypoints;
    u32 action;
    bool outlined, pressable;
  };
  const Case cases[] = {
      {FlyPanelGeofenceRow, 0, 0, 0, MissionRowCopyRegion, false, false},
      {FlyPanelGeofenceRow, 1, 0, 0, MissionRowCopyRegion, true, true},
      {FlyPanelGeofenceRow, 0, 0, 0, MissionRowClear, false, false},
      {FlyPanelGeofenceRow, 0, 2, 0, MissionRowClear, true, true},
      // Undo and redo keep their buttons without a name.
      {FlyPanelGeofenceRow, 0, 0, 0, MissionRowUndo, false, true},
      {FlyPanelGeofenceRow, 0, 0, 0, MissionRowRedo, false, true},
      {FlyPanelWaypointsRow, 0, 0, 0, MissionRowClear, false, false},
      {FlyPanelWaypointsRow, 0, 0, 1, MissionRowClear, true, true},
      {FlyPanelWaypointsRow, 0, 0, 0, MissionRowStopMission, true, true},
      {FlyPanelWaypointsSettings, 0, 0, 0, MissionRowStopMission, true, true},
      // No autopilot heard: the start is drawn unavailable.
      {FlyPanelWaypointsSideView, 0, 0, 2, MissionRowStartMission, false, false},
      {FlyPanelTransectRow, 1, 0, 0, MissionRowGenerate, false, false},
      {FlyPanelTransectRow, 2, 0, 0, MissionRowGenerate, true, true},
      {FlyPanelTransectSettings, 2, 0, 0, MissionRowGenerate, true, true},
      {FlyPanelTransectRow, 0, 0, 0, MissionRowClear, false, false},
  };
  Application* app = b.app;
  for (const Case& c : cases) {
    // The counts are written directly instead of through the edit functions, so the geofence's
    // rings stay empty and its undo and redo cells have no edit to name.
    app->transectRegion.vertexCount = c.regionVertices;
    app->geofence.vertexCount = c.geofenceVertices;
    app->missionEditor.waypointCount = 0;
    addWaypoints(&app->missionEditor, c.waypoints, 0);
    MissionRowLayout l = rowOf(b, c.panel);
    const MissionRowCell* cell = cellOf(l, c.action);
    // A cell that cannot act must still be in the row; only its outline and its answer to presses
    // change.
    ASSERT_TRUE(cell) << c.panel << " action " << c.action;
    EXPECT_EQ(cell->outlined != 0, c.outlined) << c.panel << " action " << c.action;
    EXPECT_EQ(cell->pressable != 0, c.pressable) << c.panel << " action " << c.action;
  }
  app->transectRegion.vertexCount = 0;
  app->geofence.vertexCount = 0;
  app->missionEditor.waypointCount = 0;

  // The row sets of the sub-states.
  struct Labels {
    u32 panel;
    std::vector<std::string> texts;
  };
  const Labels labels[] = {
      {FlyPanelWaypointsRow, {"Waypoints", "Side\nView", "Clear", "Undo", "Redo", "Stop\nMission", ""}},
      {FlyPanelWaypointsSideView, {"Waypoints", "Back", "Settings", "Undo", "Redo", "Stop\nMission", "Start\nMission"}},
      {FlyPanelWaypointsSettings, {"Waypoints", "Back", "Stop\nMission"}},
      {FlyPanelTransectRow, {"Transect Region", "Settings", "Clear", "Undo", "Redo", "Generate Waypoints", ""}},
      {FlyPanelTransectSettings, {"Transect Region", "Back", "Generate Waypoints", ""}},
      {FlyPanelGeofenceRow, {"Geofence", "Copy Transect Region", "Clear", "Undo", "Redo", ""}},
  };
  for (const Labels& l : labels) {
    MissionRowLayout row = rowOf(b, l.panel);
    // The count is asserted before the loop because the loop indexes the expected texts by the
    // row's own cell number. An empty expected text stands for a cell without a label.
    ASSERT_EQ(row.cellCount, l.texts.size()) << l.panel;
    for (u32 i = 0; i < row.cellCount; ++i) EXPECT_EQ(label(&row.cells[i]), l.texts[i]) << l.panel;
  }
}

TEST(EditingRows, ClearUndoRedoAndCopyRunThroughTheDocumentsRings) {
  MissionBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  Application* app = b.app;
  WaypointMissionEditor* e = &app->missionEditor;

  // Five waypoints, the first three uploaded: "Clear" takes the last two;
  // with all five uploaded it takes none.
  struct ClearCase {
    i32 uploaded, left;
  };
  // The third case has nothing uploaded, so "Clear" takes all five. The clearable counts in the
  // three cases are 2, 0 and 5.
  for (ClearCase c : {ClearCase{3, 3}, ClearCase{5, 5}, ClearCase{0, 0}}) {
    e->waypointCount = 0;
    addWaypoints(e, 5, c.uploaded);
    EXPECT_EQ(countClearableWaypoints(e), 5 - c.uploaded);
    b.fly()->openPanel = FlyPanelWaypointsRow;
    b.frames(2);
    // With all five uploaded the condition holds before the tap has done anything, so this result
    // is not asserted. The check after two more frames is what shows that no waypoint went.
    tapCell(b, MissionRowClear, [&] { return e->waypointCount == c.left; });
    b.frames(2);
    EXPECT_EQ(e->waypointCount, c.left) << c.uploaded;
  }
  // The list is empty by now, but its slots are written all the same, so upload marks from the
  // cases above cannot reach the waypoints added next.
  for (i32 i = 0; i < 5; ++i) e->waypoints[i].uploadState = 0;

  // Taps on the map add waypoints: "Undo Add", then "Redo Add" after an
  // undo, and a new edit empties the redo ring.
  e->waypointCount = 0;
  // The clears above are edits as well. Emptying both rings makes the first tap on the map the one
  // edit that "Undo" can name.
  emptyEditHistory(&e->undo);
  emptyEditHistory(&e->redo);
  b.fly()->openPanel = FlyPanelWaypointsRow;
  // The view is set before any tap is aimed, because `onMap` gives a screen position that holds
  // for the current view.
  b.frameHome(2000);
  DrawPoint a = b.onMap(HomeLongitude - 0.004, HomeLatitude);
  ASSERT_TRUE(b.tapFor(a.x, a.y, [&] { return e->waypointCount == 1; }));
  b.frames(2);
  EXPECT_TRUE(b.drew("Undo Add")) << b.glyphText;
  ASSERT_TRUE(tapCell(b, MissionRowUndo, [&] { return e->waypointCount == 0; }));
  b.frames(2);
  EXPECT_TRUE(b.drew("Redo Add"));
  ASSERT_TRUE(tapCell(b, MissionRowRedo, [&] { return e->waypointCount == 1; }));
  // Puts the add back into the redo ring, so that the next tap has something to drop from it.
  ASSERT_TRUE(tapCell(b, MissionRowUndo, [&] { return e->waypointCount == 0; }));
  DrawPoint second = b.onMap(HomeLongitude + 0.004, HomeLatitude);
  ASSERT_TRUE(b.tapFor(second.x, second.y, [&] { return e->waypointCount == 1; }));
  b.frames(2);
  EXPECT_FALSE(b.drew("Redo Add"));
  EXPECT_TRUE(isEditHistoryEmpty(&e->redo));
  // Leaving the waypoints row deselects.
  e->selectedId = e->waypoints[0].id;
  b.fly()->openPanel = FlyPanelTransectRow;
  b.frames(2);
  EXPECT_EQ(e->selectedId, 0u);

  // "Copy Transect Region" with one region vertex replaces the geofence;
  // one "Undo" restores it; a new edit after the undo empties the redo ring.
  AurexGeofence* g = &app->geofence;
  TransectRegion* r = &app->transectRegion;
  b.fly()->openPanel = FlyPanelGeofenceRow;
  // Three vertices against the region's one make the two states tell apart by count: 1 after the
  // copy, 3 again after its undo.
  for (i32 i = 0; i < 3; ++i) addTappedGeofenceVertex(g, pointAt(10.01 + 0.001 * i, 45.01));
  r->vertexCount = 0;
  addTappedTransectVertex(r, pointAt(10.02, 45.02));
  b.frames(2);
  ASSERT_TRUE(tapCell(b, MissionRowCopyRegion, [&] { return g->vertexCount == 1; }));
  EXPECT_NEAR(g->vertices[0].x, r->vertices[0].x, 1e-15);
  b.frames(2);
  ASSERT_TRUE(b.drew("Undo Load")) << b.glyphText;
  ASSERT_TRUE(tapCell(b, MissionRowUndo, [&] { return g->vertexCount == 3; }));
  b.frames(2);
  EXPECT_TRUE(b.drew("Redo Load"));
  // This clear doubles as the new edit after the undo: the redo ring still held the load, and
  // recording the clear must drop it.
  ASSERT_TRUE(tapCell(b, MissionRowClear, [&] { return g->vertexCount == 0; }));
  b.frames(2);
  EXPECT_FALSE(b.drew("Redo Load"));

  // The transect region's "Clear" and "Generate Waypoints".
  app->preferences.transectSpacingMeters = 20;
  addTappedTransectVertex(r, pointAt(10.024, 45.02));
  addTappedTransectVertex(r, pointAt(10.024, 45.023));
  b.fly()->openPanel = FlyPanelTransectRow;
  // The list is emptied first, so a count above zero can come only from the generation.
  e->waypointCount = 0;
  b.frames(2);
  // Generating comes before the clear, which takes away the vertices it needs.
  ASSERT_TRUE(tapCell(b, MissionRowGenerate, [&] { return e->waypointCount > 0; }));
  ASSERT_TRUE(tapCell(b, MissionRowClear, [&] { return r->vertexCount == 0; }));
  ASSERT_TRUE(tapCell(b, MissionRowSettings, [&] { return b.fly()->openPanel == FlyPanelTransectSettings; }));
}

// The whole road of one mission over the flat DEM and over the ridge.
TEST(EditingRows, MissionTappedOverADemStartsOnTheFakePx4OnlyOnceTheCheckPasses) {
  for (std::string kind : {"flat", "ridge"}) {
    MissionBench b;
    ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
    Application* app = b.app;
    Preferences* p = &app->preferences;
    // The altitudes are set before the taps, because a waypoint gets its altitude when it is
    // placed. At 15 m with a warning limit of 5 m the flat ground passes, and the ridge is what
    // brings the flight too low.
    p->waypointSnapAltitudeMode = 0;
    p->waypointSnapAltitudeAboveGroundLevelM = 15;
    p->lowAltitudeWarningM = 5;
    p->verticalFlightPathToFirstWaypoint = 1;  // "Straight"
    p->waypointMissionCruiseSpeedMS = 8;
    std::string log;
    ASSERT_TRUE(b.loadDem(kind, &log)) << log << cString(app->elevationMaps.statusText);
    ASSERT_TRUE(b.connect({})) << kind;
    // Waits until the program has framed the screen itself. Framing that came after `frameHome`
    // would move the map under the taps aimed below.
    ASSERT_TRUE(b.waitFor([&] { return app->frame.flyScreenFramed == 1; }));
    b.fly()->openPanel = FlyPanelWaypointsRow;
    b.frameHome(6000);

    // Three waypoints east of home; the last two legs cross 10.05 E.
    const f64 longitudes[3] = {10.035, 10.045, 10.06};
    WaypointMissionEditor* e = &app->missionEditor;
    for (i32 i = 0; i < 3; ++i) {
      DrawPoint at = b.onMap(longitudes[i], HomeLatitude);
      ASSERT_TRUE(b.tapFor(at.x, at.y, [&] { return e->waypointCount == i + 1; })) << kind << " waypoint " << i;
    }
    // Where the taps landed, within a few pixels of the aim.
    LngLat tapped[3];
    // The 6000 is the width given to `frameHome` above. On a map 1280 pixels wide a pixel is about
    // 4.7 m, so the tolerance of three pixels is about 14 m, turned into degrees separately for
    // longitude and latitude.
    f64 metresPerPixel = 6000.0 / (app->flyScreenMapView.screenRect.right - app->flyScreenMapView.screenRect.left);
    for (i32 i = 0; i < 3; ++i) {
      EXPECT_NEAR(e->waypoints[i].altitude, 15, 0.01) << kind;
      // Kept for the comparison with the uploaded mission, since the waypoints leave the list as
      // they are reached.
      tapped[i] = mapPointToLngLat(e->waypoints[i].point);
      EXPECT_NEAR(tapped[i].longitude, longitudes[i], 3 * metresPerPixel / getMetersPerDegreeLongitude(HomeLatitude));
      EXPECT_NEAR(tapped[i].latitude, HomeLatitude, 3 * metresPerPixel / getMetersPerDegreeLatitude(HomeLatitude));
    }
    ASSERT_TRUE(tapCell(b, MissionRowSideView, [&] { return b.fly()->openPanel == FlyPanelWaypointsSideView; }));
    b.frames(2);
    ASSERT_TRUE(b.where("Start\nMission").x >= 0);
    // The start cell is not pressable until the autopilot has been heard, so the tap must wait for
    // this and for a row drawn afterwards.
    ASSERT_TRUE(b.waitFor([&] { return isAutopilotPresent(&app->drone, getMicrosecondsSinceStart()); }));
    b.frames(2);
    // Taken before the tap, so that packets sent earlier are not mistaken for an answer to it.
    size_t countsBefore = b.fake.packets("MISSION_COUNT").size();
    const MissionProcedureState* mission = &app->drone.px4.mission;
    // The drone link takes the request in the frames after the tap.
    auto started = [&] {
      b.frames(3);
      // Any of three signs will do, because the request may already have moved on by the time it
      // is looked at: a pending request, a mission procedure under way, or a count packet that
      // reached the fake.
      return mission->startRequestTime != 0 || mission->missionState != MissionIdle ||
             b.fake.packets("MISSION_COUNT").size() > countsBefore;
    };
    // The same tap has two right outcomes: over flat ground the start goes out, over the ridge the
    // check stops it with a low altitude status.
    ASSERT_TRUE(tapCell(b, MissionRowStartMission, [&] {
      return kind == "flat" ? started() : e->safetyStatus == SafetyLowAltitude;
    })) << kind << " safety " << e->safetyStatus;

    if (kind == "ridge") {
      // Nothing sent; the side view centred on the warning.
      b.frames(10);
      EXPECT_EQ(b.fake.packets("MISSION_COUNT").size(), countsBefore);
      EXPECT_EQ(b.fly()->openPanel, (u32)FlyPanelWaypointsSideView);
      const PanZoomView* side = &b.fly()->sideView;
      // The warning's distance is counted without the approach to the first waypoint, while the
      // side view's horizontal axis includes it, hence the sum.
      EXPECT_NEAR(side->centre.x, e->warningDistance + e->approachDistance, 1e-6);
      EXPECT_NEAR(side->centre.y, e->warningAltitude, 1e-6);
      b.screenshot("FlyScreenMissionRidgeWarning.png");
      // The pilot acknowledges the warning in the side view; then the start goes.
      ASSERT_TRUE(b.tapText("Click here to acknowledge", [&] { return e->acknowledgementTime != 0; }))
          << b.glyphText;
      b.frames(2);
      // `started` still compares with the count from before the first tap, which is valid because
      // that tap sent nothing.
      ASSERT_TRUE(tapCell(b, MissionRowStartMission, started));
    }

    // The fake holds the mission: the waypoints at their places, 15 m above
    // the home's ground as the DEM gives it (100 m everywhere off the ridge).
    std::vector<Json> waypoints;
    ASSERT_TRUE(b.waitFor([&] {
      Json state = b.fake.state();
      // Each poll starts afresh. Otherwise items seen in an upload still in progress would be
      // counted again in the next poll.
      waypoints.clear();
      for (const Json& item : state["mission"].items) {
        // Command 16 is MAVLink's plain waypoint; other mission items, such as a takeoff, are left
        // out.
        if (item["command"].integer() == 16) waypoints.push_back(item);
      }
      return waypoints.size() >= 3;
    })) << kind;
    for (i32 i = 0; i < 3; ++i) {
      // MAVLink sends positions as whole numbers of 1e-7 degrees, latitude in x and longitude in
      // y, so 45.5 degrees is 455000000. The tolerance of 1 allows for rounding, about a
      // centimetre on the ground.
      EXPECT_NEAR((f64)waypoints[i]["x"].integer(), tapped[i].latitude * 1e7, 1) << kind << i;
      EXPECT_NEAR((f64)waypoints[i]["y"].integer(), tapped[i].longitude * 1e7, 1) << kind << i;
      EXPECT_NEAR(waypoints[i]["z"].number, 15, 0.01) << kind << i;
    }
    // The start: AUTO MISSION; the reached waypoints leave the list.
    ASSERT_TRUE(b.waitFor([&] {
      // Command 176 sets the flight mode. In PX4's numbering, main mode 4 is AUTO and its sub mode
      // 4 is MISSION.
      for (const Json& c : b.fake.commands(176)) {
        if (param(c, "param2") == 4 && param(c, "param3") == 4) return true;
      }
      return false;
    })) << kind;
    ASSERT_TRUE(b.waitFor([&] { return e->waypointCount == 0; })) << kind << " " << e->waypointCount;

    // "Stop\nMission" always acts.
    b.fly()->openPanel = FlyPanelWaypointsRow;
    b.frames(2);
    // The condition is true at once, so this shows that the button is there and takes a tap, not
    // what the autopilot does with it.
    ASSERT_TRUE(tapCell(b, MissionRowStopMission, [&] { return true; }));
  }
}

// Connects first and then silences the fake, so the autopilot is one that was heard and lost. The
// start button must refuse, and taps on its place must leave no trace in the program or on the
// link.
TEST(EditingRows, StartMissionDoesNothingWhileTheAutopilotIsSilent) {
  MissionBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  Application* app = b.app;
  std::string log;
  ASSERT_TRUE(b.loadDem("flat", &log)) << log;
  ASSERT_TRUE(b.connect({}));
  WaypointMissionEditor* e = &app->missionEditor;
  addWaypoints(e, 2, 0);
  // `addWaypoints` uses fixed places, so the points are moved to 0.002 and 0.004 degrees east of
  // home.
  for (i32 i = 0; i < 2; ++i) e->waypoints[i].point = pointAt(HomeLongitude + 0.002 * (i + 1), HomeLatitude);
  b.fly()->openPanel = FlyPanelWaypointsSideView;
  ASSERT_TRUE(b.waitFor([&] { return isAutopilotPresent(&app->drone, getMicrosecondsSinceStart()); }));
  b.fake.node.command("{\"op\":\"silence\",\"on\":true}");
  ASSERT_TRUE(b.waitFor([&] { return !isAutopilotPresent(&app->drone, getMicrosecondsSinceStart()); }));
  b.frames(2);
  MissionRowLayout side = rowOf(b, FlyPanelWaypointsSideView);
  const MissionRowCell* start = cellOf(side, MissionRowStartMission);
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->pressable);
  // The button's box is tapped although the cell says it cannot be pressed, because the refusal
  // itself is under test.
  DrawPoint p = rectCenter(start->box);
  size_t counts = b.fake.packets("MISSION_COUNT").size();
  u32 requests = 0;
  for (i32 i = 0; i < 3; ++i) {
    b.tap(p.x, p.y);
    // The request is read after each tap and summed, since a flag taken up by the link a few
    // frames later would be missed by a single look at the end.
    requests += app->drone.vehicle.startMissionRequest;
  }
  b.frames(3);
  EXPECT_EQ(requests, 0u);
  EXPECT_EQ(app->drone.px4.mission.startRequestTime, 0);
  EXPECT_EQ(b.fake.packets("MISSION_COUNT").size(), counts);
}
