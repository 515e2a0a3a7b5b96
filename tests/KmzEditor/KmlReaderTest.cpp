// The KML overlay reader: styles and style maps, markers, lines, polygons
// with holes, the capacity messages and documents that end early; then
// documents written by GDAL's two KML drivers, checked against python3's
// xml.etree counts and shapely's areas.
#include <cmath>

#include "Foundation/GeoCoordinates.h"
#include "OverlayTestSupport.h"
#include "Foundation/MathConstants.h"

namespace {

std::string document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" + body +
         "</Document></kml>\n";
}

MapPoint at(f64 longitude, f64 latitude) { return MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)}; }

TEST(KmlReader, StylesStyleMapsAndMarkers) {
  OverlayBox o;
  std::string kml = document(
      "<Style id=\"pin\"><IconStyle><scale>1.5</scale><Icon><href>files/a&amp;b.png</href></Icon>"
      "<hotSpot x=\"20\" y=\"2\" xunits=\"pixels\" yunits=\"pixels\"/></IconStyle></Style>"
      "<Style id=\"flag\"><IconStyle><Icon><href>files/flag.png</href></Icon></IconStyle></Style>"
      "<Style id=\"same\"><IconStyle><Icon><href>files/a&amp;b.png</href></Icon></IconStyle></Style>"
      "<StyleMap id=\"map\"><Pair><key>normal</key><styleUrl>#pin</styleUrl></Pair>"
      "<Pair><key>highlight</key><styleUrl>#flag</styleUrl></Pair></StyleMap>"
      "<Placemark><name>One &lt;1&gt;</name><styleUrl>#map</styleUrl><Point><coordinates>10,20,5</coordinates></Point>"
      "</Placemark>"
      "<Placemark><styleUrl>\n   #same  \n</styleUrl><Point><coordinates>10.001,20</coordinates></Point></Placemark>"
      "<Placemark><Point><coordinates>11,20</coordinates></Point><name>Late</name></Placemark>");
  EXPECT_EQ(str(parseKmlText(kml, o.o)), "");
  EXPECT_EQ(str(o->warning), "");
  ASSERT_EQ(o->styleCount, 4);  // three styles and the map's copy of "pin"
  EXPECT_EQ(str(o->styles[3].id), "map");
  EXPECT_EQ(o->styles[3].icon, 0);
  EXPECT_FLOAT_EQ(o->styles[3].scale, 1.5f);
  EXPECT_FLOAT_EQ(o->styles[3].hotSpotX, 20);
  EXPECT_EQ(o->styles[3].hotSpotXUnits, 0u);
  EXPECT_EQ(o->styles[1].hotSpotXUnits, 1u);
  EXPECT_FLOAT_EQ(o->styles[1].hotSpotY, 0.5f);
  // Equal references after decoding share one icon; flag.png is used by no marker.
  ASSERT_EQ(o->iconCount, 2);
  EXPECT_EQ(str(o->icons[0].href), "files/a&b.png");
  EXPECT_EQ(o->icons[0].state, (u32)OverlayIconPending);
  EXPECT_EQ(o->icons[1].state, (u32)OverlayIconUnused);
  ASSERT_EQ(o->markerCount, 3);
  EXPECT_EQ(str(o->markers[0].name), "One <1>");
  EXPECT_EQ(o->markers[0].style, 3);
  EXPECT_EQ(o->markers[1].style, 2);  // the styleUrl on its own indented line still matches
  EXPECT_EQ(str(o->markers[2].name), "");  // a name after the Point names nothing
  MapPoint p = at(10, 20);
  EXPECT_NEAR(o->markers[0].x, p.x, 1e-15);
  EXPECT_NEAR(o->markers[0].y, p.y, 1e-12);
  // Named markers keep at most 1.0; the nearest neighbour is 0.001 degree away.
  EXPECT_NEAR(o->markers[0].nearestMarkerDistance, 0.001 / 360, 1e-9);
  EXPECT_EQ(o->markers[1].nearestMarkerDistance, 0);  // unnamed markers hold 0
}

