// The GeoPDF object parser: hand-made PDFs for its rules and failures, and
// GDAL's georeferenced PDFs (as gdal_translate writes them and as qpdf
// rewrites them) whose corners gdalinfo gives.
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "KmzEditor/GeoPdf.h"
#include "OverlayTestSupport.h"

namespace {

// compressBound gives the worst-case size, so compress2 has room even for data that does not
// shrink; it then sets size to the bytes used and the string is cut to that. The result starts
// with zlib's two-byte header, which the preset dictionary case changes.
std::string deflated(const std::string& data, int level = 6) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2((Bytef*)out.data(), &size, (const Bytef*)data.data(), data.size(), level);
  out.resize(size);
  return out;
}

// A PDF as text: objects one after another, no cross-reference table.
struct PdfText {
  std::string text = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // Objects stand in the file in the order of the calls; returning the builder lets the calls be
  // chained.
  PdfText& object(int number, const std::string& body, int generation = 0) {
    text += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
    return *this;
  }
  // The length counts the data alone, not the line break added before endstream.
  PdfText& stream(int number, const std::string& dictionary, const std::string& data) {
    return object(number, "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                              "\nendstream");
  }
};

// GPTS gives latitude before longitude, and LPTS the matching places in the viewport's unit
// square, with y upwards. Here (0, 1), the upper left corner, is 47 north 8 east, and (1, 0), the
// lower right one, is 46 north 9 east.
const char* const Measure =
    "<< /Type /Measure /Subtype /GEO /GPTS [ 47 8 46 8 46 9 47 9 ] /LPTS [ 0 1 0 0 1 0 1 1 ] >>";
const char* const Viewport = "<< /Type /Viewport /BBox [ 0 0 300 300 ] /Measure 5 0 R >>";
const char* const PageOne = "<< /Type /Page /Parent 1 0 R /MediaBox [ 0 0 300 300 ] /VP [ 4 0 R ] >>";

// One page with one map: Pages 1, Page 3, Viewport 4, Measure 5.
PdfText onePage() {
  PdfText pdf;
  pdf.object(1, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>")
      .object(2, "<< /Type /Catalog /Pages 1 0 R >>")
      .object(3, PageOne)
      .object(4, Viewport)
      .object(5, Measure);
  return pdf;
}

// The calls share one result table, so a returned pointer shows only the newest parse: finish with
// one file's maps before parsing the next. The copy of the text is gone on return.
GeoPdfMaps* parse(const std::string& text) {
  static GeoPdfMaps* maps = (GeoPdfMaps*)calloc(1, sizeof(GeoPdfMaps));
  std::vector<u8> copy(text.begin(), text.end());  // reads past the end are caught
  parsePdf(copy.data(), copy.size(), maps);
  return maps;
}

// Only the first occurrence is changed, and a text without it comes back as it was, so the
// patterns in the cases must match the spacing of the constants above exactly.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(GeoPdf, ReferencesAtTheCursor) {
  // Result 0 means a reference was read, 1 that there is none; on 1 the cursor and the reference
  // keep their old values. In the second case the R is at index 6, so the cursor ends at 7. The
  // number 4294967296 is 2 to the power of 32, one more than 32 bits can hold.
  struct Case {
    const char* text;
    i32 result;
    u64 reference;
    i64 cursor;
  } cases[] = {
      {"12 0 R", 0, 12, 6},        {"  7 3\tR ]", 0, makePdfObjectId(7, 3), 7},
      {"12 0 obj", 1, 0, 0},       {"12 R", 1, 0, 0},
      {"-1 0 R", 1, 0, 0},         {"/Name", 1, 0, 0},
      {"4294967296 0 R", 1, 0, 0}, {"5 0", 1, 0, 0},
  };
  for (const Case& c : cases) {
    i64 cursor = 0;
    u64 reference = 0;
    EXPECT_EQ(parsePdfReference((const u8*)c.text, (i64)strlen(c.text), &cursor, &reference), c.result) << c.text;
    EXPECT_EQ(reference, c.reference) << c.text;
    EXPECT_EQ(cursor, c.cursor) << c.text;
  }
}

TEST(GeoPdf, ReadersFillTheirTables) {
  GeoPdfParseState* s = (GeoPdfParseState*)calloc(1, sizeof(GeoPdfParseState));
  String error = emptyString();
  std::string measure = "<< /Subtype /GEO /GPTS [ 40 -105 41 -105 41 -104 40 -104 ] /LPTS [0 0 0 1 1 1 1 0] >>";
  readPdfGeoMeasure(9, nullptr, (const u8*)measure.data(), (i64)measure.size(), s, &error);
  ASSERT_EQ(s->measureCount, 1);
  EXPECT_EQ(s->measures[0].pointCount, 4u);
  // Reading swaps each pair: 40 -105 in the file becomes x -105 and y 40, so x is the longitude.
  const Double2 expected[4] = {{-105, 40}, {-105, 41}, {-104, 41}, {-104, 40}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->measures[0].geoPoints[i].x, expected[i].x);
    EXPECT_EQ(s->measures[0].geoPoints[i].y, expected[i].y);
  }

