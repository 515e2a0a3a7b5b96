// Mission files: the text written, read back by the reader, by Python's csv
// module and by GDAL's CSV driver; files made by Python; refused files.
#include "Foundation/MathsPeer.h"
#include "Mission/MissionFile.h"
#include "MissionTerrain.h"
#include "MissionTestSupport.h"

namespace {

// A set of mission documents plus the settings they are saved with. A test fills one instance,
// writes it to text and reads that text into a second one, so nothing left over in memory can hide
// a value the file failed to carry.
struct Documents {
  Zeroed<WaypointMissionEditor> editor;
  Zeroed<TransectRegion> region;
  Zeroed<AurexGeofence> geofence;
  Preferences preferences = testPreferences();

  // Runs the writer twice: a counting pass finds the length, then a second pass fills a buffer of
  // exactly that size. This holds only if both passes produce the same text, hence the checks that
  // nothing overflowed and that both positions agree.
  std::string write() {
    ByteWriter counting = makeCountingWriter();
    writeMissionCsv(editor.get(), region.get(), geofence.get(), &preferences, &counting);
    std::string text((size_t)counting.position, '\0');
    ByteWriter w = makeByteWriter(text.data(), (i64)text.size());
    writeMissionCsv(editor.get(), region.get(), geofence.get(), &preferences, &w);
    EXPECT_EQ(0, w.overflow);
    EXPECT_EQ(counting.position, w.position);
    return text;
  }
  // Loads the text into this instance's own documents and preferences. An empty result means the
  // file was accepted; otherwise it is the message that names the refused cell. Without a loader
  // no terrain heights are available to the parser.
  std::string read(const std::string& text, const ElevationMapLoader* loader = nullptr) {
    String message = parseMissionFile((const u8*)text.data(), (i64)text.size(), editor.get(), region.get(),
                                      geofence.get(), loader, &preferences);
    return cString(message);
  }
  // Lays the vertices out as a ladder two columns wide: the low bit of i picks the longitude, i /
  // 2 the latitude. Five vertices from (11, 46) end at (11, 46.002), which is the order the
  // expected CSV text lists them in.
  void addVertices(i32 count, f64 longitude0, f64 latitude0) {
    for (i32 i = 0; i < count; ++i) {
      MapPoint p = at(longitude0 + 0.001 * (i % 2), latitude0 + 0.001 * (i / 2));
      EditResult r;
      addTransectRegionVertex(&r, region.get(), &p, sizeof p, &region->undo);
    }
  }
};

// Puts the text on disk because the external readers take a path; the caller removes the file.
std::string saveText(const std::string& name, const std::string& text) {
  std::string path = maps_fixtures::workFile(name);
  maps_fixtures::writeText(path, text);
  return path;
}

// Pins the exact text of a small mission. Single values such as the reference and the speeds stand
// in the first data row only, later rows stop after their last used cell, and vertices beyond the
// third waypoint follow four empty waypoint cells. With an empty geofence its columns are left out
// altogether.
TEST(MissionCsv, ThreeWaypointsAndAFiveVertexRegion) {
  Documents d;
  d.preferences.waypointSnapAltitudeMode = 0;
  d.preferences.waypointMissionCruiseSpeedMS = 5;
  d.preferences.waypointSnapAltitudeAboveGroundLevelM = 40;
  d.preferences.waypointCurveRangeM = 2;
  // The file counts the other way round from the preference: 0 here is written as 1, which the
  // header explains as Safe.
  d.preferences.verticalFlightPathToFirstWaypoint = 0;  // Safe
  d.preferences.transectSpacingMeters = 20;
  d.preferences.transectZigZagHeadingDegrees = 90;
  d.preferences.transectOvershootDistanceMeters = 10;
  d.editor->referencePosition = LngLat{10.5, 45.25};
  // Three waypoints half a degree apart, at longitudes 10, 10.5 and 11 on latitude 45, each 50 m
  // up.
  addWaypointsAlong(d.editor.get(), 3, 10, 45, 0.5, 50);
  d.addVertices(5, 11, 46);
  std::string text = d.write();
  std::string expected =
      "Waypoint Latitude,Waypoint Longitude,Waypoint Altitude (m above reference),Ignite Previous Segment,"
      "Transect Region Latitude,Transect Region Longitude,Reference Latitude,Reference Longitude,Cruise Speed (m/s),"
      "Snap Altitude (m AGL),Curve Range (m),Vertical flight path to first waypoint (0 = Straight)(1 = Safe),"
      "Transect Line Spacing (m),Transect Zig-zag Heading (degrees clockwise from North),Transect Line Overshoot (m)\n"
      "45.0000000,10.0000000,50.000000,0,46.0000000,11.0000000,45.2500000,10.5000000,5.0000000,40.0000000,"
      "2.0000000,1,20.0000000,90.0000000,10.0000000\n"
      "45.0000000,10.5000000,50.000000,0,46.0000000,11.0010000\n"
      "45.0000000,11.0000000,50.000000,0,46.0010000,11.0000000\n"
      ",,,,46.0010000,11.0010000\n"
      ",,,,46.0020000,11.0000000\n";
  EXPECT_EQ(expected, text);
}

// Writes a mission, loads it into a fresh instance and writes it again, then lets two independent
// CSV readers count what they find in the same text.
TEST(MissionCsv, WriteReadWriteIsByteIdenticalAndPeersReadIt) {
  Documents d;
  d.preferences.waypointSnapAltitudeMode = 2;
  d.preferences.transectUsage = 2;
  d.editor->referencePosition = LngLat{179.9, -33.5};
  // Across the antimeridian, with ignition legs and all three groups.
  for (i32 i = 0; i < 7; ++i) {
    // The values fit the decimals the file keeps: altitudes are multiples of 20.125 and
    // coordinates need at most four decimals. Longitudes run from 179.998 to 180.004, so the path
    // crosses the antimeridian, and every odd waypoint ignites the leg before it.
    insertWaypoint(d.editor.get(), i, at(179.998 + 0.001 * i, -33.5 + 0.0007 * i), 20.125 * i, i % 2);
  }
  d.addVertices(4, 179.999, -33.49);
  MapPoint fence[9];
  // Nine vertices against seven waypoints and four region vertices, so the last two rows hold
  // geofence cells only.
  for (i32 i = 0; i < 9; ++i) fence[i] = at(-179.99 + 0.002 * i, -33.48 - 0.001 * (i % 3));
  EditResult r;
  // Takes the whole array in one call, with its size in bytes rather than a vertex count.
  appendGeofenceVertices(&r, d.geofence.get(), fence, sizeof fence, &d.geofence->undo);
  std::string first = d.write();

  Documents e;
  // The reference columns are written from this position, so both instances start with the same
  // one and the comparison below does not depend on what a load does to it.
  e.editor->referencePosition = d.editor->referencePosition;
  e.preferences.transectUsage = 2;  // the one setting the file does not carry
  EXPECT_EQ("", e.read(first));
  EXPECT_EQ(2u, e.preferences.waypointSnapAltitudeMode);
  EXPECT_EQ(7, e.editor->waypointCount);
  EXPECT_EQ(9, e.geofence->vertexCount);
  // Equal text shows that rounding settles after one pass: a printed number parses to a value that
  // prints the same again.
  EXPECT_EQ(first, e.write());

  std::string path = saveText("roundtrip.csv", first);
  bool ok = true;
  // The script prints one line per CSV row that starts with the row's cell count. On failure its
  // output becomes the assertion text.
  std::string rows = maps_fixtures::run(maths_peer::python() + " '" + SORVANE_SOURCE_DIR +
                                            "/tests/Mission/mission_csv.py' read '" + path + "'",
                                        &ok);
  ASSERT_TRUE(ok) << rows;
  std::istringstream lines(rows);
  std::string line;
  std::vector<int> counts;
  while (std::getline(lines, line)) counts.push_back(atoi(line.c_str()));
  // Header, then row 0 with every group and the single values, rows 1 to 6
  // with waypoint cells and what remains of the region and geofence, and the
  // last two geofence rows behind empty cells.
  ASSERT_EQ(10u, counts.size()) << rows;
  // The first data row carries the single values, which come last, so it is as wide as the header.
  EXPECT_EQ(counts[0], counts[1]);
  // Index k is data row k - 1. The width is four waypoint, two region and two geofence cells; in
  // rows 7 and 8 the first six are empty but still counted, as the geofence would otherwise slide
  // into the wrong columns.
  EXPECT_EQ(4 + 2 + 2, counts[2]);
  EXPECT_EQ(4 + 2 + 2, counts[8]);
  EXPECT_EQ(4 + 2 + 2, counts[9]);

  // The options tell GDAL which columns hold x and y, longitude being x. Error output is merged in
  // so that a failed run explains itself.
  std::string info = maps_fixtures::run(
      "ogrinfo -ro -al -oo X_POSSIBLE_NAMES=\"Waypoint Longitude\" -oo Y_POSSIBLE_NAMES=\"Waypoint Latitude\" '" +
          path + "' 2>&1",
      &ok);
  ASSERT_TRUE(ok) << info;
  size_t points = 0;
  for (size_t at = info.find("POINT ("); at != std::string::npos; at = info.find("POINT (", at + 1)) ++points;
  // Seven and not nine: the two rows with geofence cells only have no waypoint coordinates to make
  // a point from.
  EXPECT_EQ(7u, points) << info;
  EXPECT_NE(std::string::npos, info.find("POINT (179.998 -33.5)")) << info;
  std::remove(path.c_str());
}

TEST(MissionCsv, FilesMadeByPython) {
  struct Case {
    const char* kind;
    i32 waypoints, fence;
    f64 firstAltitude;
    u32 secondIgnite;
  } cases[] = {
      {"crlf", 3, 0, 50.5, 1},
      {"reordered", 2, 3, 40, 0},
      {"short", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string path = maps_fixtures::workFile(std::string(c.kind) + ".csv");
    bool ok = true;
    std::string out = maps_fixtures::run(maths_peer::python() + " '" + SORVANE_SOURCE_DIR +
                                             "/tests/Mission/mission_csv.py' write '" + path + "' " + c.kind,
                                         &ok);
    ASSERT_TRUE(ok) << out;
    std::vector<u8> bytes = readFile(path);
    std::remove(path.c_str());
    Documents d;
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ("", d.read(text)) << c.kind;
    // Stops the test on a wrong count, because the checks below index the first two waypoints.
    ASSERT_EQ(c.waypoints, d.editor->waypointCount) << c.kind;
    EXPECT_EQ(c.fence, d.geofence->vertexCount) << c.kind;
    if (c.waypoints == 0) continue;
    EXPECT_EQ(c.firstAltitude, d.editor->waypoints[0].altitude) << c.kind;
    EXPECT_EQ(c.secondIgnite, d.editor->waypoints[1].ignitePreviousSegment) << c.kind;
    LngLat first = mapPointToLngLat(d.editor->waypoints[0].point);
    // Only the "crlf" kind begins with a c, and its first longitude is 10.01; "reordered" starts
    // at 10.001, and "short" has already been skipped.
    EXPECT_NEAR(c.kind[0] == 'c' ? 10.01 : 10.001, first.longitude, 1e-9) << c.kind;
  }
  Documents crlf;
  crlf.preferences.waypointMissionCruiseSpeedMS = 3;
  // A UTF-8 byte order mark before the first header name. The W after it is no hex digit and so
  // ends the last escape; a name starting with A to F would be swallowed into it.
  std::string text = "\xEF\xBB\xBFWaypoint Latitude,Waypoint Longitude,Waypoint Altitude,Cruise Speed\r\n"
                     "45,10,50,7.5\r\n45.1,10.1,60,\r\n";
  EXPECT_EQ("", crlf.read(text));
  EXPECT_EQ(7.5, crlf.preferences.waypointMissionCruiseSpeedMS) << "the CR of the last cell is no problem";
}

// Rows and columns in the messages count from 1 with the header as row 1, so the first data row is
// row 2. A number too large for a double, such as 1e999, is reported as not a number, while
// latitude 85.06 parses but is out of range although it is below 90.
TEST(MissionCsv, BadCellsRefuseTheWholeFile) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"WP Lat,WP Lng,WP Alt\n45,10,50\n45,abc,50\n",
       "Mission file not loaded: row 3, column 2 (WP Lng) is not a number"},
      {"WP Lat,WP Lng,WP Alt\n45,10,50x\n", "Mission file not loaded: row 2, column 3 (WP Alt) is not a number"},
      {"WP Lat,WP Lng,WP Alt\n45,10,nan\n", "Mission file not loaded: row 2, column 3 (WP Alt) is not a number"},
      {"WP Lat,WP Lng,WP Alt\n45,10,1e999\n", "Mission file not loaded: row 2, column 3 (WP Alt) is not a number"},
      {"WP Lat,WP Lng,WP Alt\n85.06,10,5\n", "Mission file not loaded: row 2, column 1 (WP Lat) is out of range"},
      {"WP Lat,WP Lng,WP Alt\n45,-180.5,5\n", "Mission file not loaded: row 2, column 2 (WP Lng) is out of range"},
      {"Transect Lat,Transect Lng,Cruise Spd\r\n45,10,fast\r\n",
       "Mission file not loaded: row 2, column 3 (Cruise Spd) is not a number"},
      {"Geofence Lat,Geofence Lng\n45,10\n45,10\n-90,10\n",
       "Mission file not loaded: row 4, column 1 (Geofence Lat) is out of range"},
      {"WP Lat,WP Lng,WP Alt,Vert Flight Path\n45,10,5,3\n",
       "Mission file not loaded: row 2, column 4 (Vert Flight Path) is out of range"},
      // The first problem in the file's order is named.
      {"Geofence Lat,Geofence Lng,WP Lat,WP Lng,WP Alt\n45,10,45,10,5\n45,x,45,y,5\n",
       "Mission file not loaded: row 3, column 2 (Geofence Lng) is not a number"},
  };
  for (const Case& c : cases) {
    Documents d;
    // Each document gets content the refused file does not have, so even a partial load would show
    // in the checks after the read.
    addWaypointsAlong(d.editor.get(), 2, 11, 46, 0.001);
    d.addVertices(3, 11, 46);
    MapPoint fence = at(12, 46);
    EditResult r;
    addGeofenceVertex(&r, d.geofence.get(), &fence, sizeof fence, &d.geofence->undo);
    Preferences before = d.preferences;
    std::vector<u8> waypoints = waypointBytes(d.editor.get());
    u32 lastId = d.editor->lastId;
    EXPECT_EQ(c.message, d.read(c.text));
    EXPECT_EQ(waypoints, waypointBytes(d.editor.get())) << c.text;
    // A refused file must not use up waypoint ids either.
    EXPECT_EQ(lastId, d.editor->lastId);
    EXPECT_EQ(3, d.region->vertexCount);
    EXPECT_EQ(1, d.geofence->vertexCount);
    EXPECT_EQ(0, memcmp(&before, &d.preferences, sizeof before)) << c.text;
  }
}

