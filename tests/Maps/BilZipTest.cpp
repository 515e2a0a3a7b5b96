/*
 * Compares parseBilZip with GDAL on generated terrain, then feeds it small hand-made archives with
 * known samples and faults. The GDAL part builds a raster folder, zips it in several ways and
 * compares random texels, mapping each output texel back to its source sample through the same
 * GeoRaster geometry that the reader should have used. The hand-made part edits one valid header
 * text, packs it with 24 bytes of samples and expects either those texels or an exact error
 * message. Fixture helpers return an empty path on failure and leave the reason in the log, so
 * callers check the path before they read the archive.
 */
#include "Maps/BilZipReader.h"

#include <gtest/gtest.h>

#include "GdalFixtures.h"

using namespace maps_fixtures;

namespace {

// GDAL's EHdr form of the synthetic terrain: a folder with dem.bil and
// dem.hdr, and the same raster big-endian as dem-be.bil and dem-be.hdr.
std::string ehdrFolder(int width, int height, std::string* log) {
  std::string base = baseDem(Equirectangular, width, height, log);
  if (base.empty()) return base;
  // The big-endian pair is derived from the files that gdal_translate has just written, so the
  // steps must run in this order.
  std::string command = "mkdir \"$OUT\"\ngdal_translate -q -of EHdr -ot Int16 '" + base +
                        "' \"$OUT/dem.bil\"\n" + python() + " '" + scriptPath("big_endian_bil.py") +
                        "' \"$OUT/dem.bil\" \"$OUT/dem.hdr\" \"$OUT/dem-be.bil\" \"$OUT/dem-be.hdr\"";
  // The size is part of the fixture's name, so the 301 x 257 and 3601 x 3601 rasters do not share
  // a folder.
  return makeFixture("ehdr-" + std::to_string(width) + "x" + std::to_string(height), command, log);
}

struct ZipKind {
  const char* name;
  const char* command;  // run in the EHdr folder; writes "$OUT"
  const char* bil;      // the raster GDAL reads for comparison
};

// SrtmSizedTile takes the second row by its index, so new kinds belong at the end. That row also
// packs dem.prj, an entry the reader has to pass over.
const ZipKind zipKinds[] = {
    {"info-zip-stored", "zip -q -0 \"$OUT\" dem.hdr dem.bil", "dem.bil"},
    {"info-zip-deflated", "zip -q -9 \"$OUT\" dem.hdr dem.bil dem.prj", "dem.bil"},
    {"python-zipfile", "PY -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
                       "z.write('dem.hdr'); z.write('dem.bil'); z.close()\" \"$OUT\"",
     "dem.bil"},
    {"big-endian", "zip -q -9 \"$OUT\" dem-be.hdr dem-be.bil", "dem-be.bil"},
};

std::string zipFixture(const ZipKind& kind, int width, int height, std::string* log) {
  std::string folder = ehdrFolder(width, height, log);
  if (folder.empty()) return folder;
  std::string command = kind.command;
  // PY stands for the interpreter's path, known only at run time. Only the first occurrence is
  // replaced, and commands without it run unchanged.
  size_t at = command.find("PY");
  if (at != std::string::npos) command.replace(at, 2, python());
  // Changing into the folder first lets the commands name the files without a path, so the archive
  // entries are plain names such as dem.hdr.
  return makeFixture(std::string(kind.name) + "-" + std::to_string(width) + "x" + std::to_string(height) + ".zip",
                     "cd '" + folder + "'\n" + command, log);
}

// The default box of zeros asks for no crop, and progress may be null.
ElevationImage parseZip(const std::vector<u8>& zip, i64 budget = ElevationCustomTexelBudget,
                        LngLatBox box = LngLatBox{0, 0, 0, 0}, u8* progress = nullptr) {
  return parseBilZip(zip.data(), (i64)zip.size(), budget, ElevationRowAlignment, box, progress);
}

// The raster must describe the same window and step as the image. With step 2, for example, output
// column 5 is compared with source column firstColumn + 10. The comparison is exact, so thinning
// has to pick samples and may not average them.
void expectBilTexelsMatchGdal(const std::string& bil, const ElevationImage& image, const GeoRaster& raster,
                           std::mt19937* random, int count) {
  std::vector<std::pair<i64, i64>> output, source;
  for (int i = 0; i < count; ++i) {
    // The remainder keeps the position inside the image, which therefore must not be empty.
    i64 x = (i64)((*random)() % image.width), y = (i64)((*random)() % image.height);
    output.push_back({x, y});
    source.push_back({raster.firstColumn + x * raster.step, raster.firstRow + y * raster.step});
  }
  bool ok = true;
  std::vector<double> gdal = gdalValues(bil, source, &ok);
  ASSERT_TRUE(ok);
  // The values are matched by index below, so a short answer from GDAL has to stop here.
  ASSERT_EQ(gdal.size(), output.size());
  for (size_t i = 0; i < output.size(); ++i) {
    EXPECT_EQ(texelAt(image, output[i].first, output[i].second), gdal[i]) << output[i].first << ' ' << output[i].second;
  }
}

class BilZipPeer : public ::testing::TestWithParam<ZipKind> {};

}  // namespace