TEST(KmlReader, LinesTakeTheirStyleAndStyleMapsResolveLineAndPolygonColours) {
  OverlayBox o;
  std::string kml = document(
      "<Style id=\"red\"><LineStyle><color>\n ff0000ff</color><width>\t4</width></LineStyle>"
      "<PolyStyle><color>800000FF</color></PolyStyle></Style>"
      "<Style><LineStyle><color>ff00ff00</color></LineStyle></Style>"  // no id: not filed under "red"
      "<StyleMap id=\"m\"><Pair><styleUrl>#red</styleUrl></Pair><Pair><styleUrl>#other</styleUrl></Pair></StyleMap>"
      "<Placemark><styleUrl>#red</styleUrl><LineString><coordinates>0,0 1,1 2,0</coordinates></LineString></Placemark>"
      "<Placemark><styleUrl>#m</styleUrl><LineString><coordinates>0,0 0,1</coordinates></LineString></Placemark>"
      "<Placemark><LineString><coordinates>5,5\n5,6</coordinates></LineString></Placemark>"
      "<Placemark><styleUrl>#m</styleUrl><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,1 0,0"
      "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>");
  EXPECT_EQ(str(parseKmlText(kml, o.o)), "");
  ASSERT_EQ(o->segmentCount, 2 + 1 + 1 + 4);
  for (i32 s : {0, 1, 2}) EXPECT_EQ(o->segments[s].color, 0xff0000ffu) << s;
  EXPECT_FLOAT_EQ(o->segments[0].width, 4);
  EXPECT_FLOAT_EQ(o->segments[2].width, 4);
  EXPECT_EQ(o->segments[3].color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(o->segments[3].width, 1);
  ASSERT_EQ(o->vertexCount, 4);
  ASSERT_EQ(o->triangleCount, 2);
  EXPECT_EQ(o->triangleColors[0], 0x800000FFu);
  MapPoint a = at(0, 0), c = at(1, 1);
  EXPECT_NEAR(triangleArea(o.o), (c.x - a.x) * (c.y - a.y), 1e-18);
}

TEST(KmlReader, PolygonHolesAreJoinedIntoOneRing) {
  OverlayBox o;
  std::string kml = document(
      "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 0,10 10,10 10,0 0,0</coordinates>"
      "</LinearRing></outerBoundaryIs>"
      "<innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,2 1,1</coordinates></LinearRing></innerBoundaryIs>"
      "<innerBoundaryIs><LinearRing><coordinates>6,6 6,8 8,8 8,6 6,6</coordinates></LinearRing></innerBoundaryIs>"
      "</Polygon></Placemark>");
  EXPECT_EQ(str(parseKmlText(kml, o.o)), "");
  EXPECT_EQ(o->vertexCount, 4 + 4 + 4 + 4);  // outer + hole1 + hole2 + 4 bridge copies
  EXPECT_EQ(o->triangleCount, 16 - 2);
  auto area = [](MapPoint a, MapPoint b) { return (b.x - a.x) * (b.y - a.y); };
  f64 expected = area(at(0, 0), at(10, 10)) - area(at(1, 1), at(2, 2)) - area(at(6, 6), at(8, 8));
  EXPECT_NEAR(triangleArea(o.o) / expected, 1, 1e-9);
  EXPECT_EQ(o->triangleColors[0], 0u);
}

TEST(KmlReader, UnfilledAndEmptyHolesAndOddCoordinates) {
  struct Case {
    const char* name;
    std::string body;
    i32 vertices, triangles, segments, markers;
  } cases[] = {
      {"fill 0 leaves the outline", "<Style id=\"s\"><PolyStyle><fill>0</fill></PolyStyle></Style><Placemark>"
       "<styleUrl>#s</styleUrl><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates>"
       "</LinearRing></outerBoundaryIs></Polygon></Placemark>", 3, 0, 3, 0},
      {"a hole without tuples is dropped", "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 "
       "1,1 0,0</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates> </coordinates>"
       "</LinearRing></innerBoundaryIs></Polygon></Placemark>", 3, 1, 3, 0},
      {"garbage between tuples ends", "<Placemark><LineString><coordinates>1,2 x;y 3,4 ,,, 5,6</coordinates>"
       "</LineString></Placemark>", 0, 0, 1, 0},
      {"past the pole or no number is left out", "<Placemark><Point><coordinates>1,95 2,a 3,4</coordinates></Point>"
       "</Placemark>", 0, 0, 0, 1},
      {"a multi-point placemark gives one marker per tuple", "<Placemark><MultiGeometry><Point><coordinates>1,2 3,4"
       "</coordinates></Point><Point><coordinates>5,6</coordinates></Point></MultiGeometry></Placemark>", 0, 0, 0, 3},
      {"empty document", "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    OverlayBox o;
    EXPECT_EQ(str(parseKmlText(document(c.body), o.o)), "") << c.name;
    EXPECT_EQ(o->vertexCount, c.vertices) << c.name;
    EXPECT_EQ(o->triangleCount, c.triangles) << c.name;
    EXPECT_EQ(o->segmentCount, c.segments) << c.name;
    EXPECT_EQ(o->markerCount, c.markers) << c.name;
    EXPECT_EQ(str(o->warning), "") << c.name;
  }
}

// A broken document that ends one polygon twice, with a hole read between the
// two end tags: the polygon is assembled at its first end only, and every
// triangle keeps pointing at a vertex the overlay holds.
TEST(KmlReader, APolygonEndedTwiceIsAssembledOnce) {
  OverlayBox o;
  parseKmlText(document("<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 4,0 4,4 0,4 0,0"
                        "</coordinates></LinearRing></outerBoundaryIs></Polygon><innerBoundaryIs><LinearRing>"
                        "<coordinates>1,1 1,2 2,2 1,1</coordinates></LinearRing></innerBoundaryIs></Polygon>"
                        "</Placemark>"),
               o.o);
  EXPECT_EQ(o->triangleCount, 2);
  for (i32 t = 0; t < o->triangleCount; ++t) {
    for (u16 v : o->triangles[t].vertex) EXPECT_LT(v, o->vertexCount) << t;
  }
}

TEST(KmlReader, EndingsAndCapacities) {
  std::string points, lineStyles;
  for (int i = 0; i < 2500; ++i) {
    points += "<Placemark><Point><coordinates>" + std::to_string(i * 0.01) + ",1</coordinates></Point></Placemark>";
  }
  for (int i = 0; i < 60; ++i) lineStyles += "<Style id=\"l" + std::to_string(i) + "\"><LineStyle/></Style>";
  std::string square = "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates>"
                       "</LinearRing></outerBoundaryIs></Polygon></Placemark>";
  std::string cut = document(square + "<Placemark><LineString><coordinates>0,0 1,1 2,2</coordinates>");
  cut.resize(cut.size() - std::string("</Document></kml>\n").size());
  struct Case {
    const char* name;
    std::string text;
    const char* result;
    const char* warning;
    i32 markers, segments, triangles;
  } cases[] = {
      {"2,500 points keep 2,000", document(points), "",
       "File contained 2500 markers but our buffer can only hold 2000", 2000, 0, 0},
      {"60 line styles keep 50", document(lineStyles), "",
       "File contained 60 line styles but our buffer can only hold 50", 0, 0, 0},
      // A last Style holding only what is not read is closed by its end tag.
      {"a last Style of ListStyle only", document(square + "<Style id=\"x\"><ListStyle/></Style>"), "", "", 0, 3, 1},
      {"a cut-off file keeps what was read", cut, "Truncated file", "Truncated file", 0, 5, 1},
      {"no XML at all", "just text", "", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    OverlayBox o;
    EXPECT_EQ(str(parseKmlText(c.text, o.o)), c.result) << c.name;
    EXPECT_EQ(str(o->warning), c.warning) << c.name;
    EXPECT_EQ(o->markerCount, c.markers) << c.name;
    EXPECT_EQ(o->segmentCount, c.segments) << c.name;
    EXPECT_EQ(o->triangleCount, c.triangles) << c.name;
  }
}

TEST(KmlReader, ASecondParseStartsFromNothing) {
  OverlayBox o;
  parseKmlText(document("<Style id=\"s\"><IconStyle><Icon><href>a.png</href></Icon></IconStyle></Style>"
                        "<Placemark><name>A</name><styleUrl>#s</styleUrl><Point><coordinates>1,1</coordinates>"
                        "</Point></Placemark><Placemark><name>B</name></Placemark>"),
               o.o);
  ASSERT_EQ(o->markerCount, 1);
  parseKmlText(document("<Placemark><Point><coordinates>2,2</coordinates></Point></Placemark>"), o.o);
  ASSERT_EQ(o->markerCount, 1);
  EXPECT_EQ(str(o->markers[0].name), "");
  EXPECT_EQ(o->markers[0].style, 0);
  EXPECT_EQ(o->iconCount, 0);
  EXPECT_EQ(o->styleCount, 0);
}

TEST(KmlReader, LargePolygonsStayOutlinesWithAWarning) {
  OverlayBox o;
  std::string ring;
  for (int i = 0; i < 40000; ++i) {
    f64 a = i * 2 * Pi / 40000;
    ring += std::to_string(std::cos(a)) + "," + std::to_string(std::sin(a)) + " ";
  }
  ring += "1,0";
  parseKmlText(document("<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>" + ring +
                        "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"),
               o.o);
  EXPECT_EQ(o->vertexCount, 40000);
  EXPECT_EQ(o->triangleCount, 0);
  EXPECT_EQ(str(o->warning), "More vertices than allowed");
}

// GDAL writes the same features through its two KML drivers; the reader's
// counts match python3's own walk of each file and the filled area matches
// shapely's area of the polygons with their holes.
TEST(KmlReader, DocumentsWrittenByGdal) {
  ScratchFolder folder;
  ASSERT_EQ(folder.python(R"PY(
import json
features = []
def add(geometry, name, style=None):
    f = {"type": "Feature", "properties": {"Name": name}, "geometry": geometry}
    if style: f["properties"]["OGR_STYLE"] = style
    features.append(f)
for i in range(7):
    add({"type": "Point", "coordinates": [8 + i * 0.01, 47 + i * 0.02]}, "p%d" % i,
        'SYMBOL(id:"http://maps.example/icon.png")')
add({"type": "LineString", "coordinates": [[8, 47], [8.1, 47.05], [8.2, 47.0], [8.3, 47.1]]}, "line",
    "PEN(c:#ff0000,w:3px)")
outer = [[9, 46], [9.5, 46], [9.5, 46.5], [9, 46.5], [9, 46]]
hole1 = [[9.1, 46.1], [9.1, 46.2], [9.2, 46.2], [9.2, 46.1], [9.1, 46.1]]
hole2 = [[9.3, 46.3], [9.4, 46.35], [9.35, 46.4], [9.3, 46.3]]
add({"type": "Polygon", "coordinates": [outer, hole1, hole2]}, "holed", "BRUSH(fc:#00ff0080)")
add({"type": "Polygon", "coordinates": [[[10, 45], [10.3, 45.1], [10.1, 45.4], [10, 45]]]}, "tri")
json.dump({"type": "FeatureCollection", "features": features}, open("in.geojson", "w"))
)PY"),
            0);
  for (const char* driver : {"KML", "LIBKML"}) {
    SCOPED_TRACE(driver);
    ASSERT_EQ(folder.run(std::string("rm -f out.kml && ogr2ogr -f ") + driver + " out.kml in.geojson"), 0);
    // Expected values from the file itself: placemark tuples as python3 walks
    // them, and the area of each polygon in map units through shapely.
    ASSERT_EQ(folder.python(R"PY(
import math, xml.etree.ElementTree as ET
from shapely.geometry import Polygon
ns = {"k": "http://www.opengis.net/kml/2.2"}
root = ET.parse("out.kml").getroot()
def tuples(e):
    return [tuple(float(v) for v in t.split(",")[:2]) for t in e.text.split()]
def mp(t):
    return (t[0] / 360.0, math.log(math.tan(t[1] * math.pi / 360 + math.pi / 4)) / (2 * math.pi))
markers = sum(len(tuples(c)) for p in root.iter("{%s}Point" % ns["k"]) for c in p.iter("{%s}coordinates" % ns["k"]))
segments = 0
for tag in ("LineString", "LinearRing"):
    for e in root.iter("{%s}%s" % (ns["k"], tag)):
        for c in e.iter("{%s}coordinates" % ns["k"]):
            segments += len(tuples(c)) - 1
# GDAL's styles are inline and without ids: each applies to its own
# placemark alone, which is filled unless its PolyStyle says fill 0.
area, triangles = 0.0, 0
for placemark in root.iter("{%s}Placemark" % ns["k"]):
    fills = [e.text.strip() for style in placemark.findall("k:Style", ns) for e in style.iter("{%s}fill" % ns["k"])]
    if fills and fills[-1] == "0":
        continue
    for poly in placemark.iter("{%s}Polygon" % ns["k"]):
        rings = [[mp(t) for t in tuples(c)] for c in poly.iter("{%s}coordinates" % ns["k"])]
        area += Polygon(rings[0], rings[1:]).area
        triangles += sum(len(r) - 1 for r in rings) + 2 * (len(rings) - 1) - 2
open("expected.txt", "w").write("%d %d %d %.17g\n" % (markers, segments, triangles, area))
)PY"),
              0);
    std::vector<u8> kml = folder.read("out.kml");
    std::vector<u8> expectedText = folder.read("expected.txt");
    std::istringstream expected(std::string(expectedText.begin(), expectedText.end()));
    i32 markers = 0, segments = 0, triangles = 0;
    f64 area = -1;
    expected >> markers >> segments >> triangles >> area;
    OverlayBox o;
    EXPECT_EQ(str(parseKml(kml.data(), kml.size(), o.o)), "");
    EXPECT_EQ(o->markerCount, markers);
    EXPECT_EQ(o->segmentCount, segments);
    ASSERT_GE(area, 0);
    if (std::string(driver) == "LIBKML") {
      EXPECT_GT(area, 0);  // its inline PolyStyle fills
    }
    if (area > 0) {
      EXPECT_NEAR(triangleArea(o.o) / area, 1, 1e-9);
    }
    EXPECT_EQ(o->triangleCount, triangles);
    EXPECT_EQ(str(o->markers[0].name), "p0");
  }
}

// A polygon with 5,000 square holes as OGR writes it: every hole is
// bridged in and the triangles cover exactly shapely's area of the polygon
// (OverlayBench times the read).
TEST(KmlReader, FiveThousandHolesAsOgrWritesThem) {
  ScratchFolder folder;
  ASSERT_EQ(folder.python(R"PY(
import json, math
from shapely.geometry import Polygon
outer = [[0, 0], [10, 0], [10, 5], [0, 5], [0, 0]]
holes = []
for i in range(100):
    for j in range(50):
        x, y = 0.05 + i * 0.1, 0.05 + j * 0.1
        holes.append([[x, y], [x, y + 0.04], [x + 0.04, y + 0.04], [x + 0.04, y], [x, y]])
json.dump({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"Name": "sieve"},
           "geometry": {"type": "Polygon", "coordinates": [outer] + holes}}]}, open("in.geojson", "w"))
def mp(t):
    return (t[0] / 360.0, math.log(math.tan(t[1] * math.pi / 360 + math.pi / 4)) / (2 * math.pi))
area = Polygon([mp(t) for t in outer], [[mp(t) for t in h] for h in holes]).area
open("expected.txt", "w").write("%d %.17g\n" % (len(holes), area))
)PY"),
            0);
  ASSERT_EQ(folder.run("ogr2ogr -f LIBKML out.kml in.geojson"), 0);
  std::vector<u8> expectedText = folder.read("expected.txt");
  std::istringstream expected(std::string(expectedText.begin(), expectedText.end()));
  i32 holes = 0;
  f64 area = -1;
  expected >> holes >> area;
  ASSERT_EQ(holes, 5000);
  std::vector<u8> kml = folder.read("out.kml");
  OverlayBox o;
  EXPECT_EQ(str(parseKml(kml.data(), kml.size(), o.o)), "");
  EXPECT_EQ(str(o->warning), "");
  EXPECT_EQ(o->vertexCount, 4 + 5000 * (4 + 2));
  EXPECT_EQ(o->triangleCount, 4 + 5000 * 4 + 2 * 5000 - 2);
  EXPECT_NEAR(triangleArea(o.o) / area, 1, 1e-9);
}

