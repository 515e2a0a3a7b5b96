// The exports of a log the python writer made from node-mavlink's datagrams,
// read back by independent peers: xmllint, GDAL's ogrinfo and ogr2ogr,
// gpsbabel, python's csv and gpxpy modules, and gcc for the C header.
#include "FlightLog/FlightLogExportSupport.h"
#include "Payloads/PayloadDrops.h"
#include "Payloads/PayloadPacket.h"
#include "TestSupport.h"

namespace {

// One export run twice as the job runs it: both passes give the same size.
template <typename Export>
std::string twoPasses(Export run) {
  // The first pass only counts, and its final position becomes the exact size of the second pass's
  // buffer. The callback therefore runs twice, along with any expectation inside it, and must give
  // the same output both times. The second run gets whatever replay record the first one left
  // behind, so leftover state that changes the length fails here.
  ByteWriter counter = makeCountingWriter();
  run(&counter);
  std::string out((size_t)counter.position, '\0');
  ByteWriter w = makeByteWriter(out.data(), counter.position);
  run(&w);
  EXPECT_EQ(w.position, counter.position);
  // With no spare byte in the buffer, a second pass that writes more than was counted has to show
  // up as a different position or as overflow.
  EXPECT_EQ(w.overflow, 0);
  return out;
}

// A fixture flight written, read back and indexed, with a replay record for the exports to run in.
// The temporary home is needed just until the file's contents are in bytes. The log is declared
// after bytes, so it is destroyed before the data it was built from.
struct LoadedFixture {
  std::string bytes;
  std::unique_ptr<LoadedLog> log;
  HeapRecord<FlightLogReplay> replay;
  LoadedFixture(MavlinkEncoder* e, bool withMapGap = true) {
    TemporaryHome home;
    bytes = readWholeFile(writeWithPython(home, fixtureFlight(e, withMapGap), "fixture.svlog3"));
    log = std::make_unique<LoadedLog>(bytes);
  }
  // The pointer points into log, so it is good for as long as this fixture lives.
  const FlightLogIndex* index() const { return &log->index; }
};

// Runs a command and returns its output. With ok given, success or failure goes to the caller and
// nothing is reported; without it, a failing command is recorded as a test failure together with
// its output. The test still goes on with whatever was printed.
std::string shell(const std::string& command, bool* ok = nullptr) {
  std::string out;
  bool success = runPeer(command, &out);
  if (ok)
    *ok = success;
  else
    EXPECT_TRUE(success) << command << "\n" << out;
  return out;
}

// The script is written to the same check.py on each call, so calls within one home must follow
// one another. The arguments are pasted into the shell command as they are: a path needs its own
// quotes from the caller.
std::string python(const TemporaryHome& home, const std::string& script, const std::string& arguments) {
  std::string path = home.home + "/check.py";
  writeWholeFile(path, script);
  return shell("/usr/bin/python3 '" + path + "' " + arguments);
}

}  // namespace

// GPX: well formed, read by GDAL, gpxpy and gpsbabel; a track point per
// Augmented Position entry at its position and second; the maker's link
// escaped; a log name that needs escaping.
TEST(GpxExport, PeersReadTheTrack) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  LoadedFixture f(&encoder);
  TemporaryHome home;
  // Ampersand and angle brackets are markup in XML, so a track name copied without escaping would
  // already fail at xmllint.
  String name = makeString("a&b<c>.svlog3");
  // The mode picks where a point's elevation comes from, and it indexes the elevations table
  // below: 0 gives GPS_RAW_INT's 1250000 mm as 1250.0, 3 the 49.5 above ground, 4 the 50 m above
  // takeoff.
  for (u32 mode : {0u, 3u, 4u}) {
    std::string gpx = twoPasses([&](ByteWriter* w) { exportGpx(f.replay.get(), f.index(), name, ~0u, mode, w); });
    std::string path = home.home + "/f" + std::to_string(mode) + ".gpx";
    writeWholeFile(path, gpx);
    shell("xmllint --noout '" + path + "'");
    std::string info = shell("ogrinfo -ro -al -so '" + path + "' track_points");
    // The fixture writes three Augmented Position entries, one per turn of its loop, and each
    // becomes one point.
    EXPECT_NE(info.find("Feature Count: 3"), std::string::npos) << info;
    shell("gpsbabel -i gpx -f '" + path + "' -o unicsv -F - > /dev/null");
    std::string points = python(home, R"(import sys, gpxpy
g = gpxpy.parse(open(sys.argv[1]))
print(g.tracks[0].name)
print(g.link if hasattr(g, 'link') else '')
for p in g.tracks[0].segments[0].points:
    print('%.6f %.6f %s %s' % (p.latitude, p.longitude, p.elevation, p.time.strftime('%Y-%m-%dT%H:%M:%S')))
)",
                                "'" + path + "'");
    // Splits the output at line feeds. When the last line has no line feed, b is set to the end of
    // the text, so a passes the size and the loop ends.
    std::vector<std::string> lines;
    for (size_t a = 0, b; a < points.size(); a = b + 1) {
      b = points.find('\n', a);
      if (b == std::string::npos) b = points.size();
      lines.push_back(points.substr(a, b - a));
    }
    // Two lines come before the points, the track name and the link, so three points make five
    // lines and point i is at index 2 + i.
    ASSERT_GE(lines.size(), 5u) << points;
    // The parser has undone the escaping, and the log's extension is not part of the track name.
    EXPECT_EQ(lines[0], "a&b<c>");
    // Modes 1 and 2 are not run here. Their empty strings are placeholders that keep the later
    // modes at their own index; searching for an empty string would match any line.
    const char* elevations[5] = {"1250.0", "", "", "49.5", "50.0"};
    for (int i = 0; i < 3; ++i) {
      char expected[128];
      // Repeats the fixture's own formula, rounded to the six decimals the script prints: for i =
      // 1 that is 42.939002 -122.146034.
      snprintf(expected, sizeof expected, "%.6f %.6f", 42.938902 + 0.0001 * i, -122.145984 - 0.00005 * i);
      EXPECT_EQ(lines[2 + i].substr(0, strlen(expected)), expected) << mode;
      EXPECT_NE(lines[2 + i].find(elevations[mode]), std::string::npos) << lines[2 + i];
      // The calendar conversion counts milliseconds from 1601 while log times count from 1970, so
      // the constant between the two epochs is added first.
      DateTime t = dateTimeFromMilliseconds(T0 + 1000 + 1000 * i + UnixEpochMsSince1601);
      char when[32];
      snprintf(when, sizeof when, "%04d-%s-%sT%s:%s:%s", t.year, t.monthText, t.dayText, t.hourText, t.minuteText,
               t.secondText);
      EXPECT_NE(lines[2 + i].find(when), std::string::npos) << lines[2 + i];
    }
    // The setting in the fixture is the bare host maker.example&co. The export puts the scheme
    // before it and a slash after it, and writes the ampersand as an entity.
    EXPECT_NE(gpx.find("<link href=\"https://maker.example&amp;co/\">"), std::string::npos);
  }
}

