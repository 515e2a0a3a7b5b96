// KMZ export: the document byte for byte on small drawings, the archive's
// entries and the failures, then the archive read by independent peers
// (unzip, Python's zipfile, xmllint, GDAL's KML and LIBKML drivers, pngcheck
// and Pillow) and read back by the import.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "KmzEditor/KmzExportSupport.h"
#include "KmzEditor/KmzImport.h"
#include "Platform/PeerTools.h"

namespace {

// These tests build small drawings, save them through a KmzExportBench and judge the bytes that
// come back. The helpers spell out the expected KML, split the stored archive into names and
// document, and count texts in it. The first tests compare literal text; the later ones hand the
// unpacked archive to outside tools, then import it and export it again. Each bench has its own
// temporary folder, so no test sees another's file. Marker pictures must be loaded into the bench
// before a drawing with markers can be saved, and an empty archive string means that nothing was
// saved.
const std::string Header =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
    "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<Document>\n"
    "\t<name>doc</name>\n";
// There is no newline after the closing tag, so a whole-document comparison also shows that the
// export stops exactly here.
const std::string End = "</Document>\n</kml>";

// The color is eight hex digits in KML's order of alpha, blue, green, red: "ff0000dd" is opaque
// with a red of dd. It goes into both styles, and the polygon style is outlined but not filled, so
// a ring looks like a closed line.
std::string lineStyle(const std::string& id, const std::string& color, int width) {
  return "\t<Style id=\"" + id + "\">\n\t\t<LineStyle>\n\t\t\t<color>" + color + "</color>\n\t\t\t<width>" +
         std::to_string(width) + "</width>\n\t\t</LineStyle>\n\t\t<PolyStyle>\n\t\t\t<color>" + color +
         "</color>\n\t\t\t<fill>0</fill>\n\t\t\t<outline>1</outline>\n\t\t</PolyStyle>\n\t</Style>\n";
}

// The style is the whole reference including its "#". The coordinates must end in the blank that
// the export puts after each tuple, as in "10.00000,20.00000,0 ", or a byte comparison fails.
std::string lineString(int id, const std::string& style, const std::string& coordinates) {
  return "\t<Placemark id=\"" + std::to_string(id) + "\">\n\t\t<styleUrl>" + style +
         "</styleUrl>\n\t\t<LineString>\n\t\t\t<coordinates>\n\t\t\t\t" + coordinates +
         "\n\t\t\t</coordinates>\n\t\t</LineString>\n\t</Placemark>\n";
}

// Gives the entry's bytes as they lie in the archive, which is readable text only because the
// export stores without compressing. Without a doc.kml the result is "", in which countOf finds no
// tag.
std::string documentOf(const std::string& zip) {
  for (auto& [name, bytes] : zipEntries(zip)) {
    if (name == "doc.kml") return bytes;
  }
  return "";
}

// Keeps the order of the archive's directory, so one comparison with a literal list checks the
// names, their number and their order.
std::vector<std::string> entryNames(const std::string& zip) {
  std::vector<std::string> names;
  for (auto& entry : zipEntries(zip)) names.push_back(entry.first);
  return names;
}

// The search goes on one character after each hit, not after its end, so overlapping hits count
// too: "aa" is found twice in "aaa".
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Nothing drawn is still a successful save: the archive holds the document alone, with no styles
// and no icon files.
TEST(KmzExport, EmptyDrawingIsTheHeaderAndTheEnd) {
  KmzExportBench bench;
  Drawing d;
  std::string zip = bench.write(d.e);
  ASSERT_FALSE(zip.empty());
  EXPECT_EQ(bench.result.status, (u32)FileStatusSuccess);
  EXPECT_EQ(entryNames(zip), std::vector<std::string>{"doc.kml"});
  EXPECT_EQ(documentOf(zip), Header + End);
}

// The two passes show here: one drawn line gives two placemarks with the same coordinates, first
// the black one of width 5, then the coloured one of width 3 on top. The styles stand in the
// opposite order, red before black, and placemark ids run on from 0 across both passes.
TEST(KmzExport, OneRedLineIsWrittenBlackThenRed) {
  KmzExportBench bench;
  Drawing d;
  d.point(longitudeToMapX(10, 0), latitudeToMapY(20));
  d.point(longitudeToMapX(11, 0), latitudeToMapY(21));
  std::string zip = bench.write(d.e);
  const std::string coordinates = "10.00000,20.00000,0 11.00000,21.00000,0 ";
  EXPECT_EQ(documentOf(zip), Header + lineStyle("red", "ff0000dd", 3) + lineStyle("black", "ff000000", 5) +
                                 lineString(0, "#black", coordinates) + lineString(1, "#red", coordinates) + End);
}

// Drawings in degrees: a point list and lines between its indexes.
struct Shape {
  // Names the row in failure messages, since all rows run through one loop.
  const char* what;
  // Longitude first, then latitude, as in KML.
  std::vector<std::pair<f64, f64>> points;
  // Pairs of indexes into points, not slots; the test translates them once the points are placed.
  std::vector<std::pair<int, int>> lines;
  u8 color;
  // Expected tag counts. Paths and rings are written in two passes and count double, lone points
  // once: a triangle with a tail gives 2 line strings and 2 polygons, a single point gives 1
  // placemark.
  size_t lineStrings, polygons, pointPlacemarks;
  std::vector<std::string> expected;  // texts the document holds
};

// The rows cover the split into closed rings and open paths as well as number formatting. Lines
// carry five decimals and lone points six, so -0.0000049 and -0.00000049 each round to zero in
// their own format and must appear without a minus sign. Longitude 270 lies at x 0.75 and is
// written as -90.
TEST(KmzExport, ShapesBecomePathsRingsAndPins) {
  const Shape shapes[] = {
      {"triangle", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 2}, {2, 0}}, KmzRed, 0, 2, 0,
       {"<coordinates>0.00000,0.00000,0 "}},
      {"triangle with a tail", {{0, 0}, {1, 0}, {0, 1}, {-1, -1}}, {{0, 1}, {1, 2}, {2, 0}, {0, 3}}, KmzRed, 2, 2, 0,
       {"-1.00000,-1.00000,0 0.00000,0.00000,0 \n"}},
      {"aqua lone point", {{5, 6}}, {}, KmzAqua, 0, 0, 1,
       {"\t<Style id=\"aqua\">\n\t\t<IconStyle>\n\t\t\t<Icon>\n\t\t\t\t<href>kmz_dot_aqua.png</href>\n\t\t\t</Icon>\n"
        "\t\t\t<scale>0.5</scale>\n\t\t</IconStyle>\n\t</Style>\n",
        "<Point>\n\t\t\t<coordinates>5.000000,6.000000,0 \n\t\t\t</coordinates>"}},
      {"tiny negative longitude", {{-0.00000049, 0}}, {}, KmzRed, 0, 0, 1, {"<coordinates>0.000000,0.000000,0 "}},
      {"tiny negative longitude on a line", {{-0.0000049, 0}, {1, 0}}, {{0, 1}}, KmzRed, 2, 0, 0,
       {"<coordinates>\n\t\t\t\t0.00000,0.00000,0 1.00000,0.00000,0 \n"}},
      {"x of 0.75", {{270, 0}}, {}, KmzRed, 0, 0, 1, {"<coordinates>-90.000000,0.000000,0 "}},
  };
  for (const Shape& shape : shapes) {
    KmzExportBench bench;
    Drawing d;
    std::vector<u16> slots;
    // Points are placed unconnected and their slots kept, because a slot number need not equal the
    // index in the table.
    for (auto [lon, lat] : shape.points) slots.push_back(d.lonePoint(longitudeToMapX(lon, 0), latitudeToMapY(lat), shape.color));
    for (auto [a, b] : shape.lines) d.lineBetween(slots[a], slots[b], shape.color);
    std::string zip = bench.write(d.e);
    std::string doc = documentOf(zip);
    // The opening tags are matched with their closing bracket, so "<Point>" does not also count
    // other tags that merely begin with the same letters.
    EXPECT_EQ(countOf(doc, "<LineString>"), shape.lineStrings) << shape.what;
    EXPECT_EQ(countOf(doc, "<Polygon>"), shape.polygons) << shape.what;
    EXPECT_EQ(countOf(doc, "<Point>"), shape.pointPlacemarks) << shape.what;
    for (const std::string& text : shape.expected) {
      // The whole document is printed on failure, as a missing fragment alone would not show what
      // was written in its place.
      EXPECT_NE(doc.find(text), std::string::npos) << shape.what << "\n" << doc;
    }
    if (shape.polygons) {
      // A ring's first point comes again at its end.
      std::smatch ring;
      // The match keeps iterators into the searched string, so the cut text needs a named variable
      // that outlives the search.
      std::string rest = doc.substr(doc.find("<LinearRing>"));
      ASSERT_TRUE(std::regex_search(rest, ring, std::regex("<coordinates>([^<]*)</coordinates>")));
      // Takes the first ring only. The pattern reads up to the next "<", which lets it span the
      // line breaks around the tuples.
      std::string list = ring[1];
      // Each tuple ends in the altitude and a blank, ",0 ", so this counts tuples: three corners
      // and the repeated first one make 4. A coordinate such as ",0.00000" does not match, because
      // a dot follows its zero.
      EXPECT_EQ(countOf(list, ",0 "), 4u) << shape.what;
    }
    if (shape.color == KmzAqua) {
      // A lone point brings the dot icon of its own colour into the archive, placed after the
      // document; icons of unused colours stay out.
      EXPECT_EQ(entryNames(zip), (std::vector<std::string>{"doc.kml", "kmz_dot_aqua.png"}));
    }
  }
}