// 5,000 square holes in one row, one column, one diagonal or a grid: each
// arrangement is joined and triangulated within a bounded share of a core
// (holes in a row or a column once took 5-7 s), every hole bridged in and the
// triangles covering exactly the outer square less the holes. 60,000 holes
// make more vertices than triangles can index: the polygon stays an outline,
// said at once (joining them took 49 s and said nothing).
#if defined(__SANITIZE_ADDRESS__)
const f64 HolesSecondsAllowed = 10;  // unoptimised, with the sanitizers' checks
#else
const f64 HolesSecondsAllowed = 2.5;
#endif

TEST(KmlReader, HolesInAnyArrangement) {
  struct Arrangement {
    const char* name;
    int holes;
    int across;  // holes per row; the rest go down
    bool diagonal;
  } arrangements[] = {{"row", 5000, 5000, false},
                      {"column", 5000, 1, false},
                      {"grid", 5000, 100, false},
                      {"diagonal", 5000, 1, true},
                      {"60,000 in a row", 60000, 60000, false}};
  for (const Arrangement& a : arrangements) {
    int down = a.holes / a.across;
    f64 width = 0.1 * (a.diagonal ? a.holes : a.across) + 0.1, height = 0.1 * down + 0.1;
    // Degrees around the equator, scaled to stay inside the map.
    f64 scale = 50 / (width > height ? width : height);
    auto point = [&](f64 x, f64 y) {
      char text[64];
      snprintf(text, sizeof text, "%.17g,%.17g ", x * scale, y * scale);
      return std::string(text);
    };
    std::string body = "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>" + point(0, 0) +
                       point(0, height) + point(width, height) + point(width, 0) + point(0, 0) +
                       "</coordinates></LinearRing></outerBoundaryIs>";
    f64 holesArea = 0;
    for (int i = 0; i < a.holes; ++i) {
      int column = a.diagonal ? i : i % a.across, row = a.diagonal ? i : i / a.across;
      f64 x = 0.1 + 0.1 * column, y = 0.1 + 0.1 * row;
      body += "<innerBoundaryIs><LinearRing><coordinates>" + point(x, y) + point(x + 0.04, y) +
              point(x + 0.04, y + 0.04) + point(x, y + 0.04) + point(x, y) +
              "</coordinates></LinearRing></innerBoundaryIs>";
      MapPoint p = at(x * scale, y * scale), q = at((x + 0.04) * scale, (y + 0.04) * scale);
      holesArea += (q.x - p.x) * (q.y - p.y);
    }
    body += "</Polygon></Placemark>";
    std::string kml = document(body);
    MapPoint p = at(0, 0), q = at(width * scale, height * scale);
    f64 expected = (q.x - p.x) * (q.y - p.y) - holesArea;

    OverlayBox o;
    timespec start, end;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    EXPECT_EQ(str(parseKmlText(kml, o.o)), "") << a.name;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    f64 seconds = (f64)(end.tv_sec - start.tv_sec) + (f64)(end.tv_nsec - start.tv_nsec) * 1e-9;
    EXPECT_LT(seconds, HolesSecondsAllowed) << a.name;
    EXPECT_EQ(o->segmentCount, 4 + a.holes * 4) << a.name;
    if (a.holes > 5000) {
      EXPECT_EQ(str(o->warning), "More vertices than allowed") << a.name;
      EXPECT_EQ(o->vertexCount, 4) << a.name;
      EXPECT_EQ(o->triangleCount, 0) << a.name;
      continue;
    }
    EXPECT_EQ(str(o->warning), "") << a.name;
    EXPECT_EQ(o->vertexCount, 4 + a.holes * (4 + 2)) << a.name;
    EXPECT_EQ(o->triangleCount, 4 + a.holes * 4 + 2 * a.holes - 2) << a.name;
    EXPECT_NEAR(triangleArea(o.o) / expected, 1, 1e-9) << a.name;
  }
}