// The header and trailer exactly; a log without positions has an empty
// segment; a non-finite elevation leaves <ele> out; times to the millisecond.
TEST(GpxExport, EmptySegmentAndMissingElevations) {
  HeapRecord<FlightLogReplay> replay;
  TemporaryHome home;
  // This log holds nothing but its Header: no web server setting, hence the empty href below, and
  // no positions, hence a segment with no points, whatever the elevation mode.
  LoadedLog empty(
      readWholeFile(writeWithPython(home, {entry(FlightLogHeader, T0, headerPayload("1", "x"))}, "empty.svlog3")));
  std::string gpx =
      twoPasses([&](ByteWriter* w) { exportGpx(replay.get(), &empty.index, makeString("x.svlog3"), ~0u, 7, w); });
  // Compared as a whole, so a change to any tab, line feed or attribute of the frame around the
  // points fails here.
  EXPECT_EQ(gpx,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" "
            "?>\n\n<gpx version=\"1.0\" "
            "creator=\"Sorvane\">\n\t<metadata>\n\t\t<link "
            "href=\"\">\n\t\t\t<text>Sorvane</text>\n\t\t</link>\n"
            "\t</metadata>\n\t<trk>\n\t\t<name>x</"
            "name>\n\t\t<trkseg>\n\t\t</trkseg>\n\t</trk>\n</gpx>\n");
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  LoadedFixture gap(&encoder);
  // Mode 1 takes the elevation-map altitude. The fixture gives 1300.5 + i, but NAN for i = 1, so
  // the middle point is the one without an elevation.
  gpx = twoPasses([&](ByteWriter* w) { exportGpx(replay.get(), gap.index(), makeString("y.svlog3"), ~0u, 1, w); });
  // The middle point is 42.938902 + 0.0001 and -122.145984 - 0.00005. Its time follows the opening
  // tag directly, which shows that the whole element is left out and not written empty or as nan.
  EXPECT_NE(gpx.find("\t\t\t<trkpt lat=\"42.939002\" "
                     "lon=\"-122.146034\">\n\t\t\t\t<time>"),
            std::string::npos)
      << gpx;
  size_t elevations = 0;
  // Each search starts one character past the last match, so every tag is counted once: points 0
  // and 2 give two.
  for (size_t at = gpx.find("<ele>"); at != std::string::npos; at = gpx.find("<ele>", at + 1)) ++elevations;
  EXPECT_EQ(elevations, 2u) << "the point without a map altitude has none";
  EXPECT_NE(gpx.find("\t\t\t\t<ele>1300.500</ele>"), std::string::npos) << gpx;
  u8 buffer[32];
  // The time takes 23 of the 32 bytes. The string is built from the writer's position and so does
  // not rely on a terminator.
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeIsoTime(1709629622250, &w);  // 2024-03-05 09:07:02.250 UTC
  EXPECT_EQ(std::string((const char*)buffer, w.position), "2024-03-05T09:07:02.250");
}

// Positions come about 8 a second: each track point keeps its milliseconds,
// so a tool that divides distance by time never divides by zero.
TEST(GpxExport, TrackPointsKeepTheirMilliseconds) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  HeapRecord<FlightLogReplay> replay;
  TemporaryHome home;
  std::vector<PlannedEntry> planned = {entry(FlightLogHeader, T0, headerPayload("1", "x"))};
  // Sixteen points 125 ms apart span just under two seconds. With times cut to whole seconds,
  // eight neighbours would share each one.
  const int Points = 16;
  const std::string heartbeat =
      "{\"type\":2,\"autopilot\":12,\"base_mode\":129,\"custom_mode\":0,\"system_status\":4}";
  for (int i = 0; i < Points; ++i) {
    // The vehicle's own position first: the augmented one is an offset from it.
    std::string gpi = "{\"time_boot_ms\":" + std::to_string(5000 + 125 * i) +
                      ",\"lat\":429389000,\"lon\":-1221460000,\"alt\":1234567,\"relative_alt\":50000,"
                      "\"vx\":0,\"vy\":0,\"vz\":0,\"hdg\":9000}";
    // The vehicle's position is logged 1 ms ahead of the augmented one in every round, which keeps
    // the entries in time order and gives each augmented position a vehicle position to work from.
    planned.push_back(entry(FlightLogIncomingMavlink, T0 + 125 * i + 2,
                            encoder.datagram("[" + frameSpec("HEARTBEAT", heartbeat) + "," +
                                             frameSpec("GLOBAL_POSITION_INT", gpi) + "]")));
    // Each step moves 0.00001 degree north, about 1.11 m. Over 0.125 s that is the 8.9 m/s
    // expected below.
    planned.push_back(entry(FlightLogAugmentedPosition, T0 + 125 * i + 3,
                            positionPayload(42.9389 + 0.00001 * i, -122.146, 49.5f, 1300.5f, NAN)));
  }
  LoadedLog log(readWholeFile(writeWithPython(home, planned, "fast.svlog3")));
  std::string gpx =
      twoPasses([&](ByteWriter* w) { exportGpx(replay.get(), &log.index, makeString("fast.svlog3"), ~0u, 3, w); });
  std::string path = home.home + "/fast.gpx";
  writeWholeFile(path, gpx);
  shell("xmllint --noout '" + path + "'");
  std::string out = python(home, R"(import sys, gpxpy
points = gpxpy.parse(open(sys.argv[1])).tracks[0].segments[0].points
for a, b in zip(points, points[1:]):
    print(round((b.time - a.time).total_seconds() * 1000), '%.1f' % b.speed_between(a))
print(points[0].time.isoformat())
)",
                           "'" + path + "'");
  std::string expected;
  // Sixteen points have fifteen gaps, so the loop starts at 1. Each gap must be exactly 125 ms
  // long; a rounded time would change both the gap and the speed.
  for (int i = 1; i < Points; ++i) expected += "125 8.9\n";
  // The first augmented position is at T0 + 3 ms. Python prints the fraction as six digits, and
  // the fixed .003000 holds because T0 falls on a whole second.
  DateTime t = dateTimeFromMilliseconds(T0 + 3 + UnixEpochMsSince1601);
  char first[64];
  snprintf(first, sizeof first, "%04d-%s-%sT%s:%s:%s.003000+00:00\n", t.year, t.monthText, t.dayText, t.hourText,
           t.minuteText, t.secondText);
  EXPECT_EQ(out, expected + first) << gpx;
}