// The markers are drawn as fire 7, flag 3, fire 2 and must come out as flag1, fire1, fire2. File
// names count from 1 within each kind, so a marker's own number decides its place but does not
// appear in the name: fire 2 becomes fire1 and fire 7 becomes fire2.
TEST(KmzExport, MarkersAreOrderedByKindThenNumber) {
  KmzExportBench bench;
  bench.loadMarkerImages();
  Drawing d;
  const u32 kinds[3] = {KmzIconFire, KmzIconFlag, KmzIconFire}, numbers[3] = {7, 3, 2};
  for (i32 i = 0; i < 3; ++i) {
    i32 slot = d.marker(i * 0.001, 0.01, kinds[i]);
    // The number is overwritten after placing, so that number order and slot order disagree and
    // the test can tell which one the export sorts by.
    d->markers[slot].number = numbers[i];
  }
  std::string zip = bench.write(d.e);
  EXPECT_EQ(entryNames(zip), (std::vector<std::string>{"doc.kml", "flag1.png", "fire1.png", "fire2.png"}));
  std::string doc = documentOf(zip);
  size_t flag = doc.find("<Style id=\"flag1\">"), fire1 = doc.find("<Style id=\"fire1\">"),
         fire2 = doc.find("<Style id=\"fire2\">");
  // One check for presence is enough. A style that is not found has position npos, the largest
  // value, so with fire2 present a missing flag1 or fire1 fails one of the two comparisons below.
  ASSERT_NE(fire2, std::string::npos);
  EXPECT_LT(flag, fire1);
  EXPECT_LT(fire1, fire2);
  // fire1 is the marker numbered 2, in slot 2.
  EXPECT_NE(doc.find("<Placemark id=\"2\">\n\t\t<styleUrl>#fire1</styleUrl>"), std::string::npos);
  // The hot spot of one half in both directions, given as fractions, puts the centre of the
  // picture on the marker's position.
  EXPECT_NE(doc.find("<scale>2.75</scale>\n\t\t\t<hotSpot x=\"0.5\" y=\"0.5\" xunits=\"fraction\" yunits=\"fraction\"/>"),
            std::string::npos);
}