TEST_P(BilZipPeer, MatchesGdal) {
  const ZipKind& kind = GetParam();
  const int width = 301, height = 257;
  std::string log;
  std::string zip = zipFixture(kind, width, height, &log);
  ASSERT_FALSE(zip.empty()) << log;
  std::string bil = ehdrFolder(width, height, &log) + "/" + kind.bil;
  std::vector<u8> bytes = readFile(zip);
  // The fixed seed picks the same texels on every run, so a mismatch can be reproduced.
  std::mt19937 random(4242);

  // Starts at neither 0 nor 100, so the check below shows that the reader itself wrote the final
  // 100.
  u8 progress = 50;
  ImageHolder whole;
  whole.image = parseZip(bytes, ElevationCustomTexelBudget, LngLatBox{0, 0, 0, 0}, &progress);
  const ElevationImage& image = whole.image;
  ASSERT_EQ(image.error.length, 0) << cString(image.error);
  EXPECT_EQ(progress, 100);
  EXPECT_EQ(image.width, (u32)width);
  EXPECT_EQ(image.height, (u32)height);
  // A row of 301 samples takes 602 bytes and is padded to the next multiple of 4.
  EXPECT_EQ(image.rowStride, 604u);
  EXPECT_EQ(image.colorFormat, (u32)ElevationTexelI16);
  EXPECT_EQ(image.noDataValue, -9999);
  EXPECT_EQ(image.projection.kind, (u32)GeoRasterEquirectangular);
  EXPECT_NEAR(image.projection.equirectangular.west, EquirectangularWest, 1e-9);
  EXPECT_NEAR(image.projection.equirectangular.north, EquirectangularNorth, 1e-9);
  // The projection counts the spacings between columns, one fewer than the columns: 300 for 301.
  EXPECT_EQ(image.projection.equirectangular.width, width - 1);
  // With no limit on the budget and no crop the step is 1, so output and source positions are the
  // same.
  GeoRaster all = initGeoRaster(image.projection, width, height, 2, 4, INT64_MAX, LngLatBox{0, 0, 0, 0});
  expectBilTexelsMatchGdal(bil, image, all, &random, 200);
  double minimum, maximum;
  ASSERT_TRUE(gdalMinMax(bil, &minimum, &maximum));
  EXPECT_EQ(image.minimumElevation, minimum);
  EXPECT_EQ(image.maximumElevation, maximum);

  // A raster larger than the budget, and a crop box inside it: the covering
  // window, at step 1 while it fits, thinned when it does not.
  LngLatBox box = {-119.88, -119.83, 39.82, 39.86};
  // Budgets are in bytes. The window fits 12,000 at full detail, but 2,000 forces every second row
  // and column.
  for (i64 budget : {(i64)12000, (i64)2000}) {
    ImageHolder cut;
    cut.image = parseZip(bytes, budget, box);
    ASSERT_EQ(cut.image.error.length, 0) << cString(cut.image.error);
    // Built from the whole image's projection with the same budget and box as the parse, this
    // gives the expected size, stride and georeferencing.
    GeoRaster raster = initGeoRaster(image.projection, width, height, 2, 4, budget, box);
    EXPECT_EQ(raster.step, budget == 12000 ? 1 : 2);
    EXPECT_EQ(cut.image.width, (u32)raster.outputWidth);
    EXPECT_EQ(cut.image.height, (u32)raster.outputHeight);
    EXPECT_EQ(cut.image.texelBytes, (i64)raster.outputRowStride * raster.outputHeight);
    // A byte comparison leaves no tolerance: the reader must arrive at the very same numbers as
    // initGeoRaster.
    EXPECT_EQ(memcmp(&cut.image.projection, &raster.projection, sizeof raster.projection), 0);
    expectBilTexelsMatchGdal(bil, cut.image, raster, &random, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, BilZipPeer, ::testing::ValuesIn(zipKinds),
                         [](const ::testing::TestParamInfo<ZipKind>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so info-zip-stored becomes info_zip_stored.
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// An SRTM tile fits the tile budget whole: rows of 7,204 bytes.
TEST(BilZip, SrtmSizedTile) {
  std::string log;
  std::string zip = zipFixture(zipKinds[1], 3601, 3601, &log);
  ASSERT_FALSE(zip.empty()) << log;
  std::vector<u8> bytes = readFile(zip);
  ImageHolder holder;
  // The box covers a tenth of a degree each way, but a raster that fits the budget is returned
  // whole, as the sizes below show.
  holder.image = parseZip(bytes, ElevationTileTexelBudget, LngLatBox{-119.5, -119.4, 39.5, 39.6});
  const ElevationImage& image = holder.image;
  ASSERT_EQ(image.error.length, 0) << cString(image.error);
  EXPECT_EQ(image.width, 3601u);
  EXPECT_EQ(image.height, 3601u);
  EXPECT_EQ(image.rowStride, 7204u);
  // The budget is met to the byte: 3,601 rows of 7,204 bytes are 25,941,604, row padding included.
  // One more row would not fit.
  EXPECT_EQ(image.texelBytes, ElevationTileTexelBudget);
  std::mt19937 random(7);
  GeoRaster all = initGeoRaster(image.projection, 3601, 3601, 2, 4, INT64_MAX, LngLatBox{0, 0, 0, 0});
  expectBilTexelsMatchGdal(ehdrFolder(3601, 3601, &log) + "/dem.bil", image, all, &random, 200);
}

namespace {

// The valid starting point for the cases below, which replace exact pieces of this text. Its 3
// rows of 4 columns at 2 bytes need 24 bytes of samples.
const char* const baseHeader =
    "BYTEORDER I\nLAYOUT BIL\nNROWS 3\nNCOLS 4\nNBANDS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\n"
    "ULXMAP -120\nULYMAP 40\nXDIM 0.5\nYDIM 0.25\nNODATA -9999\n";

// Changes the first match only. Without a match the text comes back unchanged, so a mistyped piece
// leaves the header valid.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Row r, column c holds 100 * r + c - 1, from -1 at the first sample to 202 at the last. The
// negative one shows whether the sign survives. A length of 22 drops the last sample, and one
// above 24 appends zeros.
std::vector<u8> samples(bool bigEndian, size_t length = 24) {
  std::vector<u8> b;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      u16 v = (u16)(100 * r + c - 1);
      b.push_back(bigEndian ? (u8)(v >> 8) : (u8)v);
      b.push_back(bigEndian ? (u8)v : (u8)(v >> 8));
    }
  b.resize(length, 0);
  return b;
}

// An entry is written name:method with the zip method number, 0 for stored and 8 for deflated. The
// samples' entry may carry a third field, which makeZip hands on to the script.
struct BilCase {
  const char* name;
  std::string header;
  std::vector<u8> bil;
  const char* hdrEntry;  // name:method, or "" for none
  const char* bilEntry;
  const char* error;  // "" : read, the texels checked
};

// Packs the header before the samples, an order BrokenStreams relies on to find the header's data.
std::vector<u8> makeZip(const BilCase& c) {
  std::string hdr = workFile("case.hdr"), bil = workFile("case.bil"), zip = workFile("case.zip");
  writeText(hdr, c.header);
  writeText(bil, std::string(c.bil.begin(), c.bil.end()));
  std::string command = python() + " '" + scriptPath("make_zip.py") + "' '" + zip + "'";
  if (c.hdrEntry[0]) command += std::string(" '") + c.hdrEntry + ":" + hdr + "'";
  if (c.bilEntry[0]) {
    std::string entry = c.bilEntry;
    // Looks for a second colon, because the file's path goes between the method and the third
    // field: t.bil:8:3000 becomes t.bil:8:path:3000. With no second colon the whole entry is kept
    // and the tail is empty.
    size_t junk = entry.find(':', entry.find(':') + 1);
    std::string tail = junk == std::string::npos ? "" : entry.substr(junk);
    command += " '" + entry.substr(0, junk) + ":" + bil + tail + "'";
  }
  bool ok = true;
  run(command, &ok);
  // An ASSERT cannot be used in a function that returns a value. Going on after a failure also
  // lets the files be removed.
  EXPECT_TRUE(ok) << command;
  std::vector<u8> bytes = readFile(zip);
  // Every case uses the same three names, so leftovers could be read as the next case's archive.
  std::remove(hdr.c_str());
  std::remove(bil.c_str());
  std::remove(zip.c_str());
  return bytes;
}

}  // namespace

TEST(BilZip, HeadersAndRefusals) {
  std::string h = baseHeader;
  // Entry names match in either case, and a header without BYTEORDER or PIXELTYPE is read as
  // little-endian signed samples. In the huge raster, 3,000,000,000 x 4,000,000,000 x 2 bytes
  // exceeds 64 bits signed, so the size stops at the largest i64 instead of wrapping to a small
  // number that 24 bytes would satisfy.
  const BilCase cases[] = {
      {"stored", h, samples(false), "t.hdr:0", "t.bil:0", ""},
      {"deflated", h, samples(false), "T.HDR:8", "T.BIL:8", ""},
      {"no BYTEORDER or PIXELTYPE", replaced(replaced(h, "BYTEORDER I\n", ""), "PIXELTYPE SIGNEDINT\n", ""),
       samples(false), "t.hdr:0", "t.bil:0", ""},
      {"BYTEORDER M", replaced(h, "BYTEORDER I", "BYTEORDER M"), samples(true), "t.hdr:0", "t.bil:8", ""},
      {"lower-case signedint", replaced(h, "SIGNEDINT", "signedint"), samples(false), "t.hdr:0", "t.bil:0", ""},
      {"UNSIGNEDINT", replaced(h, "SIGNEDINT", "UNSIGNEDINT"), samples(false), "t.hdr:0", "t.bil:0",
       "Only 16-bit signed integer data format is supported"},
      {"NBITS 32", replaced(h, "NBITS 16", "NBITS 32"), samples(false), "t.hdr:0", "t.bil:0",
       "Only 16-bit signed integer data format is supported"},
      {"trailing blank", replaced(h, "SIGNEDINT", "SIGNEDINT "), samples(false), "t.hdr:0", "t.bil:0",
       "Only 16-bit signed integer data format is supported"},
      {"ULXMAP 200.5", replaced(h, "ULXMAP -120", "ULXMAP 200.5"), samples(false), "t.hdr:0", "t.bil:0",
       "ULXMAP is 200.50, expected longitude"},
      {"ULYMAP -95", replaced(h, "ULYMAP 40", "ULYMAP -95"), samples(false), "t.hdr:0", "t.bil:0",
       "ULYMAP is -95.00, expected latitude"},
      {"no NROWS", replaced(h, "NROWS", "ROWS"), samples(false), "t.hdr:0", "t.bil:0",
       ".hdr file doesn't specify NROWS"},
      {"no NCOLS", replaced(h, "NCOLS", "COLS"), samples(false), "t.hdr:0", "t.bil:0",
       ".hdr file doesn't specify NCOLS"},
      {"no NBITS", replaced(h, "NBITS", "BITS"), samples(false), "t.hdr:0", "t.bil:0",
       ".hdr file doesn't specify NBITS"},
      {"no ULXMAP", replaced(h, "ULXMAP", "XMAP"), samples(false), "t.hdr:0", "t.bil:0",
       ".hdr file doesn't specify ULXMAP"},
      {"no ULYMAP", replaced(h, "ULYMAP", "YMAP"), samples(false), "t.hdr:0", "t.bil:0",
       ".hdr file doesn't specify ULYMAP"},
      {"no XDIM", replaced(h, "XDIM", "XD"), samples(false), "t.hdr:0", "t.bil:0", ".hdr file doesn't specify XDIM"},
      {"no YDIM", replaced(h, "YDIM", "YD"), samples(false), "t.hdr:0", "t.bil:0", ".hdr file doesn't specify YDIM"},
      {"no NODATA", replaced(h, "NODATA", "NOVALUE"), samples(false), "t.hdr:0", "t.bil:0",
       ".hdr file doesn't specify NODATA"},
      {"header by bzip2", h, samples(false), "t.hdr:12", "t.bil:0",
       ".hdr file is compressed with unsupported zip compression method 12"},
      {"samples by bzip2", h, samples(false), "t.hdr:0", "t.bil:12",
       ".bil file is compressed with unsupported zip compression method 12"},
      {"no header", h, samples(false), "", "t.bil:0", "Couldn't find .hdr file"},
      {"no samples", h, samples(false), "t.hdr:8", "", "Couldn't find .bil file"},
      // Single rows or columns, and spacings that are not positive, would
      // divide by zero in the georeferencing.
      {"one row", replaced(h, "NROWS 3", "NROWS 1"), samples(false), "t.hdr:0", "t.bil:0",
       "NROWS is 1, expected at least 2"},
      {"no columns", replaced(h, "NCOLS 4", "NCOLS 0"), samples(false), "t.hdr:0", "t.bil:0",
       "NCOLS is 0, expected at least 2"},
      {"XDIM 0", replaced(h, "XDIM 0.5", "XDIM 0"), samples(false), "t.hdr:0", "t.bil:0",
       "XDIM is 0, expected a positive number of degrees"},
      {"YDIM negative", replaced(h, "YDIM 0.25", "YDIM -0.25"), samples(false), "t.hdr:0", "t.bil:0",
       "YDIM is -0.25, expected a positive number of degrees"},
      // Fewer samples than the header's rows and columns are never read past.
      {"short stored samples", h, samples(false, 22), "t.hdr:0", "t.bil:0",
       ".bil file holds 22 bytes, but 3 rows of 4 columns need 24"},
      {"short deflated samples", h, samples(false, 22), "t.hdr:0", "t.bil:8",
       ".bil file holds 22 bytes, but 3 rows of 4 columns need 24"},
      {"huge raster", replaced(replaced(h, "NROWS 3", "NROWS 3000000000"), "NCOLS 4", "NCOLS 4000000000"),
       samples(false), "t.hdr:0", "t.bil:0",
       ".bil file holds 24 bytes, but 3000000000 rows of 4000000000 columns need 9223372036854775807"},
      // The final block ends in an early slice: the stream is malformed.
      {"deflate stream ending early", h, samples(false), "t.hdr:0", "t.bil:8:3000", "Error decompressing .bil file"},
  };
  for (const BilCase& c : cases) {
    std::vector<u8> zip = makeZip(c);
    u8 progress = 0;
    ImageHolder holder;
    holder.image = parseZip(zip, ElevationCustomTexelBudget, LngLatBox{0, 0, 0, 0}, &progress);
    const ElevationImage& image = holder.image;
    EXPECT_STREQ(cString(image.error), c.error) << c.name;
    // There are no texels to look at when an error was expected or has occurred.
    if (c.error[0] || image.error.length) continue;
    EXPECT_EQ(progress, 100) << c.name;
    // The loops below index by the expected size, so a wrong size has to end the test first.
    ASSERT_EQ(image.width, 4u) << c.name;
    ASSERT_EQ(image.height, 3u) << c.name;
    EXPECT_EQ(image.rowStride, 8u) << c.name;
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 4; ++col) EXPECT_EQ(texelAt(image, col, r), 100 * r + col - 1) << c.name;
    EXPECT_EQ(image.minimumElevation, -1) << c.name;
    EXPECT_EQ(image.maximumElevation, 202) << c.name;
    EXPECT_EQ(image.noDataValue, -9999) << c.name;
    // Three spacings of 0.5 east of -120 give -118.5, and two of 0.25 south of 40 give 39.5. These
    // values are exact in binary, so plain equality works.
    EXPECT_EQ(image.projection.equirectangular.east, -118.5) << c.name;
    EXPECT_EQ(image.projection.equirectangular.south, 39.5) << c.name;
  }

  // The length is not zero, so the message comes from the pointer check and not from an empty
  // input.
  ElevationImage image = parseBilZip(nullptr, 10, ElevationCustomTexelBudget, 4, LngLatBox{}, nullptr);
  EXPECT_STREQ(cString(image.error), "zipBytes pointer was NULL");
  // Four bytes are too short for any zip record, and the reader reports this like an archive
  // without a header file.
  std::vector<u8> empty(4, 0);
  image = parseZip(empty);
  EXPECT_STREQ(cString(image.error), "Couldn't find .hdr file");
}

// A deflated header that does not inflate.
TEST(BilZip, BrokenStreams) {
  BilCase c = {"deflated", baseHeader, samples(false), "t.hdr:8", "t.bil:8", ""};
  std::vector<u8> zip = makeZip(c);
  // The header's deflate data starts right after its local header and name.
  std::vector<u8> broken = zip;
  // A local header has 30 bytes and the name t.hdr 5, so the data starts at byte 35. The low three
  // bits of 0xFF announce a final block of type 3, which deflate reserves, so inflating fails at
  // once. The names and sizes stay intact and the entry is still found.
  broken[30 + 5] = 0xFF;
  broken[30 + 6] = 0xFF;
  ImageHolder header;
  header.image = parseZip(broken);
  EXPECT_STREQ(cString(header.image.error), "Error decompressing .hdr file");
}