namespace {

// The maker's payload packets of one carrier, as node-mavlink encodes them.
std::string carrierSpec(const std::vector<std::pair<u8, std::vector<u8>>>& packets) {
  // Joins the packets into one ENCAPSULATED_DATA spec in the order given, each body as hex. The
  // order matters to dropFlight, which puts a charge's tag before its status and a loaded status
  // before a dropped one.
  std::string list;
  for (const auto& [type, body] : packets) {
    if (!list.empty()) list += ",";
    list += "{\"type\":" + std::to_string(type) + ",\"body\":\"" + toHex(body.data(), body.size()) + "\"}";
  }
  return "{\"msg\":\"ENCAPSULATED_DATA\",\"packets\":[" + list + "],\"sysid\":1,\"compid\":1,\"version\":2}";
}

std::vector<u8> aurexStatus(i16 a, i16 b) {
  // Two signed 16-bit drop counts, high byte first, at bytes 1 and 3 of a 27-byte body:
  // aurexStatus(2, 1) sets byte 2 to 2 and byte 4 to 1. The other bytes stay zero.
  std::vector<u8> body(27, 0);
  body[1] = (u8)((u16)a >> 8), body[2] = (u8)a;
  body[3] = (u8)((u16)b >> 8), body[4] = (u8)b;
  return body;
}

// Board 0's status with the first bay's igniter and drop latches.
std::vector<u8> chargeBoardStatus(u8 igniter, u8 dropLatch) {
  // Bytes 16 and 17 carry the first bay's igniter and drop latch. The rest of the 28 bytes are
  // zero, so no other bay reports a closed latch.
  std::vector<u8> body(28, 0);
  body[16] = igniter;
  body[17] = dropLatch;
  return body;
}

// The first bay's tag: payload id and weight in pounds.
std::vector<u8> chargeTag(u32 payloadId, u8 pounds) {
  // The id takes bytes 13 to 16, high byte first: 1234 is 0x04D2 and becomes 00 00 04 D2. The
  // weight follows at byte 17.
  std::vector<u8> body(28, 0);
  for (int i = 0; i < 4; ++i) body[13 + i] = (u8)(payloadId >> (24 - 8 * i));
  body[17] = pounds;
  return body;
}

// The place of report k in degrees, from the same integers that dropFlight sends in
// GLOBAL_POSITION_INT. Sharing the formula lets the expected waypoints and the pilot's edit name
// the very places the replay sees; k = 2 gives 42.9391020.
f64 dropLatitude(int k) { return (429389020 + 1000 * k) / 1e7; }
f64 dropLongitude(int k) { return (-1221459840 - 500 * k) / 1e7; }

// A flying ArduCopter at a new place every second (k = 1..7); half a second
// later its payloads report: Aurex statuses (the third adds two spheres at
// once), a Nimbril cone dropper, and three Talvik charges: armed and later
// noted a dud, armed, and unarmed.
std::vector<PlannedEntry> dropFlight(MavlinkEncoder* e) {
  std::vector<PlannedEntry> s;
  s.push_back(entry(FlightLogHeader, T0, headerPayload("1.2.3", "Sorvane Flight")));
  std::string heartbeat = frameSpec("HEARTBEAT",
                                    "{\"type\":2,\"autopilot\":3,\"base_mode\":129,\"custom_mode\":5,"
                                    "\"system_status\":4}");
  // Each place is logged on the full second and its report half a second later, so a drop found in
  // report k belongs to place k but has the time T0 + 1000 * k + 500.
  for (int k = 1; k <= 7; ++k) {
    i64 t = T0 + 1000 * k;
    std::string gpi = "{\"time_boot_ms\":" + std::to_string(5000 + 1000 * k) +
                      ",\"lat\":" + std::to_string(429389020 + 1000 * k) +
                      ",\"lon\":" + std::to_string(-1221459840 - 500 * k) +
                      ",\"alt\":1234567,\"relative_alt\":50000,\"vx\":0,\"vy\":0,\"vz\":0,\"hdg\":9000}";
    // GPS_RAW_INT says 1250 m where GLOBAL_POSITION_INT says 1234.567 m. The two differ on
    // purpose, so that an elevation in the export tells which message it came from.
    std::string gps =
        "{\"time_usec\":\"1\",\"lat\":0,\"lon\":0,\"alt\":1250000,\"eph\":85,\"epv\":100,\"vel\":0,\"cog\":0,"
        "\"fix_type\":3,\"satellites_visible\":12}";
    s.push_back(entry(FlightLogIncomingMavlink, t,
                      e->datagram("[" + heartbeat + "," + frameSpec("GLOBAL_POSITION_INT", gpi) + "," +
                                  frameSpec("GPS_RAW_INT", gps) + "]")));
    s.push_back(entry(FlightLogAugmentedPosition, t,
                      positionPayload(dropLatitude(k), dropLongitude(k), 49.5f, 1300.5f, 1301.5f)));
  }
  // Report 1 sets the starting counts and a tagged, armed, latched charge. Report 2 brings the
  // sphere total to 1, report 3 to 2 + 1 = 3, and report 4 sets the cone counter to 5. In reports
  // 5 to 7 the latch goes from 1 to 0: with the igniter on, after a reload with it on, and after a
  // reload with it off.
  std::vector<std::vector<std::pair<u8, std::vector<u8>>>> reports = {
      {{PayloadAurexStatus, aurexStatus(0, 0)}, {PayloadKobaNfcInfo, chargeTag(1234, 4)},
       {PayloadKobaStatus, chargeBoardStatus(1, 1)}},
      {{PayloadAurexStatus, aurexStatus(1, 0)}},
      {{PayloadAurexStatus, aurexStatus(2, 1)}},
      {{PayloadNimbrilStatus, {1, 5}}},
      {{PayloadKobaStatus, chargeBoardStatus(1, 0)}},
      {{PayloadKobaStatus, chargeBoardStatus(1, 1)}, {PayloadKobaStatus, chargeBoardStatus(1, 0)}},
      {{PayloadKobaStatus, chargeBoardStatus(0, 1)}, {PayloadKobaStatus, chargeBoardStatus(0, 0)}},
  };
  for (size_t k = 1; k <= reports.size(); ++k) {
    s.push_back(entry(FlightLogIncomingMavlink, T0 + 1000 * (i64)k + 500,
                      e->datagram("[" + carrierSpec(reports[k - 1]) + "]")));
  }
  // The pilot's "Note Dud" on the charge dropped at the fifth place.
  VehicleState at = {};
  // The verdict is tied to its charge by place, so the point has to come from the program's own
  // conversion of the fifth place. Coordinates worked out any other way could miss the stored
  // drop.
  at.position.latitude = dropLatitude(5);
  at.position.longitude = dropLongitude(5);
  StoredMapPoint point;
  EXPECT_TRUE(storedVehiclePoint(&at, &point));
  std::vector<u8> verdict = editPayload(0);
  // The edit payload holds the point as two 4-byte values, x at byte 9 and y at byte 13; both must
  // be overwritten for the edit to land on the drop.
  memcpy(&verdict[9], &point.x, 4);
  memcpy(&verdict[13], &point.y, 4);
  // At 9 s the edit comes after the last report at 7.5 s, so the charge it judges has already been
  // dropped when the replay reaches it.
  s.push_back(entry(FlightLogEdit, T0 + 9000, verdict));
  return s;
}

}  // namespace

// Waypoints: one per drop at the vehicle's place and time, spheres numbered
// from the log's first Aurex status, a cone by its dropper's counter, charges
// by their verdict, weight and id; in raw mode a waypoint's elevation is
// GLOBAL_POSITION_INT's and a track point's GPS_RAW_INT's.
TEST(GpxExport, WaypointsNameEveryDrop) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  ListRig rig;
  rig.write(dropFlight(&encoder), "drops.svlog3");
  // The photo table's replay first records the charges again.
  rig.exportLog("drops.svlog3",
                1ull << FlightLogExportPhotoInfo | 1ull << ((u32)FlightLogExportGpx + (u32)GpxElevationRaw));
  // Checked before the file is opened, so that a failed export shows its own error text and not a
  // missing file.
  ASSERT_EQ(text(rig.list->exportError), "");
  std::string path = rig.appFile("Flight Logs GPX/drops.gpx");
  shell("xmllint --noout '" + path + "'");
  std::string points = python(rig.home, R"(import sys, gpxpy
g = gpxpy.parse(open(sys.argv[1]))
for p in g.waypoints:
    print('%s|%.6f %.6f|%s|%s' % (p.name, p.latitude, p.longitude, p.elevation, p.time.strftime('%H:%M:%S')))
print('track %d %s' % (len(g.tracks[0].segments[0].points), g.tracks[0].segments[0].points[0].elevation))
)",
                              "'" + path + "'");
  struct Expected {
    const char* name;
    int place;
  };
  // Names and places follow from dropFlight's reports. The third report adds two spheres but gives
  // one waypoint, Drop 3, with no Drop 2; Drop 5 is the cone counter's value. The same tag serves
  // all three charges: the edit makes the first a dud, the armed one exploded and the unarmed one
  // is a ditch.
  const Expected drops[] = {{"Drop 1", 2},  {"Drop 3", 3},   {"Drop 5", 4},
                            {"Dud 4 lb ID:1234", 5}, {"Exploded 4 lb ID:1234", 6}, {"Ditch 4 lb ID:1234", 7}};
  std::string expected;
  for (const Expected& d : drops) {
    // Half a second is added because the waypoint has the time of the report, not of the position
    // entry before it.
    DateTime t = dateTimeFromMilliseconds(T0 + 1000 * d.place + 500 + UnixEpochMsSince1601);
    char line[160];
    snprintf(line, sizeof line, "%s|%.6f %.6f|1234.567|%s:%s:%s\n", d.name, dropLatitude(d.place),
             dropLongitude(d.place), t.hourText, t.minuteText, t.secondText);
    expected += line;
  }
  // One track point per Augmented Position entry, seven in all, with the GPS altitude of 1250 m,
  // while the waypoints above have 1234.567.
  expected += "track 7 1250.0\n";
  EXPECT_EQ(points, expected);
}

