// The waypoint mission's records and the operations not tied to a screen:
// mission items, the reference elevation, the safety-check reset, reached
// waypoints and the snap-altitude moves.
#include "MissionTerrain.h"
#include "MissionTestSupport.h"

namespace {

TEST(WaypointMission, MissionItemsAreInTheVehiclesFrame) {
  VehicleState v = {};
  struct Case {
    MapPoint point;
    f64 latitudeOffset, longitudeOffset;
    f64 longitude, latitude;
  } cases[] = {
      {{0.75, 0}, 0, 0, -90, 0},
      {{0.25, latitudeToMapY(45)}, 0.5, 0.25, 89.75, 44.5},
      {{-0.5, 0}, 0, 0, 180, 0},     // exactly -180 becomes 180
      {{0.4, 0}, 0, -40, 180, 0},    // 144 + 40 = 184 wraps to -176
  };
  cases[3].longitude = -176;
  for (const Case& c : cases) {
    v.latitudeOffset = c.latitudeOffset;
    v.longitudeOffset = c.longitudeOffset;
    MissionItem item;
    makeWaypointMissionItem(&item, 2.5f, NAN, c.point, 30.25, &v);
    EXPECT_NEAR(c.longitude, item.longitude, 1e-9);
    EXPECT_NEAR(c.latitude, item.latitude, 1e-9);
    EXPECT_EQ(0.0f, item.param1);
    EXPECT_EQ(2.5f, item.param2);
    EXPECT_TRUE(std::isnan(item.param4));
    EXPECT_EQ(30.25f, item.altitude);
    EXPECT_EQ(16, item.command);
    EXPECT_EQ(3, item.frame);
    EXPECT_EQ(0, item.spare);
  }
}

TEST(WaypointMission, ReferenceSourcesAndRebasing) {
  mission_terrain::Terrain ramp;
  mission_terrain::loadTerrain(&ramp, "ramp");
  Zeroed<WaypointMissionEditor> e;
  VehicleState v = {};
  updateMissionReferenceElevation(e.get(), &v, ramp.loader());
  EXPECT_EQ(ReferenceSourceNone, e->referenceSource);
  EXPECT_EQ(0, e->referencePosition.longitude);
  EXPECT_EQ(UnknownElevation, e->referenceElevation) << "(0, 0) lies outside the terrain";

  // The first waypoint at texel 20 (120 m): nothing shifts when the stored
  // elevation was unknown.
  addWaypointsAlong(e.get(), 2, 10.002, 45.01, 0.001, 50);
  updateMissionReferenceElevation(e.get(), &v, ramp.loader());
  EXPECT_EQ(ReferenceSourceFirstWaypoint, e->referenceSource);
  EXPECT_NEAR(120, e->referenceElevation, 1e-3);
  EXPECT_EQ(50, e->waypoints[1].altitude);
  EXPECT_NEAR(getMetersPerDegreeLongitude(45.01), e->metersPerDegreeLongitude, 1e-9);

  // The drone at texel 40 (140 m): altitudes drop by 20 m.
  v.positionTime = 1;
  v.position = LngLat{10.004, 45.02};
  updateMissionReferenceElevation(e.get(), &v, ramp.loader());
  EXPECT_EQ(ReferenceSourceDrone, e->referenceSource);
  EXPECT_NEAR(30, e->waypoints[0].altitude, 1e-3);
  EXPECT_NEAR(30, e->waypoints[1].altitude, 1e-3);

  // Home wins; with the home off the terrain nothing shifts, and nothing when
  // it comes back either.
  v.homeTime = 1;
  v.homeLongitude = 200000000;  // 20 E
  v.homeLatitude = 450000000;
  updateMissionReferenceElevation(e.get(), &v, ramp.loader());
  EXPECT_EQ(ReferenceSourceHome, e->referenceSource);
  EXPECT_EQ(UnknownElevation, e->referenceElevation);
  v.homeLongitude = 100060000;  // 10.006 E, 160 m
  updateMissionReferenceElevation(e.get(), &v, ramp.loader());
  EXPECT_NEAR(160, e->referenceElevation, 1e-3);
  EXPECT_NEAR(30, e->waypoints[0].altitude, 1e-3);
}

TEST(WaypointMission, ResetPullsTheCheckBackToTheEditedLeg) {
  Zeroed<WaypointMissionEditor> empty;
  empty->checkedToDistance = 5;
  resetSafetyCheckFrom(empty.get(), 0);
  EXPECT_EQ(NoCheckedDistance, empty->checkedToDistance);

  Zeroed<WaypointMissionEditor> e;
  setReference(e.get(), 0, 0);
  // Legs of 1000 m each along the equator.
  f64 step = 1000 / e->metersPerDegreeLongitude;
  addWaypointsAlong(e.get(), 4, 0, 0, step);
  struct Case {
    i32 index;
    f64 checkedBefore, warningBefore;
    f64 checkedAfter;
    u32 statusAfter;
  } cases[] = {
      {2, 2500, 0, 1000, SafetyNoWarning},          // pulled back to waypoint 1
      {3, 1500, 0, 1500, SafetyAllAcknowledged},    // before the change: stays
      {3, 1500, 2500, 1500, SafetyNoWarning},       // a warning beyond it is dropped
      {4, 2500, 0, 2500, SafetyAllAcknowledged},    // index at the count: nothing
  };
  for (const Case& c : cases) {
    e->checkedToDistance = c.checkedBefore;
    e->warningDistance = c.warningBefore;
    e->safetyStatus = SafetyAllAcknowledged;
    resetSafetyCheckFrom(e.get(), c.index);
    EXPECT_NEAR(c.checkedAfter, e->checkedToDistance, 1e-6) << c.index;
    EXPECT_EQ(c.statusAfter, e->safetyStatus) << c.index;
  }
}

TEST(WaypointMission, ReachedWaypointsLeaveWithTheirHistory) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 6, 10, 45, 0.001);
  // Older history: a move of waypoint 2, then a move of waypoint 5.
  WaypointMove move5 = {e->waypoints[4].point.x, e->waypoints[4].point.y, 70, 5, 0};
  WaypointMove move2 = {e->waypoints[1].point.x, e->waypoints[1].point.y, 60, 2, 0};
  EditResult r;
  moveWaypoint(&r, e.get(), &move2, sizeof move2, &e->undo);
  moveWaypoint(&r, e.get(), &move5, sizeof move5, &e->undo);
  for (i32 i = 0; i < 4; ++i) {
    e->waypoints[i].uploadState = 1;
    e->waypoints[i].uploadSequence = 10 + i;
  }
  removeReachedWaypoints(e.get(), 99);
  EXPECT_EQ(6, e->waypointCount) << "a sequence no uploaded waypoint has";
  removeReachedWaypoints(e.get(), 12);
  EXPECT_EQ((std::vector<u32>{4, 5, 6}), waypointIds(e.get()));
  EXPECT_EQ(6u, e->lastId);
  // The newest record naming a reached id (the move of waypoint 2) is now the
  // oldest; undoing it later is refused and nothing else is replaced.
  i32 records = 0;
  for (EditRecord* rec = getOldestEditRecord(&e->undo); rec; rec = getNextEditRecord(&e->undo, rec)) ++records;
  EXPECT_EQ(2, records);  // the move of 2 and the one of 5 after it
  undoEdit(e.get());      // the move of 5
  EXPECT_EQ(50, e->waypoints[1].altitude);
  undoEdit(e.get());  // the move of 2: refused
  EXPECT_EQ(3, e->waypointCount);

  Zeroed<WaypointMissionEditor> notUploaded;
  addWaypointsAlong(notUploaded.get(), 3, 10, 45, 0.001);
  notUploaded->waypoints[1].uploadState = 1;
  notUploaded->waypoints[1].uploadSequence = 1;
  removeReachedWaypoints(notUploaded.get(), 1);
  EXPECT_EQ(3, notUploaded->waypointCount) << "the first waypoint is not uploaded";
}