  // An inline viewport with an inline measure belongs to its page.
  *s = GeoPdfParseState{};
  std::string page = "<< /Type /Page /MediaBox [0 0 612 792] /VP [ << /Type /Viewport /BBox [ 10 20 600 780 ] "
                     "/Measure << /Subtype /GEO /GPTS [ 1 2 3 4 5 6 ] /LPTS [ 0 0 1 0 1 1 ] >> >> ] >>";
  readPdfPage(makePdfObjectId(3, 0), (const u8*)page.data(), (i64)page.size(), s, &error);
  EXPECT_STREQ(cString(error), "");
  ASSERT_EQ(s->pageCount, 1);
  ASSERT_EQ(s->viewportCount, 1);
  ASSERT_EQ(s->measureCount, 1);
  // The links are addresses within the state's own tables, so a copied state would still point
  // into the first one.
  EXPECT_EQ(s->viewports[0].page, &s->pages[0]);
  EXPECT_EQ(s->measures[0].viewport, &s->viewports[0]);
  EXPECT_EQ(s->measures[0].pointCount, 3u);
  EXPECT_EQ(s->viewports[0].box[3], 780);
  EXPECT_EQ(s->pages[0].mediaBox[2], 612);

  // A viewport without a measure names the missing point list.
  *s = GeoPdfParseState{};
  std::string bare = "<< /Type /Viewport /BBox [ 0 0 1 1 ] >>";
  // The message carries the viewport's own number and generation, 4 and 2, since the absent
  // measure has none to give.
  readPdfViewport(makePdfObjectId(4, 2), nullptr, (const u8*)bare.data(), (i64)bare.size(), s, &error);
  EXPECT_STREQ(cString(error), "Couldn't find /GPTS inside GEO object 4 2");
  EXPECT_EQ(s->measureCount, 0);
  free(s);
}

TEST(GeoPdf, OneGeoreferencedPage) {
  GeoPdfMaps* maps = parse(onePage().text);
  EXPECT_STREQ(cString(maps->error), "");
  ASSERT_EQ(maps->count, 1);
  const GeoPdfMap& map = maps->maps[0];
  EXPECT_EQ(map.page, 0u);
  EXPECT_EQ(map.viewportArea, 90000);
  // Row 0 is the top edge, column 0 the left one.
  EXPECT_NEAR(map.grid[0].x, 8.0 / 360, 1e-12);
  // Map x is the longitude in turns, so 8 degrees is 8/360, while y has to go through
  // latitudeToMapY.
  EXPECT_NEAR(map.grid[0].y, latitudeToMapY(47), 1e-12);
  // The grid is stored row by row, so its last index is the lower right corner, 9 east 46 north.
  const MapPoint& last = map.grid[map.columns * map.rows - 1];
  EXPECT_NEAR(last.x, 9.0 / 360, 1e-12);
  EXPECT_NEAR(last.y, latitudeToMapY(46), 1e-12);
}