// V2 CSV: 77 fields on the first row and 66 after, a row at most every
// 101 ms of quiet telemetry, the diagnostics with the status text's comma and
// line feed made harmless; GDAL places one point per row.
TEST(V2CsvExport, PeersReadEveryRow) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  LoadedFixture f(&encoder);
  TemporaryHome home;
  // The callback checks the return value in the counting pass as well as in the writing pass.
  std::string csv = twoPasses([&](ByteWriter* w) {
    EXPECT_EQ(exportV2Csv(f.replay.get(), f.index(), makeString("flight.svlog3"), ~0u, w), 1u);
  });
  std::string path = home.home + "/v2.csv";
  writeWholeFile(path, csv);
  // Row 0 is the heading and row 1 the first data row, both 77 fields wide. The set of lengths
  // taken from row 2 on must hold nothing but 66.
  std::string out = python(home, R"(import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
print(len(rows[0]), len(rows[1]), len(rows))
print(set(len(r) for r in rows[2:]))
for r in rows[1:]:
    print(r[0], r[3], r[4], r[7], r[28], r[29], r[56], r[57], r[61], '|'.join(r[67:71]) if len(r) > 66 else '')
)",
                           "'" + path + "'");
  // The count of parsed rows equals the count of line feeds just when no field contains one; a
  // line feed kept from the status text would break this.
  EXPECT_EQ(out.substr(0, out.find('\n')), "77 77 " + std::to_string(std::count(csv.begin(), csv.end(), '\n')));
  EXPECT_NE(out.find("{66}"), std::string::npos) << out;
  // The sensor masks are 33 present, 33 enabled and 1 healthy, so bit 32, the GPS, is enabled but
  // not healthy. The text "Hello, pilot\nbye" follows, its comma now a semicolon and its line feed
  // a space.
  EXPECT_NE(out.find("GPS Error;Hello; pilot bye"), std::string::npos) << csv;
  // The first position row in the units of the table: 50000 mm is 50.000 m, 22200 mV is 22.200 V,
  // and 1530 hundredths of an ampere are written as -15.300, with the sign turned for a discharge.
  EXPECT_NE(out.find(std::to_string(T0 + 1000) + " 42.9389020 -122.1459840 50.000 22.200 -15.300 12 4 GPS Error"),
            std::string::npos)
      << out;
  // The 18 bytes of uid2 are printed as hex, so 250 and 255 end the text as FAFF. The version
  // 17629951 is 0x010D02FF: 1, 13 and 2, with 255 in the low byte for an official release.
  EXPECT_NE(out.find("vendor ID: 12677 product ID: "
                     "7||0x00000000000000000000000000010203FAFF|1.13.2 Official"),
            std::string::npos)
      << out;
  shell("ogr2ogr -f GeoJSON '" + home.home + "/o.json' '" + path +
        "' -oo X_POSSIBLE_NAMES=Longitude -oo Y_POSSIBLE_NAMES=Latitude");
  std::string count = python(home,
                             "import json, "
                             "sys\nprint(len(json.load(open(sys.argv[1]))['features']))\n",
                             "'" + home.home + "/o.json'");
  // Every line but the heading must become a feature, so one is taken off the count of line feeds.
  EXPECT_EQ(std::stoi(count), (int)std::count(csv.begin(), csv.end(), '\n') - 1);
}

// Rows follow the entries at most one per 101 ms of quiet telemetry: exactly
// 100 ms after a row writes none, 101 ms writes one; a changed Aurex drop
// count or a new status text writes a row sooner.
TEST(V2CsvExport, ARowAfter101MsOrAtEveryChange) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  std::string heartbeat = frameSpec("HEARTBEAT",
                                    "{\"type\":2,\"autopilot\":3,\"base_mode\":129,\"custom_mode\":5,"
                                    "\"system_status\":4}");
  auto position = [](i64 t) { return entry(FlightLogAugmentedPosition, t, positionPayload(42.9, -122.1, 1, 2, 3)); };
  auto aurex = [&](i64 t, i16 dropped) {
    return entry(FlightLogIncomingMavlink, t,
                 encoder.datagram("[" + carrierSpec({{PayloadAurexStatus, aurexStatus(dropped, 0)}}) + "]"));
  };
  // The gaps sit on both sides of the limit. After the row at 1000, 1100 is 100 ms later and gives
  // none, 1101 gives one. At 1150 the first Aurex status reports 0 drops, no change; 1160 reports
  // 1 and writes at once, as does the text at 1200. That row restarts the wait, so 1300 is too
  // early and 1301 is not.
  std::vector<PlannedEntry> log = {
      entry(FlightLogHeader, T0, headerPayload("1.2.3", "Sorvane Flight")),
      entry(FlightLogIncomingMavlink, T0 + 1000, encoder.datagram("[" + heartbeat + "]")),
      position(T0 + 1100),
      position(T0 + 1101),
      aurex(T0 + 1150, 0),
      aurex(T0 + 1160, 1),
      entry(FlightLogIncomingMavlink, T0 + 1200,
            encoder.datagram("[" + frameSpec("STATUSTEXT", "{\"severity\":4,\"text\":\"Wind\"}") + "]")),
      position(T0 + 1300),
      position(T0 + 1301),
  };
  TemporaryHome home;
  LoadedLog loaded(readWholeFile(writeWithPython(home, log, "rows.svlog3")));
  HeapRecord<FlightLogReplay> replay;
  std::string csv = twoPasses([&](ByteWriter* w) {
    EXPECT_EQ(exportV2Csv(replay.get(), &loaded.index, makeString("rows.svlog3"), 0, w), 1u);
  });
  std::string path = home.home + "/v2.csv";
  writeWholeFile(path, csv);
  std::string times = python(home, R"(import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
print(' '.join(str(int(r[0]) - int(sys.argv[2])) for r in rows[1:]))
)",
                             "'" + path + "' " + std::to_string(T0));
  // Times relative to T0. The early rows at 1160 and 1200 count as rows for the 101 ms wait too:
  // otherwise the last one would come at 1300.
  EXPECT_EQ(times, "1000 1101 1160 1200 1301\n") << csv;
}