TEST(WaypointMission, SnapAltitudeMovesTheWaypointsOnTheOldLine) {
  mission_terrain::Terrain flat;
  mission_terrain::loadTerrain(&flat, "flat");
  Zeroed<WaypointMissionEditor> e;
  Preferences p = testPreferences();
  p.waypointSnapAltitudeMode = 0;
  p.waypointSnapAltitudeAboveGroundLevelM = 50;
  setReference(e.get(), 45, 100);
  f64 altitudes[] = {50, 55, 60, 49.998, 49.9995, 61, 50};
  for (f64 a : altitudes) insertWaypoint(e.get(), e->waypointCount, at(10.01, 45.01), a, 0);
  e->waypoints[6].uploadState = 0;
  e->waypoints[0].uploadState = 1;  // uploaded: never moves
  e->checkedToDistance = 1e6;
  setSnapAltitudeAboveGround(60, e.get(), flat.loader(), &p);
  f64 expected[] = {50, 60, 60, 49.998, 60, 61, 60};
  for (i32 i = 0; i < 7; ++i) EXPECT_NEAR(expected[i], e->waypoints[i].altitude, 1e-9) << i;
  EXPECT_EQ(60, p.waypointSnapAltitudeAboveGroundLevelM);
  EXPECT_LT(e->checkedToDistance, 1e6) << "the check runs again from the first moved waypoint";

  // Above takeoff in mode 2: the ground line (flat terrain at the reference,
  // 60 m) keeps waypoints from following a lower takeoff line.
  p.waypointSnapAltitudeMode = 2;
  p.waypointSnapAltitudeAboveTakeoffLocationM = 80;
  e->waypoints[1].altitude = 80;
  e->waypoints[2].altitude = 70;
  setSnapAltitudeAboveTakeoff(40, e.get(), flat.loader(), &p);
  EXPECT_NEAR(60, e->waypoints[1].altitude, 1e-9);
  EXPECT_NEAR(60, e->waypoints[2].altitude, 1e-9);
  EXPECT_EQ(40, p.waypointSnapAltitudeAboveTakeoffLocationM);
}

}  // namespace