// A Style inside a Placemark, without an id as GDAL writes it, is that
// placemark's alone: A is an unfilled red outline, B (no style) is filled
// with the default and outlined in white, C takes its shared style and
// overrides only the fill.
TEST(KmlReader, InlineStylesApplyToTheirPlacemarkAlone) {
  OverlayBox o;
  std::string square = "<Polygon><outerBoundaryIs><LinearRing><coordinates>@,0 @.1,0 @.1,0.1 @,0.1 @,0"
                       "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
  auto at = [&](int x) {
    std::string text = square, number = std::to_string(x);
    for (size_t p; (p = text.find('@')) != std::string::npos;) text.replace(p, 1, number);
    return text;
  };
  std::string kml = document(
      "<Style id=\"shared\"><LineStyle><color>ff00ff00</color><width>4</width></LineStyle>"
      "<PolyStyle><color>ff0000ff</color></PolyStyle></Style>"
      "<Placemark><name>A</name><Style><LineStyle><color>ff0000ff</color><width>2</width></LineStyle>"
      "<PolyStyle><fill>0</fill></PolyStyle></Style>" + at(1) + "</Placemark>"
      "<Placemark><name>B</name>" + at(2) + "</Placemark>"
      "<Placemark><name>C</name><styleUrl>#shared</styleUrl><Style id=\"own\"><PolyStyle><color>ffff0000</color>"
      "</PolyStyle></Style>" + at(3) + "</Placemark>");
  EXPECT_EQ(str(parseKmlText(kml, o.o)), "");
  ASSERT_EQ(o->segmentCount, 12);
  EXPECT_EQ(o->segments[0].color, 0xff0000ffu);
  EXPECT_EQ(o->segments[0].width, 2.0f);
  EXPECT_EQ(o->segments[4].color, 0xFFFFFFFFu);
  EXPECT_EQ(o->segments[4].width, 1.0f);
  EXPECT_EQ(o->segments[8].color, 0xff00ff00u);
  EXPECT_EQ(o->segments[8].width, 4.0f);
  // A is not filled; B (with no colour of its own) and C are.
  ASSERT_EQ(o->triangleCount, 4);
  EXPECT_NEAR(o->vertices[o->triangles[0].vertex[0]].x, longitudeToMapX(2.05, 0), 0.1 / 360);
  EXPECT_EQ(o->triangleColors[0], 0u);
  EXPECT_NEAR(o->vertices[o->triangles[2].vertex[0]].x, longitudeToMapX(3.05, 0), 0.1 / 360);
  EXPECT_EQ(o->triangleColors[2], 0xffff0000u);
}