// Parameter files: five tab-separated columns for python, names in byte
// order, REAL32 0.1 in full, integers as integers, one file per component.
TEST(ParameterFile, PythonReadsTheValuesNodeMavlinkSent) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  LoadedFixture f(&encoder);
  initFlightLogReplay(f.replay.get(), makeString("flight.svlog3"), ~0u);
  // The cursor starts at the first entry and the end time is unbounded, so the whole log is
  // replayed before the parameter store is read.
  i64 cursor = 0;
  replayExportTo(&cursor, INT64_MAX, f.index(), f.replay.get());
  const ParameterStore* store = &f.replay->drone.parameters;
  // The component key is the system id in the high byte and the component id in the low one: 257
  // for the autopilot 1.1 and 410 for the gimbal 1.154.
  std::string px4 = twoPasses([&](ByteWriter* w) { writeParameterFile(store, 1 << 8 | 1, 0, 0, w); });
  std::string gimbal = twoPasses([&](ByteWriter* w) { writeParameterFile(store, 1 << 8 | 154, 0, 0, w); });
  // The comparison starts at the MAVLink heading and leaves out what is written above it. Three
  // values came of the 900 announced, and a time of 0 prints as the start of 1601. COM_LOW_BAT_ACT
  // was sent as the float 7.006e-45, whose bits are the integer 5. SDLOG_MODE_EXACT fills all 16
  // characters of param_id, so it arrives without a terminator.
  EXPECT_EQ(px4.substr(px4.find("# MAVLink")),
            "# MAVLink component 1.1\n#\n# 3/900 parameters\n"
            "# Recorded on 1601/1/1 0:00:00\n"
            "# Parameters are transmitted bytewise as their type\n#\n"
            "# Vehicle-Id Component-Id Name Value Type\n"
            "1\t1\tCOM_LOW_BAT_ACT\t5\t6\n"
            "1\t1\tMPC_XY_CRUISE\t0.100000001490116119\t9\n"
            "1\t1\tSDLOG_MODE_EXACT\t1\t6\n");
  // This component sent its integer as the float -3, not as the bits of one. Reading it bytewise,
  // as for the autopilot, would give a huge number.
  EXPECT_NE(gimbal.find("1\t154\tSTATUS_RATE\t-3\t6\n"), std::string::npos) << gimbal;
  TemporaryHome home;
  writeWholeFile(home.home + "/p.params", px4);
  std::string out = python(home, R"(import csv, sys
from decimal import Decimal
import struct
rows = [r for r in csv.reader(open(sys.argv[1]), delimiter='\t') if not r[0].startswith('#')]
print(set(len(r) for r in rows))
f32 = struct.unpack('<f', struct.pack('<f', 0.1))[0]
print(rows[1][3] == '%.18f' % Decimal(f32))
)",
                           "'" + home.home + "/p.params'");
  // Five fields in every data row, and the value of MPC_XY_CRUISE equal to the 32-bit float
  // nearest to 0.1 at 18 decimals.
  EXPECT_EQ(out, "{5}\nTrue\n");
}

// The ADS-B header compiles, and a C program that includes it prints the
// records node-mavlink encoded, hostile callsigns included.
TEST(AdsbExport, GccBuildsTheRecordsNodeMavlinkSent) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  LoadedFixture f(&encoder);
  TemporaryHome home;
  std::string header =
      twoPasses([&](ByteWriter* w) { exportAdsbHeader(f.index(), makeString("flight log-2.svlog3"), w); });
  // The names come from the log's name without its extension. The space and the hyphen cannot
  // stand in a C identifier and become underscores; the guard is in capitals, the array name keeps
  // its case.
  EXPECT_NE(header.find("#ifndef FLIGHT_LOG_2_ADSB\n"), std::string::npos);
  EXPECT_NE(header.find("flight_log_2_AdsbRecords[] = {\n"), std::string::npos);
  // The first column is milliseconds since the log's start: the fixture logs its traffic at T0 +
  // 2500.
  EXPECT_NE(header.find("{   2500, 0xABC123,   429389020,"), std::string::npos) << header;
  writeWholeFile(home.home + "/flight_log_2_adsb.h", header);
  // A syntax check of the header by itself, with stdint.h put in ahead of it for the fixed-width
  // types.
  shell("gcc -std=gnu11 -fsyntax-only -include stdint.h -x c '" + home.home + "/flight_log_2_adsb.h'");
  writeWholeFile(home.home + "/main.c", R"(#include <stdint.h>
#include <stdio.h>
#include "flight_log_2_adsb.h"
int main(void) {
  for (unsigned i = 0; i < sizeof flight_log_2_AdsbRecords / sizeof flight_log_2_AdsbRecords[0]; ++i) {
    const struct AdsbRecord* r = &flight_log_2_AdsbRecords[i];
    printf("%u %u %d %d %d %u %u %d %u %u %u ", r->millis, r->ICAO_address, r->lat, r->lon, r->altitude,
           r->heading, r->hor_velocity, r->ver_velocity, r->flags, r->squawk, r->altitude_type);
    for (int c = 0; c < 9; ++c) printf("%02x", (unsigned char)r->callsign[c]);
    printf(" %u %u\n", r->emitter_type, r->tslc);
  }
  return 0;
}
)");
  // Warnings count as errors, so a constant that does not fit its field or a badly written
  // callsign literal can stop the build even where C would accept it.
  shell("gcc -std=gnu11 -Wall -Werror -o '" + home.home + "/adsb' '" + home.home + "/main.c'");
  std::string printed = shell("'" + home.home + "/adsb'");
  // What node-mavlink put on the wire for each record.
  std::string expected;
  for (const AdsbSpec& a : fixtureAdsb()) {
    // Parsing the JSON string gives the raw bytes, quotes, backslashes and control characters
    // included. The field holds 9 bytes: shorter callsigns are filled with zeros, and ABCDEFGHI
    // fills it with no terminator.
    std::string callsign = JsonParser(a.callsignJson).parse().str();
    callsign.resize(9, '\0');
    char line[256];
    // The second record's 0x1FFFFFF is wider than an ICAO address and is expected as 0xFFFFFF,
    // 16777215.
    snprintf(line, sizeof line, "2500 %u %d %d %d %u %u %d %u %u %u ", a.icao & 0xFFFFFF, a.lat, a.lon, a.altitude,
             a.heading, a.horVelocity, a.verVelocity, a.flags, a.squawk, a.altitudeType);
    expected += line;
    for (char c : callsign) {
      // The cast keeps a byte above 0x7F from being sign-extended and printed as eight hex digits.
      snprintf(line, sizeof line, "%02x", (u8)c);
      expected += line;
    }
    snprintf(line, sizeof line, " %u %u\n", a.emitterType, a.tslc);
    expected += line;
  }
  // The ICAO field keeps the low 24 bits as written.
  EXPECT_EQ(printed, expected) << header;

  std::string empty = twoPasses([&](ByteWriter* w) { exportAdsbHeader(f.index(), makeString("9lives"), w); });
  // A C identifier cannot begin with a digit, so 9lives gets an underscore in front.
  EXPECT_NE(empty.find("#ifndef _9LIVES_ADSB\n"), std::string::npos);
}