// Hand-made files: what each rule of the scan and of the linking gives.
TEST(GeoPdf, ScanAndLinkRules) {
  // PageOne + 3 skips the opening "<< ", which already stands after obj on that line. This file
  // has no Catalog and a map is still expected from it, so the page tree must be found without
  // one.
  PdfText sameLine;
  sameLine.text += "1 0 obj << /Type /Pages /Kids [ 3 0 R ] >>\nendobj\n3 0 obj << " + std::string(PageOne + 3) +
                   "\nendobj\n4 0 obj " + Viewport + "\nendobj\n5 0 obj " + Measure + "\nendobj\n";
  // Object 1 lists object 6, and only object 6 lists the page; the case expects an error about the
  // page's number, not a map.
  PdfText nested;
  nested.object(1, "<< /Type /Pages /Kids [ 6 0 R ] >>")
      .object(6, "<< /Type /Pages /Kids [ 3 0 R ] /Parent 1 0 R >>")
      .object(3, PageOne)
      .object(4, Viewport)
      .object(5, Measure);
  PdfText twoViewports;
  twoViewports.object(1, "<< /Type /Pages /Kids [ 3 0 R ] >>")
      .object(3, "<< /Type /Page /MediaBox [ 0 0 300 300 ] /VP [ 4 0 R 6 0 R ] >>")
      .object(4, Viewport)
      .object(5, Measure)
      .object(6, "<< /Type /Viewport /BBox [ 0 0 300 200 ] /Measure 7 0 R >>")
      .object(7, Measure);
  // Object 6 becomes a second page with the same text, so both pages name viewport 4. It is added
  // to Kids as well, which leaves the shared viewport as the only difference from a good file.
  PdfText sharedViewport = onePage();
  sharedViewport.text = replaced(sharedViewport.text, "/Kids [ 3 0 R ]", "/Kids [ 3 0 R 6 0 R ]");
  sharedViewport.object(6, PageOne);
  // The fourth pair is taken out of both lists, since their lengths must agree: cutting only GPTS
  // is the "fewer GPTS than LPTS" case below, which expects an error.
  PdfText threePoints = onePage();
  threePoints.text = replaced(replaced(threePoints.text, "/LPTS [ 0 1 0 0 1 0 1 1 ]", "/LPTS [ 0 1 0 0 1 0 ]"),
                              "46 9 47 9", "46 9");
  // The number found in the messages counts the LPTS pairs: five of them against four GPTS pairs
  // gives 5, and four against three gives 4. In the non-finite case 1e999 is too large for a
  // double. A file without georeferencing is no error, just no maps.
  struct Case {
    const char* name;
    std::string text;
    const char* error;
    i32 count;
  } cases[] = {
      {"dictionary after obj on the same line", sameLine.text, "", 1},
      {"three points: affine", threePoints.text, "", 1},
      {"no Pages object", replaced(onePage().text, "/Type /Pages", "/Type /Other"), "Couldn't find a Pages object", 0},
      {"a page under a nested page tree", nested.text, "Couldn't find the page number for Page object 3 0", 0},
      {"two viewports on one page", twoViewports.text, "", 1},
      {"five LPTS pairs", replaced(onePage().text, "1 0 1 1 ]", "1 0 1 1 0.5 0.5 ]"),
       "Geo object 5 0 should have exactly 3 or 4 LPTS/GPTS coordinates, found 5", 0},
      {"fewer GPTS than LPTS", replaced(onePage().text, "46 9 47 9", "46 9"),
       "Geo object 5 0 should have exactly 3 or 4 LPTS/GPTS coordinates, found 4", 0},
      {"no GPTS", replaced(onePage().text, "/GPTS", "/GXTS"), "Couldn't find /GPTS inside GEO object 5 0", 0},
      {"no LPTS", replaced(onePage().text, "/LPTS", "/LXTS"), "Couldn't find /LPTS inside GEO object 5 0", 0},
      {"bad MediaBox", replaced(onePage().text, "[ 0 0 300 300 ] /VP", "[ 0 0 300 ] /VP"),
       "Page 3 0 didn't contain valid MediaBox", 0},
      {"bad BBox", replaced(onePage().text, "/BBox [ 0 0 300 300 ]", "/BBox [ 0 x ]"),
       "Viewport 4 0 didn't contain valid BBox", 0},
      {"bad Kids", replaced(onePage().text, "/Kids [ 3 0 R ]", "/Kids [ 3 0 ]"),
       "Didn't parse /Kids of Pages object 1 0 correctly", 0},
      {"bad VP", replaced(onePage().text, "/VP [ 4 0 R ]", "/VP [ 4 R ]"),
       "Didn't recognized the viewport of Page 3 0 as an object reference", 0},
      {"a viewport of two pages", sharedViewport.text, "Page 3 0 and Page 6 0 both have Viewport 4 0", 0},
      {"a viewport of no page", replaced(onePage().text, "/VP [ 4 0 R ]", ""),
       "Couldn't find the page for Viewport object 4 0", 0},
      {"a measure of no viewport", replaced(onePage().text, "/Measure 5 0 R", "/Measure 9 0 R"),
       "Couldn't find the viewport for GEO object 5 0", 0},
      {"an unclosed dictionary", replaced(onePage().text, "/Count 1 >>", "/Count 1"),
       "Couldn't find the end of object 1 0's << >> brackets.", 0},
      {"a non-finite point", replaced(onePage().text, "47 8 46 8", "1e999 8 46 8"),
       "Geo object 5 0 has an unusable transformation", 0},
      {"collapsed points", replaced(onePage().text, "47 8 46 8 46 9 47 9", "47 8 47 8 47 8 47 8"),
       "Geo object 5 0 has an unusable transformation", 0},
      {"no georeferencing", replaced(onePage().text, "/Subtype /GEO", "/Subtype /XYZ"), "", 0},
  };
  for (const Case& c : cases) {
    GeoPdfMaps* maps = parse(c.text);
    EXPECT_STREQ(cString(maps->error), c.error) << c.name;
    // The count is compared only where no error is expected, so the 0 in the error cases is a
    // filler.
    if (!*c.error) {
      EXPECT_EQ(maps->count, c.count) << c.name;
    }
  }
  // Of two viewports on one page the larger one's map is kept.
  GeoPdfMaps* maps = parse(twoViewports.text);
  // The viewports measure 300 x 300 = 90,000 and 300 x 200 = 60,000, and the count of 1 above
  // shows that the smaller one leaves no map.
  EXPECT_EQ(maps->maps[0].viewportArea, 90000);
}