// GDAL's two KML drivers give each placemark a Style of its own: 36 outlines
// that say "no fill" (as the KML driver writes every polygon) stay unfilled
// and 36 fills of their own colour (from the LIBKML driver) keep it, all
// past the 30 polygon styles a document's shared styles may take, with
// their outlines' colour and width.
TEST(KmlReader, EveryPlacemarkKeepsItsOwnStyleAsOgrWritesThem) {
  ScratchFolder folder;
  ASSERT_EQ(folder.python(R"PY(
import json
def polygons(style):
    features = []
    for i in range(36):
        x = i * 0.1
        features.append({"type": "Feature", "properties": {"Name": "p%d" % i, "OGR_STYLE": style(i)},
                         "geometry": {"type": "Polygon",
                                      "coordinates": [[[x, 0], [x + 0.05, 0], [x + 0.05, 0.05], [x, 0.05], [x, 0]]]}})
    return {"type": "FeatureCollection", "features": features}
json.dump(polygons(lambda i: "PEN(c:#ff0000,w:2px)"), open("outlines.geojson", "w"))
json.dump(polygons(lambda i: "BRUSH(fc:#0000%02x);PEN(c:#00ff00,w:3px)" % (i + 1)), open("fills.geojson", "w"))
)PY"),
            0);
  ASSERT_EQ(folder.run("ogr2ogr -f KML outlines.kml outlines.geojson && ogr2ogr -f LIBKML fills.kml fills.geojson"),
            0);
  for (const char* name : {"outlines.kml", "fills.kml"}) {
    SCOPED_TRACE(name);
    bool fills = std::string(name) == "fills.kml";
    std::vector<u8> kml = folder.read(name);
    OverlayBox o;
    EXPECT_EQ(str(parseKml(kml.data(), kml.size(), o.o)), "");
    EXPECT_EQ(str(o->warning), "");
    ASSERT_EQ(o->segmentCount, 36 * 4);
    for (i32 s = 0; s < o->segmentCount; ++s) {
      EXPECT_EQ(o->segments[s].color, fills ? 0xFF00FF00u : 0xFF0000FFu) << s;
      EXPECT_EQ(o->segments[s].width, fills ? 3.0f : 2.0f) << s;
    }
    ASSERT_EQ(o->triangleCount, fills ? 36 * 2 : 0);
    for (i32 t = 0; t < o->triangleCount; ++t) {
      // KML colours are aabbggrr: OGR's #0000nn is blue nn, opaque.
      EXPECT_EQ(o->triangleColors[t], 0xFF000000u | (u32)(t / 2 + 1) << 16) << t;
    }
  }
  // A placemark's own Style after its geometry still rules it.
  OverlayBox o;
  EXPECT_EQ(str(parseKmlText(document("<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0"
                                      "</coordinates></LinearRing></outerBoundaryIs></Polygon><Style><LineStyle>"
                                      "<width>5</width></LineStyle><PolyStyle><fill>0</fill></PolyStyle></Style>"
                                      "</Placemark>"),
                             o.o)),
            "");
  EXPECT_EQ(o->triangleCount, 0);
  ASSERT_EQ(o->segmentCount, 3);
  EXPECT_EQ(o->segments[0].width, 5.0f);
}