// Column names match in long and short forms. A reference altitude column alone gives snap mode 1,
// both altitude columns give 2. Heading names ignore case, and a heading in degrees selects mode
// 5, the same as Custom. Bare LAT, LNG and ALT load no waypoints, yet the file is not refused.
TEST(MissionCsv, HeaderMatchingAndSettings) {
  struct Case {
    const char* text;
    u32 snapMode, headingMode, verticalPath;
    i32 waypoints;
  } cases[] = {
      {"Waypoint Latitude,Waypoint Longitude,Waypoint Altitude (m above reference),Snap Altitude (m above reference)\n"
       "45,10,5,30\n",
       1, 0, 0, 1},
      {"WP Lat,WP Lng,WP Alt,Snap Alt AGL,Snap Alt Ref,Drone Heading Mode,Vert Flight Path\n45,10,5,30,40,ZigZag90,0\n",
       2, 2, 1, 1},
      {"WP Lat,WP Lng,WP Alt,Drone Heading Mode\n45,10,5,zigzag\n", 0, 1, 0, 1},
      {"WP Lat,WP Lng,WP Alt,Drone Heading\n45,10,5,270\n", 0, 5, 0, 1},
      {"WP Lat,WP Lng,WP Alt,Drone Heading Mode\n45,10,5,Custom\n", 0, 5, 0, 1},
      {"LAT,LNG,ALT\n45,10,5\n", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Documents d;
    // Zero is the starting point for the three settings, so a nonzero expectation can only be met
    // by the file, and a zero one shows that the setting was left as it was.
    d.preferences.waypointSnapAltitudeMode = 0;
    d.preferences.waypointMissionDroneHeadingMode = 0;
    d.preferences.verticalFlightPathToFirstWaypoint = 0;
    EXPECT_EQ("", d.read(c.text)) << c.text;
    EXPECT_EQ(c.snapMode, d.preferences.waypointSnapAltitudeMode) << c.text;
    EXPECT_EQ(c.headingMode, d.preferences.waypointMissionDroneHeadingMode) << c.text;
    EXPECT_EQ(c.verticalPath, d.preferences.verticalFlightPathToFirstWaypoint) << c.text;
    EXPECT_EQ(c.waypoints, d.editor->waypointCount) << c.text;
  }
}

TEST(MissionCsv, LoadsAreUndoableAndRebased) {
  mission_terrain::Terrain flat;
  mission_terrain::loadTerrain(&flat, "flat");
  Documents d;
  addWaypointsAlong(d.editor.get(), 4, 11, 46, 0.001);
  d.addVertices(3, 11, 46);
  d.editor->referenceElevation = 120;  // the file's reference lies on 100 m terrain
  std::vector<u8> before = waypointBytes(d.editor.get());
  std::string text =
      "WP Lat,WP Lng,WP Alt,Ref Lat,Ref Lng,Transect Lat,Transect Lng\n45.01,10.01,50,45.02,10.02,45.01,10.01\n"
      "45.011,10.011,60,,,45.011,10.011\n,,,,,45.012,10.01\n";
  EXPECT_EQ("", d.read(text, flat.loader()));
  ASSERT_EQ(2, d.editor->waypointCount);
  // Altitudes move from the file's reference to the editor's: 50 m above terrain at 100 m is 150
  // m, which is 30 m above the editor's 120 m. The second waypoint goes from 60 to 40 in the same
  // way.
  EXPECT_NEAR(30, d.editor->waypoints[0].altitude, 1e-3);
  EXPECT_NEAR(40, d.editor->waypoints[1].altitude, 1e-3);
  EXPECT_EQ(3, d.region->vertexCount);
  EXPECT_EQ(0, d.geofence->vertexCount) << "a file without a geofence leaves it";
  EXPECT_EQ(std::string("Load"), getUndoLabel(d.editor.get()));
  // One undo takes back the whole load, restoring the four earlier waypoints byte for byte. The
  // region keeps its own history and needs its own undo.
  undoEdit(d.editor.get());
  EXPECT_EQ(before, waypointBytes(d.editor.get()));
  undoEdit(d.region.get());
  EXPECT_NEAR(11, mapPointToLngLat(d.region->vertices[0]).longitude, 1e-9);

  // With an uploaded waypoint the waypoints stay, the region still loads.
  Documents u;
  addWaypointsAlong(u.editor.get(), 2, 11, 46, 0.001);
  // A single uploaded waypoint is enough to keep the list. The load still reports success, so the
  // longitude is what tells the two apart: 11 for the old waypoints, 10 for those in the file.
  u.editor->waypoints[0].uploadState = 1;
  EXPECT_EQ("", u.read(text));
  EXPECT_EQ(11, std::round(mapPointToLngLat(u.editor->waypoints[0].point).longitude));
  EXPECT_EQ(3, u.region->vertexCount);
}

TEST(MissionCsv, MalformedTextEndsRows) {
  Documents d;
  // The byte FF never occurs in valid UTF-8. The row it cuts short ends the list, so the intact
  // third row is not loaded either.
  std::string text = "WP Lat,WP Lng,WP Alt\n45,10,50\n45.1,10\xFF,60\n45.2,10.2,70\n";
  EXPECT_EQ("", d.read(text));
  EXPECT_EQ(1, d.editor->waypointCount) << "the cut row ends the waypoint list";
  Documents empty;
  // A file with no rows, or only blank ones, is accepted and loads no waypoints.
  EXPECT_EQ("", empty.read(""));
  EXPECT_EQ("", empty.read("\n\n\n"));
  EXPECT_EQ(0, empty.editor->waypointCount);
  // More rows than the editor can hold are not an error: the list fills to its capacity and the
  // remaining rows are dropped without a message.
  std::string many = "WP Lat,WP Lng,WP Alt\n";
  for (int i = 0; i < 1100; ++i) many += "45,10," + std::to_string(i) + "\n";
  EXPECT_EQ("", empty.read(many));
  EXPECT_EQ(WaypointCapacity, empty.editor->waypointCount);
}

}  // namespace