TEST(GeoPdf, Streams) {
  // Inside an object stream the objects stand bare, without obj and endobj; their numbers come
  // from the pairs in front of them.
  std::string objects = std::string(PageOne) + "\n" + Viewport + "\n" + Measure + "\n";
  // Each pair is an object number and its offset from /First. Object 4 starts after PageOne and
  // one line break, object 5 after both texts and two line breaks, so the added 1 and 2 must
  // follow the separators above.
  std::string offsets = "3 0 4 " + std::to_string(strlen(PageOne) + 1) + " 5 " +
                        std::to_string(strlen(PageOne) + strlen(Viewport) + 2) + " ";
  std::string body = offsets + objects;
  // The page tree stays outside as a plain object, so each case depends on the stream only for the
  // page, the viewport and the measure.
  auto objectStream = [&](const std::string& extra, const std::string& data) {
    PdfText pdf;
    pdf.object(1, "<< /Type /Pages /Kids [ 3 0 R ] >>");
    pdf.stream(7, "/Type /ObjStm " + extra, data);
    return pdf.text;
  };
  // /First is the length of the pairs' text, where the objects begin. The case with /N 5 drops the
  // first five characters, "/N 3 ", and asks for two pairs more than there are, so the fourth is
  // read from the start of PageOne and does not parse.
  std::string first = "/N 3 /First " + std::to_string(offsets.size());
  std::string preset = deflated(body);
  // Bit 0x20 of the second header byte says that a preset dictionary is needed. Setting it also
  // breaks the header's check, which wants a multiple of 31: 0x789C is one, 0x78BC is one more
  // than one. The case still expects the message about the dictionary.
  preset[1] = (char)(preset[1] | 0x20);
  // Twenty bytes hold the header and only the start of the data. The case built from them gives no
  // N either, so its expected message shows that a stream cut off is reported before a missing N.
  std::string cut = deflated(body).substr(0, 20);
  PdfText image = onePage();
  // Other streams are passed over, deflated or not, with any bytes in them.
  image.stream(8, "/Filter /FlateDecode", deflated(std::string(5000, 'x') + "\n1 0 obj\n<< /Type /Pages"));
  // These bytes contain the plain text of an object 3 without a MediaBox or viewport; a scan that
  // looked inside the stream would meet a second page 3.
  image.stream(9, "/Filter /DCTDecode", "\xFF\xD8\n3 0 obj\n<< /Type /Page >>\n");
  // The name /Length that stream() adds becomes the value of /Dummy, so the only length left is a
  // reference to object 11, which the file does not hold. The end of the stream has to be found
  // without it.
  image.stream(10, "/Filter /FlateDecode /Length 11 0 R /Dummy", deflated("endstream endobj"));
  // Spaces deflate to a tiny part of their size, so the file stays small while its content passes
  // the 100 MB limit. The expected message gives the full 150,000,000 bytes, so counting must go
  // on past the limit.
  std::string huge = deflated(std::string(150000000, ' '), 9);
  struct Case {
    const char* name;
    std::string text;
    const char* error;
    i32 count;
  } cases[] = {
      {"a deflated object stream", objectStream("/Filter /FlateDecode " + first, deflated(body)), "", 1},
      {"an object stream as it is", objectStream(first, body), "", 1},
      {"other streams", image.text, "", 1},
      {"no N", objectStream("/Filter /FlateDecode /First 20", deflated(body)),
       "Object 7 0 is an ObjStm, but didn't specify N.", 0},
      {"offsets past the data", objectStream("/Filter /FlateDecode /N 3 /First 99999", deflated(body)), "", 0},
      {"a pair that does not parse", objectStream("/Filter /FlateDecode /N 5 " + first.substr(5), deflated(body)),
       "Object 7 0's object stream is improperly formatted.", 0},
      {"a preset dictionary", objectStream("/Filter /FlateDecode " + first, preset),
       "Object 7 0's deflated stream uses a preset dictionary, which isn't supported.", 0},
      {"invalid deflate data", objectStream("/Filter /FlateDecode " + first, "\x78\x9C\xFF\xFF\xFF\xFF\xFF"),
       "Object 7 0's deflated stream is invalid.", 0},
      {"a deflated stream cut off", "%PDF\n7 0 obj\n<< /Type /ObjStm /Filter /FlateDecode >>\nstream\n" + cut,
       "Didn't find end of object 7 0's deflated stream.", 0},
      {"more than 100 MB", objectStream("/Filter /FlateDecode /N 1 /First 4", huge),
       "Object 7 0's deflated stream decompresses to more than 100 MB (150000000 bytes).", 0},
  };
  for (const Case& c : cases) {
    GeoPdfMaps* maps = parse(c.text);
    EXPECT_STREQ(cString(maps->error), c.error) << c.name;
    if (!*c.error) {
      EXPECT_EQ(maps->count, c.count) << c.name;
    }
  }
}