// OGR's LIBKML driver writes every name as a CDATA section: the names come
// back as written, "&" and "<" included, and entity-like text in them stays.
TEST(KmlReader, NamesInCdataAsOgrLibkmlWritesThem) {
  ScratchFolder folder;
  folder.write("in.geojson",
               R"({"type": "FeatureCollection", "features": [)"
               R"({"type": "Feature", "properties": {"Name": "a & b"},)"
               R"( "geometry": {"type": "Point", "coordinates": [8, 47]}},)"
               R"({"type": "Feature", "properties": {"Name": "c <d> &amp;"},)"
               R"( "geometry": {"type": "Point", "coordinates": [8.1, 47]}}]})");
  ASSERT_EQ(folder.run("ogr2ogr -f LIBKML out.kml in.geojson"), 0);
  std::vector<u8> kml = folder.read("out.kml");
  ASSERT_NE(std::string(kml.begin(), kml.end()).find("<![CDATA[a & b]]>"), std::string::npos);
  OverlayBox o;
  EXPECT_EQ(str(parseKml(kml.data(), kml.size(), o.o)), "");
  ASSERT_EQ(o->markerCount, 2);
  EXPECT_EQ(str(o->markers[0].name), "a & b");
  EXPECT_EQ(str(o->markers[1].name), "c <d> &amp;");
}

}  // namespace