// A drawing whose icon cannot be supplied must leave no archive at all, not one that lacks a
// picture. Both kinds of icon are tried, and both report the same status.
TEST(KmzExport, MissingIconsSaveNothing) {
  struct Case {
    const char* what;
    bool dotMissing;
  } cases[] = {{"dot icon not read", true}, {"marker picture not loaded", false}};
  for (const Case& c : cases) {
    KmzExportBench bench;
    Drawing d;
    if (c.dotMissing) {
      d.lonePoint(0.1, 0.1, KmzBlue);
      // The bench marked all dot icons as read, so this one is turned back after construction and
      // only the blue lookup fails.
      bench.dots[KmzBlue].status = FileStatusNotFound;
    } else {
      // loadMarkerImages is left out on purpose: the renderer's asset table is still all zero
      // bytes and holds no picture.
      d.marker(0.1, 0.1, KmzIconSmoke);
    }
    // The bench is new for each case, so its folder cannot hold a file from an earlier save that
    // write would read back instead.
    EXPECT_EQ(bench.write(d.e), "") << c.what;
    EXPECT_EQ(bench.result.status, (u32)FileStatusStringBuildError) << c.what;
  }
}

// A drawing with every kind of item: two colours of paths, a closed ring, lone
// points and markers.
void drawEverything(Drawing& d) {
  // Three points placed in a row are joined as they come and give one open red path of two lines.
  d.point(mapPointAt(8.5, 47.3).x, mapPointAt(8.5, 47.3).y, KmzRed);
  d.point(mapPointAt(8.51, 47.31).x, mapPointAt(8.51, 47.31).y, KmzRed);
  d.point(mapPointAt(8.52, 47.305).x, mapPointAt(8.52, 47.305).y, KmzRed);
  // lonePoint starts a new piece, so the blue ring is not tied to the last red point. The two
  // points after it are joined on, and the line from c back to a closes the ring.
  u16 a = d.lonePoint(mapPointAt(8.6, 47.4).x, mapPointAt(8.6, 47.4).y, KmzBlue);
  u16 b = d.point(mapPointAt(8.61, 47.4).x, mapPointAt(8.61, 47.4).y, KmzBlue);
  u16 c = d.point(mapPointAt(8.61, 47.41).x, mapPointAt(8.61, 47.41).y, KmzBlue);
  d.lineBetween(c, a, KmzBlue);
  (void)b;
  d.lonePoint(mapPointAt(8.7, 47.2).x, mapPointAt(8.7, 47.2).y, KmzYellow);
  // Both coordinates are negative here, so a lost sign or a swapped hemisphere shows up in the
  // peer's output.
  d.lonePoint(mapPointAt(-8.7, -47.2).x, mapPointAt(-8.7, -47.2).y, KmzWhite);
  // Two markers of one kind and one of another check that file names are numbered per kind: fire1,
  // fire2 and isolated_heat1.
  d.marker(mapPointAt(8.55, 47.35).x, mapPointAt(8.55, 47.35).y, KmzIconFire);
  d.marker(mapPointAt(8.56, 47.35).x, mapPointAt(8.56, 47.35).y, KmzIconFire);
  d.marker(mapPointAt(8.57, 47.35).x, mapPointAt(8.57, 47.35).y, KmzIconIsolatedHeat);
}