// GDAL's PDFs: the corners gdalinfo gives and the grid the page's aspect
// asks for.
struct GdalPdfs : ::testing::Test {
  ScratchFolder folder;

  // A width x height gradient image, georeferenced as given, written as a
  // GeoPDF by gdal_translate.
  bool make(const std::string& name, int width, int height, const std::string& srs, const std::string& ullr) {
    // The bands rise to the right, downwards and along the diagonal. Setting ds to None closes the
    // dataset, which writes it out before gdal_translate opens the file.
    std::string script =
        "from osgeo import gdal\nimport numpy as np\n"
        "ds = gdal.GetDriverByName('GTiff').Create('" + name + ".tif', " + std::to_string(width) + ", " +
        std::to_string(height) + ", 3, gdal.GDT_Byte)\n"
        "y, x = np.indices((" + std::to_string(height) + ", " + std::to_string(width) + "))\n"
        "for b, a in enumerate([x * 255 // max(1, x.max()), y * 255 // max(1, y.max()), (x + y) % 256]):\n"
        "    ds.GetRasterBand(b + 1).WriteArray(a.astype('uint8'))\n"
        "ds = None\n";
    // The corners in ullr are the upper left x and y, then the lower right ones. The ISO32000
    // encoding writes the viewport and measure dictionaries that the parser looks for.
    return folder.python(script) == 0 &&
           folder.run("gdal_translate -q -of PDF -co GEO_ENCODING=ISO32000 -a_srs " + srs + " -a_ullr " + ullr + " " +
                      name + ".tif " + name + ".pdf") == 0;
  }
  // gdalinfo's corners: upper left, lower left, upper right, lower right.
  std::vector<double> corners(const std::string& pdf) {
    std::string out = folder.at("corners.txt");
    folder.run("gdalinfo -json " + pdf +
               " | /usr/bin/python3 -c \"import json, sys; c = json.load(sys.stdin)['cornerCoordinates']; "
               "print(*c['upperLeft'], *c['lowerLeft'], *c['upperRight'], *c['lowerRight'])\" > corners.txt");
    std::vector<u8> bytes = folder.read("corners.txt");
    std::vector<double> values;
    std::string text(bytes.begin(), bytes.end());
    const char* p = text.c_str();
    char* end;
    // strtod leaves end at p when no number follows, which ends the loop at the final line break.
    // Had gdalinfo failed, the list would be short and expectCorners would stop at its size check.
    for (double v = strtod(p, &end); end != p; v = strtod(p, &end)) values.push_back(v), p = end;
    return values;
  }
  GeoPdfMaps* parseFile(const std::string& name) {
    std::vector<u8> bytes = folder.read(name);
    return parse(std::string(bytes.begin(), bytes.end()));
  }
};

