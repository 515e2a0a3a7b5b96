// The exports of a log the python writer made from node-mavlink's datagrams,
// read back by independent peers: xmllint, GDAL's ogrinfo and ogr2ogr,
// gpsbabel, python's csv and gpxpy modules, and gcc for the C header.
#include "FlightLog/FlightLogExportSupport.h"

namespace {

// One export run twice as the job runs it: both passes give the same size.
template <typename Export>
std::string twoPasses(Export run) {
  ByteWriter counter = makeCountingWriter();
  run(&counter);
  std::string out((size_t)counter.position, '\0');
  ByteWriter w = makeByteWriter(out.data(), counter.position);
  run(&w);
  EXPECT_EQ(w.position, counter.position);
  EXPECT_EQ(w.overflow, 0);
  return out;
}

struct LoadedFixture {
  std::string bytes;
  std::unique_ptr<LoadedLog> log;
  HeapRecord<FlightLogReplay> replay;
  LoadedFixture(MavlinkEncoder* e, bool withMapGap = true) {
    TemporaryHome home;
    bytes = readWholeFile(writeWithPython(home, fixtureFlight(e, withMapGap), "fixture.svlog3"));
    log = std::make_unique<LoadedLog>(bytes);
  }
  const FlightLogIndex* index() const { return &log->index; }
};

std::string shell(const std::string& command, bool* ok = nullptr) {
  std::string out;
  bool success = runPeer(command, &out);
  if (ok)
    *ok = success;
  else
    EXPECT_TRUE(success) << command << "\n" << out;
  return out;
}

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
  String name = makeString("a&b<c>.svlog3");
  for (u32 mode : {0u, 3u, 4u}) {
    std::string gpx = twoPasses([&](ByteWriter* w) { exportGpx(f.replay.get(), f.index(), name, ~0u, mode, w); });
    std::string path = home.home + "/f" + std::to_string(mode) + ".gpx";
    writeWholeFile(path, gpx);
    shell("xmllint --noout '" + path + "'");
    std::string info = shell("ogrinfo -ro -al -so '" + path + "' track_points");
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
    std::vector<std::string> lines;
    for (size_t a = 0, b; a < points.size(); a = b + 1) {
      b = points.find('\n', a);
      if (b == std::string::npos) b = points.size();
      lines.push_back(points.substr(a, b - a));
    }
    ASSERT_GE(lines.size(), 5u) << points;
    EXPECT_EQ(lines[0], "a&b<c>");
    const char* elevations[5] = {"1250.0", "", "", "49.5", "50.0"};
    for (int i = 0; i < 3; ++i) {
      char expected[128];
      snprintf(expected, sizeof expected, "%.6f %.6f", 42.938902 + 0.0001 * i, -122.145984 - 0.00005 * i);
      EXPECT_EQ(lines[2 + i].substr(0, strlen(expected)), expected) << mode;
      EXPECT_NE(lines[2 + i].find(elevations[mode]), std::string::npos) << lines[2 + i];
      DateTime t = dateTimeFromMilliseconds(T0 + 1000 + 1000 * i + UnixEpochMsSince1601);
      char when[32];
      snprintf(when, sizeof when, "%04d-%s-%sT%s:%s:%s", t.year, t.monthText, t.dayText, t.hourText, t.minuteText,
               t.secondText);
      EXPECT_NE(lines[2 + i].find(when), std::string::npos) << lines[2 + i];
    }
    EXPECT_NE(gpx.find("<link href=\"https://maker.example&amp;co/\">"), std::string::npos);
  }
}

// The header and trailer exactly; a log without positions has an empty
// segment; a non-finite elevation leaves <ele> out; times to the second.
TEST(GpxExport, EmptySegmentAndMissingElevations) {
  HeapRecord<FlightLogReplay> replay;
  TemporaryHome home;
  LoadedLog empty(
      readWholeFile(writeWithPython(home, {entry(FlightLogHeader, T0, headerPayload("1", "x"))}, "empty.svlog3")));
  std::string gpx =
      twoPasses([&](ByteWriter* w) { exportGpx(replay.get(), &empty.index, makeString("x.svlog3"), ~0u, 7, w); });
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
  gpx = twoPasses([&](ByteWriter* w) { exportGpx(replay.get(), gap.index(), makeString("y.svlog3"), ~0u, 1, w); });
  EXPECT_NE(gpx.find("\t\t\t<trkpt lat=\"42.939002\" "
                     "lon=\"-122.146034\">\n\t\t\t\t<time>"),
            std::string::npos)
      << gpx;
  size_t elevations = 0;
  for (size_t at = gpx.find("<ele>"); at != std::string::npos; at = gpx.find("<ele>", at + 1)) ++elevations;
  EXPECT_EQ(elevations, 2u) << "the point without a map altitude has none";
  EXPECT_NE(gpx.find("\t\t\t\t<ele>1300.500</ele>"), std::string::npos) << gpx;
  u8 buffer[32];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeIsoTime(1709629622250, &w);  // 2024-03-05 09:07:02.250 UTC
  EXPECT_EQ(std::string((const char*)buffer, w.position), "2024-03-05T09:07:02");
}