// The steps build on each other: the archive is tested as a ZIP, then unpacked, and the unpacked
// files go to the XML, PNG and map tools. Steps whose result the later ones need are ASSERTs, the
// others EXPECTs, so one complaint does not hide the rest.
TEST(KmzExport, PeersReadTheArchive) {
  KmzExportBench bench;
  bench.loadMarkerImages();
  Drawing d;
  drawEverything(d);
  std::string zip = bench.write(d.e, "everything.kmz");
  ASSERT_FALSE(zip.empty());
  std::string file = bench.path("everything.kmz"), out;
  EXPECT_TRUE(runPeer("unzip -t '" + file + "'", &out)) << out;

  // Stored entries, good CRCs, central records equal to the local headers.
  std::string script =
      "import sys, zipfile, struct\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for info in z.infolist():\n"
      "    assert info.compress_type == zipfile.ZIP_STORED, info.filename\n"
      "    h = data[info.header_offset:info.header_offset + 30]\n"
      "    sig, ver, flag, method, t, d, crc, cs, us, n, e = struct.unpack('<IHHHHHIIIHH', h)\n"
      "    assert sig == 0x04034b50 and method == info.compress_type and crc == info.CRC\n"
      "    assert cs == info.compress_size and us == info.file_size\n"
      "    assert data[info.header_offset + 30:info.header_offset + 30 + n].decode() == info.filename\n"
      "print(len(z.infolist()))\n";
  // The script goes into a file in the temporary home, which avoids quoting its own quotes and
  // line breaks for the shell.
  writeWholeFile(bench.home.home + "/check.py", script);
  ASSERT_TRUE(runPeer("/usr/bin/python3 '" + bench.home.home + "/check.py' '" + file + "'", &out)) << out;
  EXPECT_EQ(out, "6\n");  // doc.kml, two dots, three marker icons

  std::string folder = bench.home.home + "/unpacked";
  // -o overwrites without asking; a prompt would leave the test waiting for input.
  ASSERT_TRUE(runPeer("unzip -o -q '" + file + "' -d '" + folder + "'", &out)) << out;
  // Checks that the document is well-formed XML; --noout suppresses the copy that xmllint would
  // otherwise print.
  EXPECT_TRUE(runPeer("xmllint --noout '" + folder + "/doc.kml'", &out)) << out;
  for (const char* png : {"kmz_dot_yellow.png", "kmz_dot_white.png", "fire1.png", "fire2.png", "isolated_heat1.png"}) {
    EXPECT_TRUE(runPeer("pngcheck -q '" + folder + "/" + png + "'", &out)) << png << out;
  }
  // The bench hands over decoded pixels, so the marker's PNG is encoded anew. load() makes Pillow
  // decode the whole picture instead of only its header; four channels and the size of the source
  // picture must have survived.
  ASSERT_TRUE(runPeer("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                      "im.load(); print(im.mode, im.size == Image.open(sys.argv[2]).size)\" '" +
                          folder + "/fire2.png' '" + std::string(SORVANE_SOURCE_DIR) + "/src/Assets/Images/fire_marker.png'",
                      &out))
      << out;
  EXPECT_EQ(out, "RGBA True\n");

  // GDAL: placemarks, geometry types, positions and the red style.
  for (const char* driver : {"KML", "LIBKML"}) {
    // Prints one row per feature: geometry name, number of points, first position. Polygons and
    // collections hold no points themselves, so the script goes down to the first part that does,
    // which for a polygon is its outer ring. The rows are sorted, so the order of layers and
    // features does not matter.
    std::string command = "/usr/bin/python3 -c \"\nimport sys\nfrom osgeo import ogr\nogr.UseExceptions()\n"
                          "ds = ogr.GetDriverByName(sys.argv[2]).Open(sys.argv[1])\nrows = []\n"
                          "for i in range(ds.GetLayerCount()):\n  for f in ds.GetLayer(i):\n"
                          "    g = f.GetGeometryRef()\n    p = g.GetGeometryRef(0) if g.GetGeometryType() in (3, 6, 7) else g\n"
                          "    while p.GetGeometryCount() and p.GetPointCount() == 0: p = p.GetGeometryRef(0)\n"
                          "    rows.append('%s %d %.6f %.6f' % (g.GetGeometryName(), p.GetPointCount(), p.GetX(0), p.GetY(0)))\n"
                          "print(chr(10).join(sorted(rows)))\n\" '" +
                          folder + "/doc.kml' " + driver;
    ASSERT_TRUE(runPeer(command, &out)) << driver << out;
    // With a line break in front, the first row can be matched like the others, and "\nPOLYGON 4"
    // does not also match the end of a "MULTIPOLYGON 4" row.
    out = "\n" + out;
    // Per pass: the red path of two lines, the blue ring; lone yellow and
    // white points, three markers.
    EXPECT_EQ(countOf(out, "\nLINESTRING 3"), 2u) << driver << out;
    // Four points are the three corners and the repeated first one. Either geometry name is
    // accepted, and the sum must still be the two passes of one ring.
    EXPECT_EQ(countOf(out, "\nPOLYGON 4") + countOf(out, "\nMULTIPOLYGON 4"), 2u)
        << driver << out;
    // Two lone points and three markers, each written once, since points have no black copy.
    EXPECT_EQ(countOf(out, "\nPOINT 1"), 5u) << driver << out;
    EXPECT_NE(out.find("POINT 1 8.700000 47.200000"), std::string::npos) << driver << out;
    EXPECT_NE(out.find("POINT 1 -8.700000 -47.200000"), std::string::npos) << driver << out;
    EXPECT_NE(out.find("LINESTRING 3 8.500000 47.300000"), std::string::npos) << driver << out;
  }
  EXPECT_TRUE(runPeer("ogrinfo -ro -al '" + folder + "/doc.kml'", &out)) << out;
  // The red path is styled red, its black copy black.
  std::string styles =
      "import sys\nfrom osgeo import ogr\nogr.UseExceptions()\n"
      "ds = ogr.GetDriverByName('LIBKML').Open(sys.argv[1])\ntable = ds.GetStyleTable()\n"
      "for i in range(ds.GetLayerCount()):\n  for f in ds.GetLayer(i):\n    s = f.GetStyleString() or ''\n"
      "    if s.startswith('@') and table: s = table.Find(s[1:]) or s\n"
      "    print(f.GetGeometryRef().GetGeometryName(), s)\n";
  writeWholeFile(bench.home.home + "/styles.py", styles);
  ASSERT_TRUE(runPeer("/usr/bin/python3 '" + bench.home.home + "/styles.py' '" + folder + "/doc.kml'", &out)) << out;
  // KML's ff0000dd, read as alpha, blue, green, red, becomes DD0000FF in GDAL's order of red,
  // green, blue, alpha. The text stops after the width's first digit, so any decimals or unit
  // behind it do not matter.
  EXPECT_EQ(countOf(out, "LINESTRING PEN(c:#DD0000FF,w:3"), 1u) << out;
  EXPECT_EQ(countOf(out, "LINESTRING PEN(c:#000000FF,w:5"), 1u) << out;
}