void expectCorners(const GeoPdfMap& map, const std::vector<double>& gdal, const std::string& name) {
  ASSERT_EQ(gdal.size(), 8u) << name;
  u32 last = map.columns * map.rows - 1;
  // The order is that of corners(): upper left, lower left, upper right, lower right. With 14
  // columns and 27 rows last is 377, and the lower left corner is 378 - 14 = 364, the first point
  // of row 26.
  const MapPoint ours[4] = {map.grid[0], map.grid[last + 1 - map.columns], map.grid[map.columns - 1], map.grid[last]};
  for (int i = 0; i < 4; ++i) {
    // x is taken in the turn nearest 0 to match gdalinfo's signed degrees. The tolerance of 1e-6
    // degrees is about 0.1 m on the ground.
    EXPECT_NEAR(360 * wrapTurnNear(ours[i].x, 0), gdal[2 * i], 1e-6) << name << " corner " << i;
    EXPECT_NEAR(mapYToLatitude(ours[i].y), gdal[2 * i + 1], 1e-6) << name << " corner " << i;
  }
}

TEST_F(GdalPdfs, CornersAndGridsOfEveryAspect) {
  // The aspect is height over width. The steps between points keep it, 18 by 18, 13 by 26 and 10
  // by 30, with no grid above 400 points; the narrowest page gets the two columns a grid needs for
  // its edges and 200 rows.
  struct Case {
    int aspect;
    u32 columns, rows;
  } cases[] = {{1, 19, 19}, {2, 14, 27}, {3, 11, 31}, {100, 2, 200}};
  for (const Case& c : cases) {
    // Square pixels in Web Mercator: the map is as tall as the page.
    std::string name = "mercator" + std::to_string(c.aspect);
    // The narrow page is 4 x 400 pixels; 60 columns would need 6,000 rows.
    int width = c.aspect == 100 ? 4 : 60;
    double side = 1000.0;
    // With 1,000 m to a pixel both ways, a 60 x 120 image covers 60 km by 120 km. Its corners are
    // not compared, as gdalinfo gives them in metres here, not degrees.
    ASSERT_TRUE(make(name, width, width * c.aspect, "EPSG:3857",
                     "800000 5900000 " + std::to_string(800000 + width * side) + " " +
                         std::to_string(5900000 - width * c.aspect * side)))
        << name;
    GeoPdfMaps* maps = parseFile(name + ".pdf");
    ASSERT_STREQ(cString(maps->error), "") << name;
    ASSERT_EQ(maps->count, 1) << name;
    EXPECT_EQ(maps->maps[0].columns, c.columns) << name;
    EXPECT_EQ(maps->maps[0].rows, c.rows) << name;

    name = "degrees" + std::to_string(c.aspect);
    // The area is half a degree each way whatever the page's shape, so the pixels are stretched
    // more and more; the corners must still agree.
    ASSERT_TRUE(make(name, width, width * c.aspect, "EPSG:4326", "7.25 46.9 7.75 46.4")) << name;
    maps = parseFile(name + ".pdf");
    ASSERT_EQ(maps->count, 1) << name;
    expectCorners(maps->maps[0], corners(name + ".pdf"), name);
  }
}