// Input latency: every row has eight fields; the first row is at 0.000.
TEST(InputLatencyExport, RowsOfEightFields) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  TemporaryHome home;
  std::vector<PlannedEntry> flight = fixtureFlight(&encoder);
  // An axes entry of 18 bytes with the two floats at offsets 10 and 14; everything before them is
  // zero.
  std::vector<u8> axes(18, 0);
  f32 x = 0.25f, y = -1.0f;
  memcpy(axes.data() + 10, &x, 4);
  memcpy(axes.data() + 14, &y, 4);
  // Placed after the setting and the Header and before the first datagram at T0 + 100, so the
  // entries stay in time order and the axes make the first row.
  flight.insert(flight.begin() + 2, entry(FlightLogControllerAxes, T0 + 50, axes));
  LoadedLog log(readWholeFile(writeWithPython(home, flight, "latency.svlog3")));
  HeapRecord<FlightLogReplay> replay;
  std::string csv = twoPasses(
      [&](ByteWriter* w) { exportInputLatencyCsv(replay.get(), &log.index, makeString("latency.svlog3"), ~0u, w); });
  std::vector<std::string> lines;
  for (size_t a = 0, b; a < csv.size(); a = b + 1) {
    b = csv.find('\n', a);
    lines.push_back(csv.substr(a, b - a));
  }
  ASSERT_GE(lines.size(), 3u);
  // No telemetry has come yet, so just the time and the two axes are filled: 0.25 is written to
  // one decimal as 0.3, and -1 stays -1.
  EXPECT_EQ(lines[1], "0.000,,,,0.3,,,-1");
  // Seven commas separate eight fields, empty ones included. The heading at index 0 is not
  // counted.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 7) << i;
  // The clock runs from the axes at T0 + 50, so the attitude at T0 + 1000 is at 0.950, and its
  // 5000 ms since boot are 5.000. Radians become degrees: roll 0.1 is 5.7 and its rate 0.01 is
  // 0.6, pitch -0.2 is -11.5 and its rate 0.02 is 1.1. The axis fields are empty in this row.
  EXPECT_NE(csv.find("0.950,5.000,5.7,0.6,,-11.5,1.1,\n"), std::string::npos) << csv;
}

