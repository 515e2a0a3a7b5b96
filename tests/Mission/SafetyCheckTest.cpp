// The terrain safety check over terrains written by GDAL: where the first
// unsafe or unknown sample lies, worked out from the route's geometry and the
// terrain's texels (read back with gdallocationinfo), the sampling of short
// legs, acknowledgements and the longest checked route.
#include "MissionTerrain.h"
#include "MissionTestSupport.h"

namespace {

const f64 Latitude = 45.02;
const i64 Now = 1000000000;

struct Check {
  Zeroed<WaypointMissionEditor> editor;
  VehicleState vehicle = {};
  Preferences preferences = testPreferences();
  Check() {
    setReference(editor.get(), Latitude, 100);
    preferences.lowAltitudeWarningM = 10;
    preferences.verticalFlightPathToFirstWaypoint = 1;
  }
  // A waypoint `east` metres east of 10 E on the test latitude.
  void add(f64 east, f64 altitude) {
    insertWaypoint(editor.get(), editor->waypointCount, at(10 + east / editor->metersPerDegreeLongitude, Latitude),
                   altitude, 0);
  }
  i32 run(const ElevationMapLoader* loader, i64 now = Now) {
    return isWaypointMissionSafe(editor.get(), loader, &preferences, &vehicle, now);
  }
};

// The terrains' texels: column c lies at 10 + c / 10000 degrees.
f64 texelValue(const char* kind, i64 column) {
  if (!strcmp(kind, "ramp")) return 100 + (f64)column;
  if (!strcmp(kind, "ridge")) return column == 200 ? 120 : 100;
  return 100;
}

// Linear between the texels on either side, as along a row.
f64 terrainAt(const char* kind, f64 longitude) {
  f64 c = (longitude - 10) * 10000;
  i64 c0 = (i64)std::floor(c);
  f64 f = c - (f64)c0;
  return texelValue(kind, c0) * (1 - f) + texelValue(kind, c0 + 1) * f;
}

TEST(SafetyCheck, TerrainsAgreeWithGdal) {
  for (const char* kind : {"ramp", "ridge", "hole"}) {
    std::string path = mission_terrain::terrainFile(kind);
    ASSERT_FALSE(path.empty());
    for (i64 column : {0, 21, 110, 199, 200, 201, 399}) {
      f64 gdal = mission_terrain::gdalValueAt(path, 10 + column / 10000.0, Latitude);
      f64 expected = !strcmp(kind, "hole") && column >= 100 && column <= 120 ? -9999 : texelValue(kind, column);
      EXPECT_EQ(expected, gdal) << kind << " column " << column;
    }
  }
}

// The first sample of a level route at `altitude` from `from` to `to` metres
// east whose clearance is below zero, worked out as the check samples: every
// 2 m back from each leg's end.
f64 firstUnsafeDistance(const char* kind, f64 mLng, f64 from, f64 to, f64 altitude) {
  f64 d = to - from;
  for (i64 j = (i64)std::floor(d / 2); j >= 0; --j) {
    f64 along = d - 2 * (f64)j;
    f64 t = terrainAt(kind, 10 + (from + along) / mLng);
    if (100 + altitude - t - 10 < 0) return along;
  }
  return -1;
}

TEST(SafetyCheck, FirstUnsafeSampleOverRampAndRidge) {
  struct Case {
    const char* kind;
    f64 from, to, altitude;
  } cases[] = {
      {"flat", 100, 2000, 50},
      {"ramp", 10, 1500, 30},
      {"ridge", 1000, 2500, 25},
  };
  for (const Case& c : cases) {
    mission_terrain::Terrain terrain;
    mission_terrain::loadTerrain(&terrain, c.kind);
    Check k;
    k.add(c.from, c.altitude);
    k.add(c.to, c.altitude);
    f64 expected = firstUnsafeDistance(c.kind, k.editor->metersPerDegreeLongitude, c.from, c.to, c.altitude);
    i32 safe = k.run(terrain.loader());
    if (expected < 0) {
      EXPECT_EQ(1, safe) << c.kind;
      EXPECT_EQ(SafetyNoWarning, k.editor->safetyStatus) << c.kind;
      continue;
    }
    EXPECT_EQ(0, safe) << c.kind;
    EXPECT_EQ(SafetyLowAltitude, k.editor->safetyStatus) << c.kind;
    EXPECT_NEAR(expected, k.editor->warningDistance, 1e-6) << c.kind;
    EXPECT_EQ(c.altitude, k.editor->warningAltitude) << c.kind;
  }
}

TEST(SafetyCheck, UnknownTerrainIsAWarningOfItsOwn) {
  mission_terrain::Terrain hole;
  mission_terrain::loadTerrain(&hole, "hole");
  struct Case {
    const char* what;
    f64 from, to;
    f32 reference;
    f64 firstUnknownLongitude;  // the first sample beyond it is unknown
  } cases[] = {
      {"no-data block", 300, 1500, 100, 10.0099},
      {"the terrain's edge", 2500, 3500, 100, 10.0399},
      {"unknown reference", 300, 600, UnknownElevation, 0},
  };
  for (const Case& c : cases) {
    Check k;
    k.editor->referenceElevation = c.reference;
    k.add(c.from, 50);
    k.add(c.to, 50);
    f64 mLng = k.editor->metersPerDegreeLongitude;
    f64 d = c.to - c.from, expected = -1;
    for (i64 j = (i64)std::floor(d / 2); j >= 0 && expected < 0; --j) {
      f64 along = d - 2 * (f64)j;
      if (10 + (c.from + along) / mLng > c.firstUnknownLongitude) expected = along;
    }
    EXPECT_EQ(0, k.run(hole.loader())) << c.what;
    EXPECT_EQ(SafetyNoTerrain, k.editor->safetyStatus) << c.what;
    EXPECT_NEAR(expected, k.editor->warningDistance, 1e-6) << c.what;
    // Acknowledged like a low-altitude warning.
    k.editor->acknowledgementTime = Now;
    k.editor->checkedToDistance = 1e9;
    EXPECT_EQ(1, k.run(hole.loader(), Now + 1)) << c.what;
    EXPECT_EQ(SafetyAllAcknowledged, k.editor->safetyStatus) << c.what;
  }
}

TEST(SafetyCheck, ShortLegsAreSampledBackFromTheirEnd) {
  mission_terrain::Terrain flat;
  mission_terrain::loadTerrain(&flat, "flat");
  struct Case {
    f64 length, firstSample;
  } cases[] = {{9.5, 1.5}, {10 + 1e-7, 0}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    Check k;
    k.add(500, 5);  // below the 10 m warning everywhere
    k.add(500 + c.length, 5);
    EXPECT_EQ(0, k.run(flat.loader())) << c.length;
    EXPECT_NEAR(c.firstSample, k.editor->warningDistance, 1e-6) << c.length;
  }
}

TEST(SafetyCheck, OneWarningPerRunAndAcknowledgements) {
  mission_terrain::Terrain ridge;
  mission_terrain::loadTerrain(&ridge, "ridge");
  Check k;
  // A waypoint right over the ridge: the run over it raises one warning.
  k.add(1000, 25);
  k.add(1575.5, 25);
  k.add(2500, 25);
  f64 ridgeAt = (10.02 - 10) * k.editor->metersPerDegreeLongitude;
  EXPECT_EQ(0, k.run(ridge.loader()));
  f64 first = k.editor->warningDistance;
  EXPECT_LT(first, ridgeAt - 1000);
  EXPECT_GT(first, ridgeAt - 1000 - 2);

  struct Case {
    const char* what;
    i64 acknowledged;
    f64 checkedTo;
    i32 safe;
    u32 status;
  } cases[] = {
      {"within 10 s", Now - 5000000, first + 0.1, 1, SafetyAllAcknowledged},
      {"after 10 s", Now - 10000001, first + 0.1, 0, SafetyLowAltitude},
      {"run beyond the acknowledged distance", Now - 1000000, first - 1, 0, SafetyLowAltitude},
  };
  for (const Case& c : cases) {
    k.editor->acknowledgementTime = c.acknowledged;
    k.editor->checkedToDistance = c.checkedTo;
    EXPECT_EQ(c.safe, k.run(ridge.loader())) << c.what;
    EXPECT_EQ(c.status, k.editor->safetyStatus) << c.what;
  }
}

TEST(SafetyCheck, ApproachFromTheDrone) {
  mission_terrain::Terrain ridge;
  mission_terrain::loadTerrain(&ridge, "ridge");
  Check k;
  k.vehicle.positionTime = 1;
  k.vehicle.position = LngLat{10.019, Latitude};
  k.vehicle.relativeAltitude = 45;
  k.preferences.verticalFlightPathToFirstWaypoint = 0;  // Safe
  // The first waypoint beyond the ridge at 25 m: the level leg at 45 m clears
  // it, the drop at the waypoint is over flat ground.
  k.add(2500, 25);
  k.add(2600, 25);
  EXPECT_EQ(1, k.run(ridge.loader()));
  k.vehicle.relativeAltitude = 20;  // lower than the waypoint: climb, then level at 25 m over the ridge
  EXPECT_EQ(0, k.run(ridge.loader()));
  f64 approach = 2500 - (10.019 - 10) * k.editor->metersPerDegreeLongitude;
  EXPECT_NEAR(approach, k.editor->approachDistance, 1e-6);
  EXPECT_LT(k.editor->warningDistance, 0) << "on the approach";
  // Within 10 s an approach leg is covered whatever the checked-to distance.
  k.editor->acknowledgementTime = Now - 1;
  k.editor->checkedToDistance = NoCheckedDistance;
  EXPECT_EQ(1, k.run(ridge.loader()));
  EXPECT_EQ(SafetyAllAcknowledged, k.editor->safetyStatus);
}

TEST(SafetyCheck, EmptyAndTooLongMissions) {
  Check empty;
  EXPECT_EQ(1, empty.run(nullptr));
  empty.add(0, 50);
  EXPECT_EQ(1, empty.run(nullptr)) << "one waypoint and no drone";
  EXPECT_EQ(SafetyNoWarning, empty.editor->safetyStatus);

  Check far;
  setReference(far.editor.get(), 0, 100);
  insertWaypoint(far.editor.get(), 0, at(0, 0), 50, 0);
  insertWaypoint(far.editor.get(), 1, at(46, 0), 150, 0);
  EXPECT_EQ(0, far.run(nullptr));
  EXPECT_EQ(SafetyMissionTooLong, far.editor->safetyStatus);
  EXPECT_EQ(5000000, far.editor->warningDistance);
  f64 length = 46 * far.editor->metersPerDegreeLongitude;
  EXPECT_NEAR(50 + 100 * 5000000 / length, far.editor->warningAltitude, 1e-6);
  far.editor->checkedToDistance = 1e13;
  EXPECT_EQ(1, far.run(nullptr));
  EXPECT_EQ(SafetyAllAcknowledged, far.editor->safetyStatus);
}

}  // namespace