TEST_F(GdalPdfs, QpdfRewrites) {
  // One map lies west and north, the other east and south, so a lost sign or a swap of the two
  // shows in the corners. Their sizes differ too, one wide and one tall.
  ASSERT_TRUE(make("a", 80, 60, "EPSG:4326", "-10.5 60.25 -9.5 59.75"));
  ASSERT_TRUE(make("b", 50, 100, "EPSG:4326", "150 -30 151 -32"));
  // The corners come from the files as GDAL wrote them, since a rewrite must not move the map.
  std::vector<double> cornersA = corners("a.pdf"), cornersB = corners("b.pdf");
  // Two plain pages between the maps: they land on pages 0 and 3.
  ASSERT_EQ(folder.run(std::string("/usr/bin/python3 '") + SORVANE_SOURCE_DIR +
                       "/tests/Platform/make_vector_pdf.py' plain.pdf"),
            0);
  ASSERT_EQ(folder.run("qpdf --empty --pages a.pdf plain.pdf b.pdf -- joined.pdf"), 0);
  ASSERT_EQ(folder.run("qpdf --object-streams=generate a.pdf streams.pdf"), 0);
  ASSERT_EQ(folder.run("qpdf --stream-data=uncompress a.pdf plain-streams.pdf"), 0);
  // This leaves the generated object streams undeflated, the same form as the hand-made "an object
  // stream as it is".
  ASSERT_EQ(folder.run("qpdf --object-streams=generate --stream-data=uncompress joined.pdf joined-streams.pdf"), 0);
  // Dictionaries moved onto the "obj" line.
  ASSERT_EQ(folder.run("qpdf --qdf a.pdf qdf.pdf && sed -e ':a;N;$!ba;s/ obj\\n<</ obj <</g' qdf.pdf > same-line.pdf"),
            0);
  // For same-line.pdf, sed's loop first gathers the whole file into one buffer, because the line
  // break to be replaced lies between two lines. A space takes its place, so no later byte moves.
  for (const char* name : {"streams.pdf", "plain-streams.pdf", "same-line.pdf"}) {
    GeoPdfMaps* maps = parseFile(name);
    ASSERT_STREQ(cString(maps->error), "") << name;
    ASSERT_EQ(maps->count, 1) << name;
    EXPECT_EQ(maps->maps[0].page, 0u) << name;
    expectCorners(maps->maps[0], cornersA, name);
  }
  for (const char* name : {"joined.pdf", "joined-streams.pdf"}) {
    GeoPdfMaps* maps = parseFile(name);
    ASSERT_STREQ(cString(maps->error), "") << name;
    ASSERT_EQ(maps->count, 2) << name;
    // The order of the maps in the table is not relied on: the one on page 0 is taken as the
    // first, and the page checks below fail if neither is there.
    const GeoPdfMap* first = maps->maps[0].page == 0 ? &maps->maps[0] : &maps->maps[1];
    const GeoPdfMap* fourth = maps->maps[0].page == 0 ? &maps->maps[1] : &maps->maps[0];
    EXPECT_EQ(first->page, 0u) << name;
    EXPECT_EQ(fourth->page, 3u) << name;
    expectCorners(*first, cornersA, name);
    expectCorners(*fourth, cornersB, name);
  }
}

}  // namespace