namespace {

// A WIRIS Pro camera (1.100) on a Pixy U gimbal (1.154) over a level
// vehicle: a recording that began at the log's start, two captures 40 ms
// apart and then nine in one datagram, the gimbal turning every 100 ms.
std::vector<PlannedEntry> cameraFlight(MavlinkEncoder* e) {
  // MAVLink carries these names as arrays of 32 bytes, so the text is written as numbers and
  // filled up with zeros.
  auto bytes32 = [](const std::string& t) {
    std::string a = "[";
    for (size_t i = 0; i < 32; ++i) a += (i ? "," : "") + std::to_string(i < t.size() ? (u8)t[i] : 0);
    return a + "]";
  };
  auto capture = [](int n) {
    char name[64];
    snprintf(name, sizeof name, "IMG_%04d.JPG", n);
    return frameSpec("CAMERA_IMAGE_CAPTURED",
                     std::string("{\"capture_result\":1,\"image_index\":") + std::to_string(n) + ",\"file_url\":\"" +
                         name + "\"}",
                     1, 100);
  };
  auto version = [](const char* name, int value) {
    return frameSpec("PARAM_VALUE",
                     std::string("{\"param_id\":\"") + name + "\",\"param_value\":" + std::to_string(value) +
                         ",\"param_type\":6,\"param_count\":9,\"param_index\":0}",
                     1, 154);
  };
  std::vector<PlannedEntry> s;
  s.push_back(entry(FlightLogHeader, T0, headerPayload("1.2.3", "Sorvane Flight")));
  s.push_back(entry(FlightLogIncomingMavlink, T0,
                    e->datagram("[" + frameSpec("HEARTBEAT", "{\"type\":2,\"autopilot\":12}") + "," +
                                frameSpec("CAMERA_INFORMATION",
                                          "{\"vendor_name\":" + bytes32("WORKSWELL") +
                                              ",\"model_name\":" + bytes32("WIRIS-Pro") + ",\"cam_definition_uri\":\"\"}",
                                          1, 100) +
                                "]")));
  // Once the camera is known, its gimbal and its recording, still at the
  // log's start.
  s.push_back(entry(FlightLogIncomingMavlink, T0,
                    e->datagram("[" + frameSpec("HEARTBEAT", "{\"type\":26,\"autopilot\":8}", 1, 154) + "," +
                                version("VERSION_X", 8) + "," + version("VERSION_Y", 0) + "," +
                                version("VERSION_Z", 0) + "," +
                                frameSpec("CAMERA_CAPTURE_STATUS", "{\"video_status\":1}", 1, 100) + "]")));
  // 31 steps of 100 ms from T0 + 1000 to T0 + 4000. The gimbal's yaw is 10 + i degrees, so a row's
  // time tells which angle it should hold. The speeds of 300 and 400 cm/s make 5 m/s over the
  // ground.
  for (int i = 0; i <= 30; ++i) {
    i64 t = T0 + 1000 + 100 * i;
    std::string frames =
        "[" +
        frameSpec("GLOBAL_POSITION_INT", "{\"lat\":" + std::to_string(429389020 + 10 * i) +
                                             ",\"lon\":-1221459840,\"alt\":123456,\"relative_alt\":20000,\"vx\":300,"
                                             "\"vy\":400,\"vz\":0}") +
        "," + frameSpec("ATTITUDE", "{\"roll\":0,\"pitch\":0,\"yaw\":0.5}") + "," +
        frameSpec("MOUNT_ORIENTATION", "{\"roll\":2,\"pitch\":-30,\"yaw\":" + std::to_string(10 + i) + "}", 1, 154);
    // The recording stops at T0 + 3500. It began at T0, so it is three and a half seconds long.
    if (i == 25) frames += "," + frameSpec("CAMERA_CAPTURE_STATUS", "{\"video_status\":0}", 1, 100);
    s.push_back(entry(FlightLogIncomingMavlink, t, e->datagram(frames + "]")));
    // The entry at i = 3 has no map altitude; the others have 1500 m.
    s.push_back(entry(FlightLogAugmentedPosition, t, positionPayload(42.938902 + 1e-6 * i, -122.145984, 20, i == 3 ? NAN : 1500, 30)));
    if (i == 10) {
      // Captures at T0 + 2001 and T0 + 2041, closer together than the 101 ms between telemetry
      // rows, so the second one is kept just if captures have rows of their own.
      s.push_back(entry(FlightLogIncomingMavlink, t + 1, e->datagram("[" + capture(1) + "]")));
      s.push_back(entry(FlightLogIncomingMavlink, t + 41, e->datagram("[" + capture(2) + "]")));
    }
    if (i == 15) {
      // Captures 3 to 11 arrive in a single datagram, so the replay takes all nine in one step,
      // one more than it keeps.
      std::string nine = "[";
      for (int n = 3; n <= 11; ++n) nine += (n > 3 ? "," : "") + capture(n);
      s.push_back(entry(FlightLogIncomingMavlink, t + 50, e->datagram(nine + "]")));
    }
  }
  return s;
}

// The camera flight's camera without its gimbal, switched on and off: 32
// recordings of each of its two feeds, each a second long. Without gimbal
// angles no recording has a metadata row, so each also has a time-shift
// table: 129 files of photo and video metadata alone.
std::vector<PlannedEntry> manyRecordings(MavlinkEncoder* e) {
  std::vector<PlannedEntry> s = cameraFlight(e);
  // Cuts off the datagram with the gimbal's heartbeat and the first recording, as well as all
  // positions.
  s.resize(2);  // the header and the camera
  for (int i = 0; i < 64; ++i) {
    i64 t = T0 + 1000 + 1000 * i;
    // Even steps switch recording on and odd ones off. 64 steps make 32 recordings, and the last
    // step is odd, so none is left running at the end.
    std::string frames = "[" + frameSpec("CAMERA_CAPTURE_STATUS",
                                         "{\"video_status\":" + std::to_string(i % 2 ? 0 : 1) + "}", 1, 100);
    s.push_back(entry(FlightLogIncomingMavlink, t, e->datagram(frames + "]")));
  }
  return s;
}

std::vector<std::vector<std::string>> csvRows(const TemporaryHome& home, const std::string& path) {
  // Python's csv module does the parsing, and each row comes back as one line of JSON. Commas,
  // quotes and line feeds within a cell are thus kept without a second CSV reader here. The
  // heading is row 0 of the result.
  std::string out = python(home, R"(import csv, sys, json
for r in csv.reader(open(sys.argv[1], newline='')):
    print(json.dumps(r))
)", "'" + path + "'");
  std::vector<std::vector<std::string>> rows;
  for (size_t a = 0, b; a < out.size(); a = b + 1) {
    b = out.find('\n', a);
    Json row = JsonParser(out.substr(a, b - a)).parse();
    std::vector<std::string> cells;
    for (const Json& cell : row.items) cells.push_back(cell.str());
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

// The photo table and the video tables of a camera flight, queued through
// the log list: capture rows at the captures' own times (40 ms apart both
// kept, nine at once keep the newest eight), telemetry rows 101 ms apart;
// one metadata table per recorded feed with the relative gimbal angles, and
// a negative time shift for a recording that began with the log.
TEST(PhotoFmvExport, CapturesAndRecordingsOfACameraFlight) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  ListRig rig;
  rig.write(cameraFlight(&encoder), "camera.svlog3");
  rig.exportLog("camera.svlog3", 1ull << FlightLogExportPhotoInfo | 1ull << FlightLogExportFmv);
  // One recording, counted once for the visible feed and once for the thermal one.
  ASSERT_EQ(rig.list->recordingCount, 2u);
  std::vector<std::string> paths;
  for (i32 i = 0; i < rig.list->exportFileCount; ++i) paths.push_back(text(rig.list->exportFilePaths[i]));
  // The photo table comes first, then each feed's metadata followed by its time shift. The two
  // numbers in a name are the recording's start and length in whole seconds: it starts at 0, and
  // 3.5 s is cut to 3.
  std::vector<std::string> expected = {
      "Exported Photo Info/camera_photo_info.csv",
      "Exported FMV Metadata/camera_fmv_0_3_Wiris_Pro_Visible.csv",
      "Exported FMV Metadata/camera_fmv_0_3_Wiris_Pro_Visible_timeshift.csv",
      "Exported FMV Metadata/camera_fmv_0_3_Wiris_Pro_Thermal.csv",
      "Exported FMV Metadata/camera_fmv_0_3_Wiris_Pro_Thermal_timeshift.csv",
  };
  EXPECT_EQ(paths, expected);

  std::vector<std::vector<std::string>> photo = csvRows(rig.home, rig.appFile(expected[0]));
  std::vector<std::string> captured;
  i64 previous = 0;
  for (size_t r = 1; r < photo.size(); ++r) {
    ASSERT_EQ(photo[r].size(), 11u) << r;
    i64 time = std::stoll(photo[r][0]);
    // Column 2 holds the captured file's name and is empty in a telemetry row. Such a row must
    // come more than 100 ms after the row before it, whichever kind that was, while a capture row
    // may follow at any distance. The first row has nothing to be measured against.
    if (!photo[r][2].empty()) {
      captured.push_back(photo[r][2]);
    } else if (previous != 0) {
      EXPECT_GT(time - previous, 100) << r;
    }
    previous = time;
  }
  std::vector<std::string> kept = {"IMG_0001.JPG", "IMG_0002.JPG"};
  // Number 3 is missing: it is the oldest of the nine captures that came at once, and eight are
  // kept.
  for (int n = 4; n <= 11; ++n) kept.push_back("IMG_00" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".JPG");
  EXPECT_EQ(captured, kept);

  std::vector<std::vector<std::string>> fmv = csvRows(rig.home, rig.appFile(expected[1]));
  ASSERT_GT(fmv.size(), 10u) << readWholeFile(rig.appFile(expected[1]));
  EXPECT_EQ(fmv[0].size(), 13u);
  for (size_t r = 1; r < fmv.size(); ++r) {
    ASSERT_EQ(fmv[r].size(), 13u);
    // The datagrams' altitude of 123456 mm, not the 1500 m of the Augmented Position entries.
    EXPECT_EQ(fmv[r][3], "123.456000") << "a position without a map altitude: the GPS altitude";
    EXPECT_EQ(fmv[r][4], "5") << "3 m/s north, 4 east";
    EXPECT_NEAR(std::stod(fmv[r][9]), -30, 1e-3) << "relative elevation";
    EXPECT_NEAR(std::stod(fmv[r][10]), 2, 1e-3) << "relative roll";
    EXPECT_NEAR(std::stod(fmv[r][11]), 58.2, 1e-3);
  }
  // Column 0 is in microseconds. Its milliseconds past T0 + 1000, divided by 100, give the step i,
  // and the gimbal's yaw at that step was 10 + i. The vehicle's own yaw of 0.5 radian is not in
  // the result, as the angle is relative.
  EXPECT_NEAR(std::stod(fmv[1][8]), 10 + (std::stoll(fmv[1][0]) / 1000 - T0 - 1000) / 100, 1e-3) << "azimuth";
  std::string shift = readWholeFile(rig.appFile(expected[2]));
  // The recording began at T0 but its first metadata row needs telemetry, which starts a second
  // later. The shift is that gap with a minus sign: a first row at T0 + 1000 would give -1.000.
  i64 firstRow = std::stoll(fmv[1][0]) / 1000;
  char value[32];
  snprintf(value, sizeof value, "-%lld.%03lld\n", (long long)((firstRow - T0) / 1000),
           (long long)((firstRow - T0) % 1000));
  EXPECT_EQ(shift, std::string("Elapsed Time into video (days.hours:minutes:seconds),\"Time Shift (seconds).  Video "
                               "relative to metadata. If video lags footprint, use negative values\"\n0.00:00:00,") +
                       value);
}

// A log with more files to export than the job's table holds: the job fills
// its 128 places in order and adds nothing past them.
TEST(FlightLogJob, StopsAddingFilesAfter128) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  ListRig rig;
  rig.write(manyRecordings(&encoder), "many.svlog3");
  // Sets the bit of every export kind, so that GPX and V2 files are asked for as well and compete
  // for the same table.
  rig.exportLog("many.svlog3", (1ull << FlightLogExportKindCount) - 1);
  ASSERT_EQ(rig.list->recordingCount, 64u);
  ASSERT_EQ(rig.list->exportFileCount, 128);
  EXPECT_EQ(text(rig.list->exportFilePaths[0]), "Exported Photo Info/many_photo_info.csv");
  // Place 0 is the photo table and recording k takes places 1 + 2k and 2 + 2k. The last, k = 63,
  // has its metadata at 127, and its time shift would be at 128, past the end. It started at
  // second 63 and lasted 1 s.
  EXPECT_EQ(text(rig.list->exportFilePaths[127]), "Exported FMV Metadata/many_fmv_63_1_Wiris_Pro_Thermal.csv");
  size_t written = 0;
  for (const auto& folder : {"Exported Photo Info", "Exported FMV Metadata", "Flight Logs GPX", "Exported V2 Csv"}) {
    std::string path = rig.appFile(folder);
    // A kind that got no place in the table may have no folder, and iterating over a missing one
    // would throw.
    if (!std::filesystem::exists(path)) continue;
    for (const auto& file : std::filesystem::directory_iterator(path)) written += file.is_regular_file();
  }
  // The files on disk are counted too, to show that each place in the table was written and
  // nothing beyond it.
  EXPECT_EQ(written, 128u);
}

// The replay through the drone link's readers alone gives, entry for entry,
// everything the brief and the viewer's counting pass read as the full
// replay gives it: payload statuses and drops, charges, recordings and
// captures, the vehicle's identity and place, and what the position entries
// carry.
TEST(FlightLogReplay, TheReadersAloneGiveWhatTheBriefAndTheViewerRead) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  TemporaryHome home;
  struct Case {
    const char* what;
    std::vector<PlannedEntry> planned;
  } cases[] = {
      {"the fixture flight", fixtureFlight(&encoder)},
      {"payload drops and charges", dropFlight(&encoder)},
      {"a camera flight", cameraFlight(&encoder)},
      {"many recordings", manyRecordings(&encoder)},
  };
  // Both records serve all the cases and are set up anew for each one, so no state of the flight
  // before may leak into the next.
  HeapRecord<FlightLogReplay> full, reading;
  for (const Case& c : cases) {
    LoadedLog log(readWholeFile(writeWithPython(home, c.planned, "readers.svlog3")));
    initFlightLogReplay(full.get(), makeString("readers.svlog3"), 0);
    initFlightLogReplay(reading.get(), makeString("readers.svlog3"), 0);
    // Each replay has a cursor of its own, and both are moved in step so that their states can be
    // compared after every entry.
    i64 fullCursor = 0, readingCursor = 0;
    i64 recordings = 0, captures = 0;
    for (i64 i = 0; i < log.index.entryCount; ++i) {
      ReplayStep a = replayFlightLogTo(&fullCursor, INT64_MAX, 1000, nullptr, nullptr, &log.index, full.get());
      ReplayStep b = replayFlightLogStateTo(&readingCursor, INT64_MAX, 1000, &log.index, reading.get());
      // An assertion and not an expectation: once the two replays stand at different entries,
      // comparing their states means nothing.
      ASSERT_EQ(a.type, b.type) << c.what << " " << i;
      const FlightLogReplay* f = full.get();
      const FlightLogReplay* r = reading.get();
      std::string at = std::string(c.what) + ", entry " + std::to_string(i);
      EXPECT_EQ(f->replayTime, r->replayTime) << at;
      const AurexState* fa = &f->drone.payload.aurexState;
      const AurexState* ra = &r->drone.payload.aurexState;
      EXPECT_EQ(fa->lastStatusTime, ra->lastStatusTime) << at;
      EXPECT_EQ(fa->dropCountA, ra->dropCountA) << at;
      EXPECT_EQ(fa->dropCountB, ra->dropCountB) << at;
      EXPECT_EQ(fa->dropping, ra->dropping) << at;
      EXPECT_EQ(f->drone.payload.nimbrilState.lastStatusTime, r->drone.payload.nimbrilState.lastStatusTime) << at;
      EXPECT_EQ(f->drone.payload.nimbrilState.dropCount, r->drone.payload.nimbrilState.dropCount) << at;
      // Compares the whole drop record, so a difference in any charge's place, time or verdict is
      // found without naming the fields.
      EXPECT_EQ(memcmp(&f->kobaDrops, &r->kobaDrops, sizeof f->kobaDrops), 0) << at;
      EXPECT_EQ(f->aurexDrops.realCount + f->aurexDrops.simulatedCount,
                r->aurexDrops.realCount + r->aurexDrops.simulatedCount) << at;
      EXPECT_EQ(memcmp(f->aurexDrops.coordinates, r->aurexDrops.coordinates, sizeof f->aurexDrops.coordinates), 0)
          << at;
      for (i32 k = 0; k < RecordableCameraCount; ++k) {
        const RecordableCamera* fc = &f->drone.recordableCameras[k];
        const RecordableCamera* rc = &r->drone.recordableCameras[k];
        EXPECT_EQ(fc->recording, rc->recording) << at << " camera " << k;
        EXPECT_EQ(fc->recordingTimeMs, rc->recordingTimeMs) << at << " camera " << k;
        EXPECT_EQ(text(fc->name), text(rc->name)) << at << " camera " << k;
        // Adds one for every camera recording at every entry, so this is not a number of
        // recordings. It serves to show that the comparison met a running one.
        recordings += fc->recording;
      }
      EXPECT_EQ(f->drone.sharedCamera.captures.count, r->drone.sharedCamera.captures.count) << at;
      captures = f->drone.sharedCamera.captures.count;
      const VehicleState* fv = &f->drone.vehicle;
      const VehicleState* rv = &r->drone.vehicle;
      EXPECT_EQ(fv->autopilotVersionReceived, rv->autopilotVersionReceived) << at;
      EXPECT_EQ(fv->uid, rv->uid) << at;
      EXPECT_EQ(memcmp(fv->uid2, rv->uid2, sizeof fv->uid2), 0) << at;
      EXPECT_EQ(fv->vendorId, rv->vendorId) << at;
      EXPECT_EQ(fv->productId, rv->productId) << at;
      EXPECT_EQ(fv->capabilities, rv->capabilities) << at;
      EXPECT_EQ(fv->autopilotSenderIds, rv->autopilotSenderIds) << at;
      EXPECT_EQ(fv->modeClass, rv->modeClass) << at;
      EXPECT_EQ(fv->relativeAltitude, rv->relativeAltitude) << at;
      EXPECT_EQ(fv->position.latitude, rv->position.latitude) << at;
      EXPECT_EQ(fv->position.longitude, rv->position.longitude) << at;
      // Compared as bytes because these altitudes can be NAN, as in the fixture's position
      // entries, and NAN is not equal to itself under EXPECT_EQ.
      EXPECT_EQ(memcmp(&f->altitudeAgl, &r->altitudeAgl, sizeof f->altitudeAgl), 0) << at;
      EXPECT_EQ(memcmp(&f->altitudeMslFromElevationMap, &r->altitudeMslFromElevationMap, 4), 0) << at;
      EXPECT_EQ(memcmp(&f->altitudeMslFromInputtedTakeoffElevation, &r->altitudeMslFromInputtedTakeoffElevation, 4),
                0) << at;
      EXPECT_EQ(f->lastStepDistance, r->lastStepDistance) << at;
      EXPECT_EQ(f->distanceFlown, r->distanceFlown) << at;
      // Stops at the first entry that differs, as later ones would mostly repeat the same
      // difference. The failure flag belongs to the whole test, so after a failure each later case
      // also ends after its first entry.
      if (::testing::Test::HasFailure()) break;
    }
    if (std::string(c.what) == "many recordings") {
      // Two replays that both miss every recording would agree as well; this makes sure there was
      // something to compare. The captures below are checked for the same reason.
      EXPECT_GT(recordings, 0) << "the case holds recordings";
    }
    if (std::string(c.what) == "a camera flight") {
      EXPECT_GT(captures, 0) << "the case holds captures";
    }
  }
}
