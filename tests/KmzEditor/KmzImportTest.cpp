// KML and KMZ import into the drawing: what the export writes comes back,
// loads and merges are single undo steps, and damaged or hostile archives
// give their message and change nothing. KML from GDAL's ogr2ogr is a peer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Foundation/ByteWriter.h"
#include "KmzEditor/KmzExportSupport.h"
#include "KmzEditor/KmzImport.h"
#include "Platform/PeerTools.h"

namespace {

// The tests write archives in memory, import them into a drawing and check its counts, slots, undo
// steps and the returned message. A test wraps placemarks with kml, packs them with makeZip and
// passes the archive to import, where an empty result means success. Damaged archives are made by
// overwriting header fields of a well-formed one. Where a refusal is expected, the drawing is
// compared with a snapshot or counted, so a partial import would show. The last two tests go
// through the file service and through KML written by GDAL.
struct ZipFile {
  std::string name;
  std::string bytes;
  i32 method = 0;
};

// An archive as the project writes one (method 0 stores, 8 deflates).
std::string makeZip(const std::vector<ZipFile>& files) {
  // The whole archive has to fit into these 16,777,216 bytes. The largest document here, 65,537
  // tuples of about 18 characters, stays near 1.2 MB.
  std::vector<u8> buffer(1 << 24);
  ByteWriter w = makeByteWriter(buffer.data(), (i64)buffer.size());
  // Sized before the loop, because each entry fills its record in place and the directory is
  // written from these records afterwards.
  std::vector<ZipEntryRecord> records(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    String name = stringFromBytes((const u8*)files[i].name.data(), (i64)files[i].name.size());
    writeZipFileEntry(&records[i], files[i].method, &name, (const u8*)files[i].bytes.data(), files[i].bytes.size(),
                      nullptr, &w);
  }
  // Taken after the last entry and before the first central record: the end record needs the
  // offset at which the directory starts.
  i64 directory = w.position;
  for (const ZipEntryRecord& r : records) writeZipCentralDirectoryEntry(&r, &w);
  writeZipEndOfCentralDirectory((i32)records.size(), directory, &w);
  return std::string((const char*)buffer.data(), (size_t)w.position);
}

// No Style elements are declared, so in these tests a colour or marker kind can only come from the
// text of the styleUrl.
std::string kml(const std::string& placemarks) {
  return "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" + placemarks +
         "</Document></kml>";
}

// The coordinates go in unchanged, which lets tests pass odd blanks, missing altitudes or text
// that is no number.
std::string linePlacemark(const std::string& style, const std::string& coordinates) {
  return "<Placemark><styleUrl>" + style + "</styleUrl><LineString><coordinates>" + coordinates +
         "</coordinates></LineString></Placemark>";
}

// The list may hold several tuples; the import makes one point or marker of each.
std::string pointPlacemark(const std::string& style, const std::string& coordinates) {
  return "<Placemark><styleUrl>" + style + "</styleUrl><Point><coordinates>" + coordinates +
         "</coordinates></Point></Placemark>";
}

// Returns the import's message, "" when there was none. A merge of 0 replaces the drawing, 1 adds
// to it.
std::string import(Drawing& d, const std::string& zip, u32 merge = 0) {
  String error = {};
  importKmzIntoEditor((const u8*)zip.data(), zip.size(), d.e, &error, merge);
  return std::string((const char*)error.text, (size_t)error.length);
}

// The black line must leave nothing behind: the export writes a black copy under each coloured
// path, and reading both would double the drawing. The other placemarks give points 1,1 and 2,2
// and 3,1 and the aqua 7,7, hence 4, with 2 lines and 2 markers.
TEST(KmzImport, LinesShareEndPointsAndMarkersAreNumberedInFileOrder) {
  Drawing d;
  std::string text = kml(linePlacemark("#blue", "1,1,0 2,2,0 ") + linePlacemark("#blue", "2,2,0 3,1,0\n\t") +
                         pointPlacemark("#fire", "5,5,0") + pointPlacemark("#fire", "6,6,0") +
                         pointPlacemark("#aqua", "7,7,0") + linePlacemark("#black", "8,8,0 9,9,0"));
  // The same text goes in stored and deflated, and both must give the same drawing.
  for (i32 method : {0, 8}) {
    Drawing d;
    ASSERT_EQ(import(d, makeZip({{"doc.kml", text, method}})), "") << method;
    EXPECT_EQ(countKmzPoints(d.e), 4) << method;  // three on the lines, the aqua one
    EXPECT_EQ(countKmzLines(d.e), 2) << method;
    ASSERT_EQ(countKmzMarkers(d.e), 2) << method;
    EXPECT_EQ(d->markers[0].icon, (u32)KmzIconFire);
    EXPECT_EQ(d->markers[0].number, 1u);
    EXPECT_EQ(d->markers[1].number, 2u);
    // Slots are filled in file order from 1: the three line points take 1 to 3, so the aqua point
    // sits in slot 4.
    EXPECT_EQ(d->pointColors[4], (u8)KmzAqua);
    EXPECT_EQ(d->lines[0].color, (u8)KmzBlue);
    // The tuple 2,2 ends one line string and begins the next, and must become one point, not two
    // on the same spot.
    EXPECT_EQ(d->lines[0].endpointB, d->lines[1].endpointA) << "shared end point";
    EXPECT_STREQ(getUndoLabel(d.e), "Load");
  }
}

// The fourth tuple repeats the first and must close the loop without adding a point: 3 points, 3
// lines. The entry name shows too that the extension may be in capitals and that the document need
// not be called doc.kml.
TEST(KmzImport, ClosedRingComesBackAsALoop) {
  Drawing d;
  ASSERT_EQ(import(d, makeZip({{"a.KML", kml(linePlacemark("#red", "0,0,0 1,0,0 1,1,0 0,0,0 "))}})), "");
  EXPECT_EQ(countKmzPoints(d.e), 3);
  EXPECT_EQ(countKmzLines(d.e), 3);
}

// The drawing starts with 2 points and a marker, and the file brings a path of 3 points. A merge
// gives 5 points and keeps the marker; a load gives 3 and removes it.
TEST(KmzImport, LoadReplacesMergeAddsAndEachIsOneUndo) {
  Drawing d;
  d.point(0.1, 0.1);
  d.point(0.2, 0.1);
  d.marker(0.3, 0.3, KmzIconSmoke);
  CanonicalDrawing before = canonical(d.e);
  std::string zip = makeZip({{"doc.kml", kml(linePlacemark("#red", "1,1 2,2 3,3"))}});

  ASSERT_EQ(import(d, zip, 1), "");
  EXPECT_EQ(countKmzPoints(d.e), 5);
  EXPECT_EQ(countKmzMarkers(d.e), 1);
  EXPECT_STREQ(getUndoLabel(d.e), "Merge");
  undoEdit(d.e);
  // Canonical forms are compared, so one undo must bring back the whole earlier drawing and not
  // merely its counts.
  EXPECT_EQ(canonical(d.e), before);

  ASSERT_EQ(import(d, zip, 0), "");
  EXPECT_EQ(countKmzPoints(d.e), 3);
  EXPECT_EQ(countKmzMarkers(d.e), 0);
  EXPECT_STREQ(getUndoLabel(d.e), "Load");
  undoEdit(d.e);
  EXPECT_EQ(canonical(d.e), before);

  // Two KML entries: two steps.
  ASSERT_EQ(import(d, makeZip({{"one.kml", kml(pointPlacemark("#red", "1,1"))},
                               {"two.kml", kml(pointPlacemark("#red", "2,2"))}}),
                   1),
            "");
  // Two old points and one from each entry make 4. Each undo takes back a single document, so the
  // count goes through 3 before the old drawing returns.
  EXPECT_EQ(countKmzPoints(d.e), 4);
  undoEdit(d.e);
  EXPECT_EQ(countKmzPoints(d.e), 3);
  undoEdit(d.e);
  EXPECT_EQ(canonical(d.e), before);
}

// The first placemark gives one point, the lone comma none, and the line string two with one line
// between them, as "x" is not a tuple.
TEST(KmzImport, TuplesWithoutNumbersAreDropped) {
  Drawing d;
  // Trailing blanks, a lone comma and text are no tuples: no 181/91 points.
  ASSERT_EQ(import(d, makeZip({{"doc.kml", kml(pointPlacemark("#red", "1,2,0   ") + pointPlacemark("#red", " , ") +
                                               linePlacemark("#red", "3,4 5,6  x "))}})),
            "");
  EXPECT_EQ(countKmzPoints(d.e), 3);
  EXPECT_EQ(countKmzLines(d.e), 1);
  for (u32 s = 1; s <= 3; ++s) {
    LngLat p = mapPointToLngLat(d->pointPositions[s]);
    EXPECT_LT(std::fabs(p.longitude), 10) << s;
    EXPECT_LT(std::fabs(p.latitude), 10) << s;
  }
}

// Latitudes at and past the poles: those with no place on the map are
// dropped, the rest are points, whatever side of the pole they lie on.
TEST(KmzImport, LatitudesNearThePolesAreKeptOrDroppedAlike) {
  // Each list sits in one Point placemark, so the count says how many tuples were kept. Exactly 90
  // is kept, exactly -90 is not, and values past either pole are dropped. 1e400 is too large for a
  // double and goes the way of nan. Dropping is silent: the message stays empty.
  struct Case {
    const char* coordinates;
    i32 points;
  } cases[] = {
      {"1,89 1,89.9999 1,-89.9999 1,90", 4}, {"1,-90", 0}, {"1,91 1,-91 1,180", 0},
      {"1,nan 1,inf", 0},                     {"1,0 2,-0", 2}, {"1e400,1 nan,2", 0},
  };
  for (const Case& c : cases) {
    Drawing d;
    EXPECT_EQ(import(d, makeZip({{"doc.kml", kml(pointPlacemark("#red", c.coordinates))}})), "") << c.coordinates;
    EXPECT_EQ(countKmzPoints(d.e), c.points) << c.coordinates;
  }
}

// The patched offsets are those of the ZIP format. A local header has the method at 8, the
// compressed size at 18 and the uncompressed size at 22; a central record has them at 10, 20 and
// 24. Both copies are changed alike, so the import meets the intended condition and not a mismatch
// between the two headers.
TEST(KmzImport, BadArchivesGiveTheirMessageAndChangeNothing) {
  std::string good = kml(pointPlacemark("#red", "1,1"));
  std::string stored = makeZip({{"doc.kml", good}});
  // The stored entry's compressed size, one byte less (local header and
  // central record alike).
  std::string sizes = stored;
  u32 size = (u32)good.size() - 1;
  memcpy(&sizes[18], &size, 4);
  // The central record is found by its signature. The entry before it is stored XML text, which
  // cannot contain those control bytes.
  size_t central = sizes.find("PK\x01\x02");
  memcpy(&sizes[central + 20], &size, 4);
  // An entry that declares more than 100,000,000 bytes.
  std::string huge = makeZip({{"doc.kml", good, 8}});
  u32 big = 150000000;
  memcpy(&huge[22], &big, 4);
  memcpy(&huge[huge.find("PK\x01\x02") + 24], &big, 4);
  // Three documents of 90 MB each: each fits, together they pass what a .kmz
  // may decompress (only the sizes are looked at before that).
  std::string many = makeZip({{"a.kml", good, 8}, {"b.kml", good, 8}, {"c.kml", good, 8}});
  u32 ninety = 90000000;
  // Goes from one local header to the next, moving 4 bytes past each signature so that the same
  // one is not found again. Two documents of 90,000,000 bytes stay within the budget; the third
  // brings 270,000,000, above 268,435,456, and is therefore the one named in the message.
  for (size_t at = 0; (at = many.find("PK\x03\x04", at)) != std::string::npos; at += 4) memcpy(&many[at + 22], &ninety, 4);
  for (size_t at = 0; (at = many.find("PK\x01\x02", at)) != std::string::npos; at += 4) memcpy(&many[at + 24], &ninety, 4);
  std::string method = stored;
  // Only the low byte is set; the high byte of the method is already zero, so the field reads 9.
  method[8] = 9;
  // The offset is looked up in the unpatched archive, which is valid here because changing a byte
  // moves nothing.
  method[stored.find("PK\x01\x02") + 10] = 9;
  struct Case {
    const char* what;
    std::string zip;
    std::string error;  // a prefix; "*" any non-empty text
  } cases[] = {
      {"not a zip", "just some text, no archive at all", "The file is not a KMZ (ZIP) archive"},
      {"an empty file", "", "The file is not a KMZ (ZIP) archive"},
      {"unknown method", method, "Unrecognized compression type: 9"},
      {"stored sizes disagree", sizes, "Compressed data length from header does not match length of deflated data"},
      {"huge entry", huge, "Failed to allocate "},
      {"documents past the budget", many, "c.kml would make the .kmz decompress to more than the 256.0 MB allowed"},
  };
  for (const Case& c : cases) {
    Drawing d;
    // The drawing must not be empty, or a failed load that had already cleared it would go
    // unnoticed.
    d.point(0.1, 0.1);
    CanonicalDrawing before = canonical(d.e);
    std::string error = import(d, c.zip);
    if (c.error == "*") {
      EXPECT_FALSE(error.empty()) << c.what;
    } else {
      // Only the beginning is compared, so the tables need not repeat sizes or details that follow
      // in a message.
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
    }
    EXPECT_EQ(canonical(d.e), before) << c.what;
  }
}

// The names cover parent steps, absolute paths and drive letters, with both kinds of slash. Such
// an entry is passed over without a message, and no point comes from it.
TEST(KmzImport, EntriesOutsideTheArchiveAreNeverRead) {
  for (const char* name : {"../doc.kml", "a/../../doc.kml", "/doc.kml", "\\doc.kml", "C:doc.kml", "c:/x/doc.kml",
                           "a\\..\\doc.kml"}) {
    Drawing d;
    EXPECT_EQ(import(d, makeZip({{name, kml(pointPlacemark("#red", "1,1"))}})), "") << name;
    EXPECT_EQ(countKmzPoints(d.e), 0) << name;
  }
  Drawing d;
  // The counterpart: two dots that merely begin a file name are not a step to the parent folder,
  // so this entry is read.
  EXPECT_EQ(import(d, makeZip({{"files/..doc.kml", kml(pointPlacemark("#red", "1,1"))}})), "");
  EXPECT_EQ(countKmzPoints(d.e), 1);
}

// One item more than the 65,535 that fit is refused as a whole; the import does not keep the part
// that would have fitted.
TEST(KmzImport, MoreItemsThanABatchHoldsAreRefused) {
  struct Case {
    const char* what;
    std::string placemark;
    u32 tuplesPerItem;
    const char* error;
  } cases[] = {
      {"points", "#red", 1, "File contained 65536 points but our buffer can only hold 65535"},
      {"markers", "#flag", 1, "File contained 65536 markers but our buffer can only hold 65535"},
  };
  for (const Case& c : cases) {
    std::string coordinates;
    // The longitudes run from -180 to 179 and the latitudes from 0 to 79, so positions repeat
    // after 28,800 tuples. The message still says 65536: lone points and markers are counted one
    // by one, even on the same spot.
    for (u32 i = 0; i < 65536; ++i) coordinates += std::to_string(i % 360 - 180) + "," + std::to_string(i / 360 % 80) + " ";
    Drawing d;
    EXPECT_EQ(import(d, makeZip({{"doc.kml", kml(pointPlacemark(c.placemark, coordinates))}})), c.error) << c.what;
    EXPECT_EQ(countKmzPoints(d.e) + countKmzMarkers(d.e), 0) << c.what;
  }
  // A line string of 65,537 distinct tuples: more points and lines than fit.
  std::string coordinates;
  for (u32 i = 0; i < 65537; ++i) {
    // These tuples must all differ, because equal positions on lines are merged into one point.
    // Steps of 0.01 in 1,000 columns keep them apart in the six decimals that to_string writes.
    coordinates += std::to_string(i % 1000 * 0.01) + "," + std::to_string(i / 1000 * 0.01) + " ";
  }
  Drawing d;
  std::string error = import(d, makeZip({{"doc.kml", kml(linePlacemark("#red", coordinates))}}));
  // The 65,536 lines would not fit either, but the message about the points is the one given.
  EXPECT_EQ(error, "File contained 65537 points but our buffer can only hold 65535");
}

// Entities of a DOCTYPE are never expanded: a billion laughs stays literal
// text and is read in bounded time.
TEST(KmzImport, DoctypeEntitiesAreNotExpanded) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE kml [\n<!ENTITY lol \"lol\">\n";
  laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  for (int i = 2; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    // Each level names the one below ten times, so fully expanded lol9 would be a thousand million
    // copies of "lol".
    for (int k = 0; k < 10; ++k) laughs += "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">\n";
  }
  // The first placemark uses the entity as name and style, the second writes "#" as the character
  // reference &#35;. Both must still give their point.
  laughs += "]>\n<kml><Document><Placemark><name>&lol9;</name><styleUrl>&lol9;</styleUrl><Point><coordinates>1,1</coordinates>"
            "</Point></Placemark><Placemark><styleUrl>&#35;aqua</styleUrl><Point><coordinates>2,2</coordinates></Point>"
            "</Placemark></Document></kml>";
  Drawing d;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(import(d, makeZip({{"doc.kml", laughs}})), "");
  // A generous limit: it is there to catch expansion, not to measure speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(countKmzPoints(d.e), 2);
  // The second point falls back to red, because the reference is compared as written and not
  // decoded to "#aqua".
  EXPECT_EQ(d->pointColors[2], (u8)KmzRed) << "a style reference written with an entity is not a style";
}

// The request must be let go however it ends: imported, aimed at a target without an editor,
// damaged or missing. Only the last two leave an error, and only the first gives a point.
TEST(KmzImport, ImportRequestIsReleasedOnceRead) {
  TemporaryHome home;
  FileService* service = (FileService*)calloc(1, sizeof(FileService));
  service->documentsPath = stringFromCString(home.documents.c_str());
  std::string zip = makeZip({{"doc.kml", kml(pointPlacemark("#red", "1,1"))}});
  writeWholeFile(home.appFolder + "/drawing.kmz", zip);
  writeWholeFile(home.appFolder + "/broken.kmz", "not a zip");
  struct Case {
    const char* path;
    u32 target;
    i32 points;
    bool error;
  } cases[] = {{"drawing.kmz", 1, 1, false}, {"drawing.kmz", 7, 0, false}, {"broken.kmz", 1, 0, true},
               {"missing.kmz", 1, 0, true}};
  for (const Case& c : cases) {
    Drawing d;
    KmzImportRequest request = {};
    request.target = c.target;
    request.request = requestFile(stringFromCString(c.path), KmzEntryMaxBytes, 0, &service->documentsTable);
    // Polled before the service has run, so the file cannot have been read yet; the request must
    // still be there for the next poll.
    pollKmzImportRequest(&request, c.target == 1 ? d.e : nullptr, &service->documentsTable);
    EXPECT_NE(request.request, nullptr) << "unfinished: left alone";
    // Statuses below FileStatusSuccess are unfinished, so the loop ends on success and on failure.
    // The limit of 100 passes makes a stuck request fail the checks below instead of hanging the
    // test.
    for (i32 i = 0; i < 100 && fileRequestStatus(request.request) < FileStatusSuccess; ++i) runFileServicePass(service);
    pollKmzImportRequest(&request, c.target == 1 ? d.e : nullptr, &service->documentsTable);
    EXPECT_EQ(request.request, nullptr) << c.path;
    EXPECT_EQ(countKmzPoints(d.e), c.points) << c.path;
    EXPECT_EQ(request.error.length != 0, c.error) << c.path;
  }
  free(service);
}

// KML written by GDAL from GeoJSON: the points and lines that Python's
// xml.etree finds, end points shared between lines merged.
TEST(KmzImport, KmlFromOgr2ogr) {
  TemporaryHome home;
  std::string geojson =
      "{\"type\":\"FeatureCollection\",\"features\":["
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"a\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":"
      "[[8.5,47.3],[8.51,47.31],[8.52,47.305]]}},"
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"b\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":"
      "[[8.52,47.305],[8.53,47.3]]}},"
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"c\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":"
      "[8.6,47.4]}},"
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"d & e\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":"
      "[-8.6,-47.4]}}]}";
  writeWholeFile(home.home + "/in.geojson", geojson);
  std::string out;
  ASSERT_TRUE(runPeer("ogr2ogr -f KML '" + home.home + "/out.kml' '" + home.home + "/in.geojson'", &out)) << out;
  // Counts independently of the import. Line points go into a set, so the shared 8.52,47.305
  // counts once: 3 + 2 - 1 = 4, and two lone points make 6. A line string of n tuples has n - 1
  // lines, here 2 + 1 = 3.
  std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "ns = '{http://www.opengis.net/kml/2.2}'\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "points, lines, lone = set(), 0, 0\n"
      "for ls in root.iter(ns + 'LineString'):\n"
      "    t = ls.find(ns + 'coordinates').text.split()\n"
      "    points |= set(tuple(map(float, x.split(',')[:2])) for x in t)\n"
      "    lines += len(t) - 1\n"
      "for p in root.iter(ns + 'Point'):\n"
      "    lone += len(p.find(ns + 'coordinates').text.split())\n"
      "print(len(points) + lone, lines)\n";
  writeWholeFile(home.home + "/count.py", script);
  ASSERT_TRUE(runPeer("/usr/bin/python3 '" + home.home + "/count.py' '" + home.home + "/out.kml'", &out)) << out;
  // Pins the peer's own result, so that the comparison at the end cannot succeed on two equal but
  // wrong counts.
  EXPECT_EQ(out, "6 3\n");
  Drawing d;
  ASSERT_EQ(import(d, makeZip({{"doc.kml", readWholeFile(home.home + "/out.kml"), 8}})), "");
  // The import's counts are put into the script's output format, line break included, and compared
  // as text.
  EXPECT_EQ(std::to_string(countKmzPoints(d.e)) + " " + std::to_string(countKmzLines(d.e)) + "\n", out);
}

}  // namespace