// A drawing without its ids and slots: points, lines as unordered pairs of
// end positions, markers.
std::vector<std::string> geometryOf(const KmzEditor* e) {
  std::vector<std::string> items;
  // Seventeen significant digits keep any two different doubles apart, so equal text means an
  // equal position.
  auto at = [&](u32 slot) {
    std::ostringstream text;
    text.precision(17);
    text << e->pointPositions[slot].x << "," << e->pointPositions[slot].y;
    return text.str();
  };
  // Point slots are counted from 1, while lines and markers start at 0.
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (isKmzPointUsed(e, s)) items.push_back("point " + at(s) + " " + std::to_string(e->pointColors[s]));
  }
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (!isKmzLineUsed(e, s)) continue;
    std::string a = at(e->lines[s].endpointA), b = at(e->lines[s].endpointB);
    // The smaller end text goes first, so a line from a to b and one from b to a give the same
    // item.
    items.push_back("line " + std::min(a, b) + " " + std::max(a, b) + " " + std::to_string(e->lines[s].color));
  }
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (!isKmzMarkerUsed(e, s)) continue;
    std::ostringstream text;
    text.precision(17);
    const KmzMarker& m = e->markers[s];
    text << "marker " << m.position.x << "," << m.position.y << " " << m.number << " " << m.icon;
    items.push_back(text.str());
  }
  // Sorting removes the slot order, which an import is free to choose differently.
  std::sort(items.begin(), items.end());
  return items;
}

