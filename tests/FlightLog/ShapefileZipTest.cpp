// The point shapefile ZIP, read back by independent peers: GDAL's ogrinfo and
// its python bindings, unzip and zipinfo.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "FlightLog/FlightLogTestSupport.h"
#include "FlightLog/ShapefileZip.h"
#include "Platform/FileService.h"

namespace {

// A rig whose local time is 09:05:07 on 3 February 2026 (UTC+1).
struct ShapefileRig : LoggerRig {
  HeapRecord<ShapefilePoints> points;
  SaveResult result = {};
  ShapefileRig() : LoggerRig("CET-1") { wallNow = unixMsOf(2026, 2, 3, 8, 5, 7) + UnixEpochMsSince1601; }
  void add(f64 longitude, f64 latitude) { points->points[points->count++] = LngLat{longitude, latitude}; }
  // Converts, runs the save and answers the ZIP's path.
  std::string convert() {
    convertCsvToShapefileZip(points.get(), queue.get(), &result);
    serviceFiles();
    EXPECT_EQ(saveResultStatus(&result), 2u);
    return appPath("2026_2_3_9_05_07.zip");
  }
};

std::string shellOutput(const std::string& command) {
  std::string out;
  EXPECT_TRUE(runPeer(command, &out)) << command << "\n" << out;
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The points GDAL reads: the geometry's X and Y and the table's two fields.
const char* const ReadPoints = R"(import sys
from osgeo import ogr
source = ogr.Open('/vsizip/' + sys.argv[1] + '/ShapeFile.shp')
layer = source.GetLayer(0)
for f in layer:
    g = f.GetGeometryRef()
    print('%r %r %r %r' % (g.GetX(), g.GetY(), f.GetField('Longitude'), f.GetField('Latitude')))
)";

std::vector<std::array<double, 4>> readBack(const ShapefileRig& rig, const std::string& zip) {
  std::string script = rig.home.home + "/read.py";
  writeWholeFile(script, ReadPoints);
  std::string out = shellOutput("/usr/bin/python3 '" + script + "' '" + zip + "'");
  std::vector<std::array<double, 4>> rows;
  std::istringstream lines(out);
  std::array<double, 4> row;
  while (lines >> row[0] >> row[1] >> row[2] >> row[3]) rows.push_back(row);
  return rows;
}

}  // namespace

// One point: GDAL sees a WGS 84 point layer with two Real(24.15) fields, the
// archive tests clean and stores its four files, the table's record is the
// two right-aligned 15-decimal texts, and the name carries the local time.
TEST(ShapefileZip, OnePointOpensInGdal) {
  ShapefileRig rig;
  rig.add(10.5, 47.25);
  std::string zip = rig.convert();
  ASSERT_TRUE(std::filesystem::exists(zip));
  std::string info = shellOutput("ogrinfo -ro -al -so '/vsizip/" + zip + "/ShapeFile.shp'");
  EXPECT_TRUE(contains(info, "Geometry: Point")) << info;
  EXPECT_TRUE(contains(info, "Feature Count: 1")) << info;
  EXPECT_TRUE(contains(info, "Extent: (10.500000, 47.250000) - (10.500000, 47.250000)")) << info;
  EXPECT_TRUE(contains(info, "WGS 84") || contains(info, "WGS_1984")) << info;
  EXPECT_TRUE(contains(info, "Latitude: Real (24.15)")) << info;
  EXPECT_TRUE(contains(info, "Longitude: Real (24.15)")) << info;
  shellOutput("unzip -t '" + zip + "'");
  std::string listing = shellOutput("zipinfo '" + zip + "'");
  for (const char* name : {"ShapeFile.shp", "ShapeFile.shx", "ShapeFile.dbf", "ShapeFile.prj"}) {
    size_t at = listing.find(name);
    ASSERT_NE(at, std::string::npos) << listing;
    size_t line = listing.rfind('\n', at);
    EXPECT_TRUE(contains(listing.substr(line, at - line), " stor ")) << listing;
  }
  std::string dbf = shellOutput("unzip -p '" + zip + "' ShapeFile.dbf");
  ASSERT_EQ(dbf.size(), 97u + 49u + 1u);
  EXPECT_EQ(dbf.substr(1, 3), std::string("\x7E\x02\x03", 3));  // 2026-02-03
  EXPECT_EQ(dbf.substr(97, 49), " "  // not deleted
                                "      47.250000000000000      10.500000000000000");
  EXPECT_EQ((u8)dbf.back(), 0x1A);
}