// V2 CSV: 77 fields on the first row and 66 after, a row at most every
// 101 ms of quiet telemetry, the diagnostics with the status text's comma and
// line feed made harmless; GDAL places one point per row.
TEST(V2CsvExport, PeersReadEveryRow) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  LoadedFixture f(&encoder);
  TemporaryHome home;
  std::string csv = twoPasses([&](ByteWriter* w) {
    EXPECT_EQ(exportV2Csv(f.replay.get(), f.index(), makeString("flight.svlog3"), ~0u, w), 1u);
  });
  std::string path = home.home + "/v2.csv";
  writeWholeFile(path, csv);
  std::string out = python(home, R"(import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
print(len(rows[0]), len(rows[1]), len(rows))
print(set(len(r) for r in rows[2:]))
for r in rows[1:]:
    print(r[0], r[3], r[4], r[7], r[28], r[29], r[56], r[57], r[61], '|'.join(r[67:71]) if len(r) > 66 else '')
)",
                           "'" + path + "'");
  EXPECT_EQ(out.substr(0, out.find('\n')), "77 77 " + std::to_string(std::count(csv.begin(), csv.end(), '\n')));
  EXPECT_NE(out.find("{66}"), std::string::npos) << out;
  EXPECT_NE(out.find("GPS Error;Hello; pilot bye"), std::string::npos) << csv;
  EXPECT_NE(out.find(std::to_string(T0 + 1000) + " 42.9389020 -122.1459840 50.000 22.200 -15.300 12 4 GPS Error"),
            std::string::npos)
      << out;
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
  EXPECT_EQ(std::stoi(count), (int)std::count(csv.begin(), csv.end(), '\n') - 1);
}

// Parameter files: five tab-separated columns for python, names in byte
// order, REAL32 0.1 in full, integers as integers, one file per component.
TEST(ParameterFile, PythonReadsTheValuesNodeMavlinkSent) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  LoadedFixture f(&encoder);
  initFlightLogReplay(f.replay.get(), makeString("flight.svlog3"), ~0u);
  i64 cursor = 0;
  replayExportTo(&cursor, INT64_MAX, f.index(), f.replay.get());
  const ParameterStore* store = &f.replay->drone.parameters;
  std::string px4 = twoPasses([&](ByteWriter* w) { writeParameterFile(store, 1 << 8 | 1, 0, 0, w); });
  std::string gimbal = twoPasses([&](ByteWriter* w) { writeParameterFile(store, 1 << 8 | 154, 0, 0, w); });
  EXPECT_EQ(px4.substr(px4.find("# MAVLink")),
            "# MAVLink component 1.1\n#\n# 3/900 parameters\n"
            "# Recorded on 1601/1/1 0:00:00\n"
            "# Parameters are transmitted bytewise as their type\n#\n"
            "# Vehicle-Id Component-Id Name Value Type\n"
            "1\t1\tCOM_LOW_BAT_ACT\t5\t6\n"
            "1\t1\tMPC_XY_CRUISE\t0.100000001490116119\t9\n"
            "1\t1\tSDLOG_MODE_EXACT\t1\t6\n");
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
  EXPECT_NE(header.find("#ifndef FLIGHT_LOG_2_ADSB\n"), std::string::npos);
  EXPECT_NE(header.find("flight_log_2_AdsbRecords[] = {\n"), std::string::npos);
  EXPECT_NE(header.find("{   2500, 0xABC123,   429389020,"), std::string::npos) << header;
  writeWholeFile(home.home + "/flight_log_2_adsb.h", header);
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
  shell("gcc -std=gnu11 -Wall -Werror -o '" + home.home + "/adsb' '" + home.home + "/main.c'");
  std::string printed = shell("'" + home.home + "/adsb'");
  // What node-mavlink put on the wire for each record.
  std::string expected;
  for (const AdsbSpec& a : fixtureAdsb()) {
    std::string callsign = JsonParser(a.callsignJson).parse().str();
    callsign.resize(9, '\0');
    char line[256];
    snprintf(line, sizeof line, "2500 %u %d %d %d %u %u %d %u %u %u ", a.icao & 0xFFFFFF, a.lat, a.lon, a.altitude,
             a.heading, a.horVelocity, a.verVelocity, a.flags, a.squawk, a.altitudeType);
    expected += line;
    for (char c : callsign) {
      snprintf(line, sizeof line, "%02x", (u8)c);
      expected += line;
    }
    snprintf(line, sizeof line, " %u %u\n", a.emitterType, a.tslc);
    expected += line;
  }
  // The ICAO field keeps the low 24 bits as written.
  EXPECT_EQ(printed, expected) << header;

  std::string empty = twoPasses([&](ByteWriter* w) { exportAdsbHeader(f.index(), makeString("9lives"), w); });
  EXPECT_NE(empty.find("#ifndef _9LIVES_ADSB\n"), std::string::npos);
}

// Input latency: every row has eight fields; the first row is at 0.000.
TEST(InputLatencyExport, RowsOfEightFields) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  TemporaryHome home;
  std::vector<PlannedEntry> flight = fixtureFlight(&encoder);
  std::vector<u8> axes(18, 0);
  f32 x = 0.25f, y = -1.0f;
  memcpy(axes.data() + 10, &x, 4);
  memcpy(axes.data() + 14, &y, 4);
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
  EXPECT_EQ(lines[1], "0.000,,,,0.3,,,-1");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 7) << i;
  EXPECT_NE(csv.find("0.950,5.000,5.7,0.6,,-11.5,1.1,\n"), std::string::npos) << csv;
}