// What the import gives back equals what was drawn, within the export's
// precision; a second round changes nothing.
TEST(KmzExport, ExportThenImportGivesTheDrawingBack) {
  KmzExportBench bench;
  bench.loadMarkerImages();
  Drawing d;
  drawEverything(d);
  // Each round has its own file name. write returns whatever lies at the path, so with a shared
  // name a failed second save would hand back the first archive.
  std::string first = bench.write(d.e, "first.kmz");
  ASSERT_FALSE(first.empty());
  Drawing back;
  String error = {};
  importKmzIntoEditor((const u8*)first.data(), first.size(), back.e, &error, 0);
  EXPECT_EQ(error.length, 0);
  EXPECT_EQ(countKmzPoints(back.e), countKmzPoints(d.e));
  EXPECT_EQ(countKmzLines(back.e), countKmzLines(d.e));
  EXPECT_EQ(countKmzMarkers(back.e), countKmzMarkers(d.e));
  // Every drawn point comes back at its place (1e-5 degrees on lines, 1e-6
  // alone) with its colour.
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (!isKmzPointUsed(d.e, s)) continue;
    LngLat want = mapPointToLngLat(d->pointPositions[s]);
    bool found = false;
    // The import assigns its own slots, so each drawn point is looked for among all imported ones.
    for (u32 t = 1; t < KmzPoolSize && !found; ++t) {
      if (!isKmzPointUsed(back.e, t)) continue;
      LngLat got = mapPointToLngLat(back->pointPositions[t]);
      // Five decimals move a coordinate by at most 0.000005 degrees, half of this tolerance, which
      // leaves room for the conversion to map positions and back.
      found = std::fabs(got.longitude - want.longitude) < 1e-5 && std::fabs(got.latitude - want.latitude) < 1e-5 &&
              back->pointColors[t] == d->pointColors[s];
    }
    EXPECT_TRUE(found) << "point slot " << s;
  }
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (!isKmzMarkerUsed(back.e, s)) continue;
    EXPECT_TRUE(back->markers[s].icon == KmzIconFire || back->markers[s].icon == KmzIconIsolatedHeat);
  }
  // A second round gives the same drawing (a ring may come back walked the
  // other way round).
  std::string second = bench.write(back.e, "second.kmz");
  Drawing again;
  importKmzIntoEditor((const u8*)second.data(), second.size(), again.e, &error, 0);
  // The comparison is with the first import, not with the original drawing: the first export has
  // already rounded the coordinates, and from there on they must stay exactly the same.
  EXPECT_EQ(geometryOf(again.e), geometryOf(back.e));
  // Only the lengths are compared, as a ring walked the other way lists the same tuples in another
  // order without changing the size.
  EXPECT_EQ(documentOf(second).size(), documentOf(first).size());
}

}  // namespace