// The box starts at (180, 90, -180, -90): an empty list keeps it, a
// longitude of 200 widens only its east side; points that are not finite or
// lie 9,000 or more from zero are left out of every file and of the box.
TEST(ShapefileZip, BoundingBoxAndPointsLeftOut) {
  struct Case {
    std::vector<LngLat> points;
    int count;
    const char* extent;
  };
  const Case cases[] = {
      {{}, 0, "Extent: (180.000000, 90.000000) - (-180.000000, -90.000000)"},
      {{{200, 10}}, 1, "Extent: (180.000000, 10.000000) - (200.000000, 10.000000)"},
      {{{1, 2}, {NAN, 5}, {3, INFINITY}, {9000, 1}, {1, -9000.5}, {-3, -4}},
       2,
       "Extent: (-3.000000, -4.000000) - (1.000000, 2.000000)"},
  };
  for (const Case& c : cases) {
    ShapefileRig rig;
    for (const LngLat& p : c.points) rig.add(p.longitude, p.latitude);
    std::string zip = rig.convert();
    std::string info = shellOutput("ogrinfo -ro -al -so '/vsizip/" + zip + "/ShapeFile.shp'");
    EXPECT_TRUE(contains(info, "Feature Count: " + std::to_string(c.count))) << info;
    // GDAL prints the header's box as it stands.
    EXPECT_TRUE(contains(info, c.extent)) << info;
    shellOutput("unzip -t '" + zip + "'");
    EXPECT_EQ(readBack(rig, zip).size(), (size_t)c.count);
  }
}

// A full list of random points: the geometry exactly, the table's decimal
// texts within 1e-15 of the truncated value.
TEST(ShapefileZip, FullListReadsBackThroughGdal) {
  ShapefileRig rig;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> lng(-180, 180), lat(-90, 90);
  for (int i = 0; i < ShapefilePointCapacity; ++i) rig.add(lng(random), lat(random));
  std::string zip = rig.convert();
  std::vector<std::array<double, 4>> rows = readBack(rig, zip);
  ASSERT_EQ(rows.size(), (size_t)ShapefilePointCapacity);
  for (int i = 0; i < ShapefilePointCapacity; ++i) {
    const LngLat& p = rig.points->points[i];
    ASSERT_EQ(rows[i][0], p.longitude) << i;
    ASSERT_EQ(rows[i][1], p.latitude) << i;
    // 15 decimals, then the reader's rounding of the decimal text.
    ASSERT_NEAR(rows[i][2], p.longitude, 1e-15 + 4 * std::nextafter(std::fabs(p.longitude), INFINITY) -
                                             4 * std::fabs(p.longitude))
        << i;
    ASSERT_NEAR(rows[i][3], p.latitude,
                1e-15 + 4 * std::nextafter(std::fabs(p.latitude), INFINITY) - 4 * std::fabs(p.latitude))
        << i;
  }
}

// When the address space runs out (for the first file, or for the archive
// once the files are built) the status is "Memory allocation failed" and
// nothing is queued. Run in a child whose address space is capped.
TEST(ShapefileZip, FailedAllocationSavesNothing) {
  for (long extra : {64L << 10, 10L << 20}) {
    ShapefileRig rig;
    for (int i = 0; i < ShapefilePointCapacity; ++i) rig.add(i * 0.001, 45);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      long size = 0;
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) size = std::stol(line.substr(7)) * 1024;
      }
      rlimit limit = {(rlim_t)(size + extra), (rlim_t)(size + extra)};
      setrlimit(RLIMIT_AS, &limit);
      convertCsvToShapefileZip(rig.points.get(), rig.queue.get(), &rig.result);
      bool queued = false;
      for (u64 bits : rig.queue->occupied) queued = queued || bits != 0;
      _exit(rig.result.status == FileStatusAllocationFailed && !queued ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << extra << " " << status;
  }
}
