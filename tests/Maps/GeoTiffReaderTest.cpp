/*
 * Compares parsed GeoTIFF images with GDAL's reading of the same file, or with the known texels of
 * files built in memory. A test turns a fixture path or a Builder into bytes, parse hands them to
 * parseGeoTiff, an ImageHolder keeps the image, and texels are read back with texelAt. Where a
 * budget cuts the image, initGeoRaster is run again with the same arguments to learn which file
 * position each kept texel came from. Other tests damage or rewrite the bytes to pin down error
 * texts, the skipping of strips and the limits on decompression.
 */
#include "Maps/GeoTiffReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Foundation/DebugOutput.h"
#include "GdalFixtures.h"
#include "TiffBuilder.h"

using namespace maps_fixtures;
using namespace tiff_builder;

namespace {

// Sizes that fit none of the block sizes below evenly: 257 rows make 37 strips of 7 with 5 rows in
// the last, and 301 Int16 samples make 602 bytes, which are padded to 604.
const int FixtureWidth = 301, FixtureHeight = 257;

// Names become the fixture file names and, with dashes changed, the test names, so they must
// differ. The second entry, with strips of 7 rows, is also taken by index in
// StripsOutsideTheWindowAreSkipped, so its place and strip height matter.
const GeoTiffKind kinds[] = {
    {"i16-none", "Int16", "-co COMPRESS=NONE", Equirectangular},
    {"i16-lzw-strips", "Int16", "-co COMPRESS=LZW -co PREDICTOR=1 -co BLOCKYSIZE=7", Equirectangular},
    {"i16-lzw-predictor2", "Int16", "-co COMPRESS=LZW -co PREDICTOR=2 -co BLOCKYSIZE=16", Equirectangular},
    {"u16-lzw-predictor2", "UInt16", "-co COMPRESS=LZW -co PREDICTOR=2", Equirectangular},
    {"f32-none", "Float32", "-co COMPRESS=NONE -co BLOCKYSIZE=32", Equirectangular},
    {"f32-lzw-predictor2", "Float32", "-co COMPRESS=LZW -co PREDICTOR=2", Equirectangular},
    {"f32-lzw-predictor2-big-endian", "Float32", "-co COMPRESS=LZW -co PREDICTOR=2 -co ENDIANNESS=BIG",
     Equirectangular},
    {"i16-tiled-lzw", "Int16", "-co TILED=YES -co BLOCKXSIZE=64 -co BLOCKYSIZE=32 -co COMPRESS=LZW", Equirectangular},
    {"i16-tiled-bigtiff", "Int16", "-co TILED=YES -co BLOCKXSIZE=128 -co BLOCKYSIZE=128 -co BIGTIFF=YES",
     Equirectangular},
    {"i16-lzw-predictor2-bigtiff-big-endian", "Int16",
     "-co COMPRESS=LZW -co PREDICTOR=2 -co BIGTIFF=YES -co ENDIANNESS=BIG -co BLOCKYSIZE=20", Equirectangular},
    {"albers-i16-tiled-lzw", "Int16", "-co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=16 -co COMPRESS=LZW", Albers},
    {"albers-f32-lzw-predictor2", "Float32", "-co COMPRESS=LZW -co PREDICTOR=2 -co BLOCKYSIZE=10", Albers},
    // As GDAL writes them: a geographic file with no linear unit and pixel
    // is area, an Albers file with a false easting and northing.
    {"gdal-geographic-i16-lzw", "Int16", "-co COMPRESS=LZW", GdalGeographic},
    {"gdal-albers-false-origin-f32", "Float32", "-co COMPRESS=LZW -co PREDICTOR=2", GdalAlbersFalseOrigin},
};

ElevationImage parse(const std::vector<u8>& file, i64 budget = ElevationCustomTexelBudget,
                     LngLatBox box = LngLatBox{0, 0, 0, 0}, u8* progress = nullptr) {
  return parseGeoTiff(file.data(), (i64)file.size(), budget, ElevationRowAlignment, box, progress);
}

// GDAL's value arrives as printed text turned into a double, so Float32 texels are compared after
// narrowing both to f32. NaN equals nothing, itself included, and needs its own test.
bool sameTexel(double ours, double gdal, u32 colorFormat) {
  if (colorFormat == ElevationTexelF32) return (f32)ours == (f32)gdal || (std::isnan(ours) && std::isnan(gdal));
  return ours == gdal;
}

// Texels at random output positions against GDAL's at the file positions
// they were taken from.
void expectTexelsMatchGdal(const std::string& file, const ElevationImage& image, const GeoRaster& raster,
                           std::mt19937* random, int count) {
  std::vector<std::pair<i64, i64>> output, source;
  for (int i = 0; i < count; ++i) {
    i64 x = (i64)((*random)() % image.width), y = (i64)((*random)() % image.height);
    output.push_back({x, y});
    // Output column x lies at file column firstColumn + x * step: with firstColumn 90 and step 2,
    // output column 5 came from column 100.
    source.push_back({raster.firstColumn + x * raster.step, raster.firstRow + y * raster.step});
  }
  bool ok = true;
  // One gdallocationinfo run answers the whole list, and its values come back in the order of the
  // positions, which pairs gdal[i] with output[i].
  std::vector<double> gdal = gdalValues(file, source, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(gdal.size(), output.size());
  for (size_t i = 0; i < output.size(); ++i) {
    double ours = texelAt(image, output[i].first, output[i].second);
    EXPECT_TRUE(sameTexel(ours, gdal[i], image.colorFormat))
        << "texel " << output[i].first << ' ' << output[i].second << ": " << ours << " GDAL " << gdal[i];
  }
}

class GeoTiffReaderPeer : public ::testing::TestWithParam<GeoTiffKind> {};

}  // namespace

// Reads the whole file first, because its projection is what the later steps use to place the test
// points and the box. Texels, extremes and positions are checked on that image, then texels again
// on two reads under small budgets.
TEST_P(GeoTiffReaderPeer, MatchesGdal) {
  const GeoTiffKind& kind = GetParam();
  std::string log;
  std::string path = geoTiffFixture(kind, FixtureWidth, FixtureHeight, &log);
  ASSERT_FALSE(path.empty()) << log;
  std::vector<u8> file = readFile(path);
  std::mt19937 random(12345);

  // Starts at neither 0 nor 100, so the 100 expected below can only have been written by the
  // parser.
  u8 progress = 7;
  ImageHolder whole;
  whole.image = parse(file, ElevationCustomTexelBudget, LngLatBox{0, 0, 0, 0}, &progress);
  const ElevationImage& image = whole.image;
  ASSERT_EQ(image.error.length, 0) << cString(image.error);
  EXPECT_EQ(__atomic_load_n(&progress, __ATOMIC_RELAXED), 100);
  ASSERT_EQ(image.width, (u32)FixtureWidth);
  ASSERT_EQ(image.height, (u32)FixtureHeight);
  u32 bytes = elevationTexelSize(image.colorFormat);
  // Rounds up to a multiple of 4: 602 becomes 604 for two-byte samples, 1204 stays as it is for
  // Float32.
  EXPECT_EQ(image.rowStride, (FixtureWidth * bytes + 3) / 4 * 4);
  // geoTiffFixture passes -a_nodata 0 for UInt16, which cannot hold the -9999 expected of the
  // other types.
  EXPECT_EQ(image.noDataValue, std::string(kind.type) == "UInt16" ? 0 : -9999);
  GeoRaster all = initGeoRaster(image.projection, FixtureWidth, FixtureHeight, (i32)bytes, 4, INT64_MAX,
                                LngLatBox{0, 0, 0, 0});
  expectTexelsMatchGdal(path, image, all, &random, 200);

  double minimum, maximum;
  ASSERT_TRUE(gdalMinMax(path, &minimum, &maximum));
  EXPECT_NEAR(image.minimumElevation, minimum, 0.0005);
  EXPECT_NEAR(image.maximumElevation, maximum, 0.0005);

  // Positions to texels against GDAL's inverse transform, whose pixel
  // corners lie half a texel before our texel centres.
  std::vector<LngLat> points;
  for (int i = 0; i < 1000; ++i) {
    // Pixels run from -3 to 303 across and -3 to 259 down, so the transforms are compared a little
    // outside the raster too.
    Double2 pixel = {std::uniform_real_distribution<double>(-3, FixtureWidth + 2)(random),
                     std::uniform_real_distribution<double>(-3, FixtureHeight + 2)(random)};
    points.push_back(rasterPixelToLngLat(image.projection, pixel));
  }
  bool ok = true;
  std::vector<double> gdal = gdalPixels(path, kind.projection, points, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(gdal.size(), 2 * points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    Double2 ours = latLonToElevationPixel(&image.projection, points[i]);
    EXPECT_NEAR(ours.x, gdal[2 * i] - 0.5, 1e-6) << i;
    EXPECT_NEAR(ours.y, gdal[2 * i + 1] - 0.5, 1e-6) << i;
  }

  // Under a small budget: the window and step of initGeoRaster, the texels
  // GDAL has at the kept positions.
  Double2 corners[2] = {{FixtureWidth * 0.3, FixtureHeight * 0.2}, {FixtureWidth * 0.55, FixtureHeight * 0.6}};
  // For the equirectangular kinds the box covers columns 90.3 to 165.55 and rows 51.4 to 154.2,
  // some 76 x 104 texels. That is about 16 KB of Int16 or 32 KB of Float32: it fits 40000 bytes at
  // full detail but not 3000, where texels must be skipped.
  LngLatBox box = emptyLngLatBox();
  for (Double2 c : corners) growLngLatBox(rasterPixelToLngLat(image.projection, c), &box);
  struct Budget {
    i64 bytes;
    const char* why;
  } budgets[] = {{40000, "window at step 1"}, {3000, "window thinned"}};
  for (const Budget& b : budgets) {
    ImageHolder cut;
    cut.image = parse(file, b.bytes, box);
    ASSERT_EQ(cut.image.error.length, 0) << cString(cut.image.error);
    // Gets the same budget and box as the parser, so this gives the window, step and row stride it
    // should have used. The check against GDAL below then ties them to real file positions.
    GeoRaster raster = initGeoRaster(image.projection, FixtureWidth, FixtureHeight, (i32)bytes, 4, b.bytes, box);
    EXPECT_EQ(cut.image.width, (u32)raster.outputWidth) << b.why;
    EXPECT_EQ(cut.image.height, (u32)raster.outputHeight) << b.why;
    EXPECT_EQ(cut.image.rowStride, (u32)raster.outputRowStride) << b.why;
    EXPECT_LE((i64)cut.image.rowStride * cut.image.height, b.bytes) << b.why;
    EXPECT_EQ(memcmp(&cut.image.projection, &raster.projection, sizeof raster.projection), 0) << b.why;
    expectTexelsMatchGdal(path, cut.image, raster, &random, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GeoTiffReaderPeer, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<GeoTiffKind>& info) {
                           // gtest takes only letters, digits and underscores in a parameter name,
                           // so i16-none becomes i16_none.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// Longitudes and latitudes looked up by GDAL itself (gdallocationinfo
// -wgs84) in the files as GDAL wrote them: each point, a fifth of a texel
// off a texel centre, lands on the texel we would read there.
TEST(GeoTiffReader, GdalWrittenFilesAgreeWithGdallocationinfo) {
  // Neither kind goes through applygeo in geoTiffFixture, so the keys are GDAL's own and
  // gdallocationinfo places the points from what GDAL itself wrote.
  const GeoTiffKind files[] = {
      {"gdal-geographic-i16-lzw", "Int16", "-co COMPRESS=LZW", GdalGeographic},
      {"gdal-albers-false-origin-f32", "Float32", "-co COMPRESS=LZW -co PREDICTOR=2", GdalAlbersFalseOrigin},
  };
  for (const GeoTiffKind& kind : files) {
    SCOPED_TRACE(kind.name);
    std::string log;
    std::string path = geoTiffFixture(kind, FixtureWidth, FixtureHeight, &log);
    ASSERT_FALSE(path.empty()) << log;
    ImageHolder holder;
    // The file's bytes are a temporary gone after this statement, so the texels read below must be
    // the image's own copy.
    holder.image = parse(readFile(path));
    const ElevationImage& image = holder.image;
    ASSERT_EQ(image.error.length, 0) << cString(image.error);
    std::mt19937 random(99);
    std::vector<std::pair<i64, i64>> texels;
    std::ostringstream lines;
    lines.precision(17);
    for (int i = 0; i < 200; ++i) {
      i64 x = (i64)(random() % image.width), y = (i64)(random() % image.height);
      texels.push_back({x, y});
      // In GDAL's corner-based pixels this is x + 0.7, y + 0.3, which falls in texel (x, y). A
      // projection half a texel too far east would give x + 1.2 and fetch the neighbour.
      LngLat p = rasterPixelToLngLat(image.projection, Double2{x + 0.2, y - 0.2});
      lines << p.longitude << ' ' << p.latitude << '\n';
    }
    bool ok = true;
    std::vector<double> gdal = runWithLines("gdallocationinfo -valonly -wgs84 '" + path + "'", lines.str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(gdal.size(), texels.size());
    for (size_t i = 0; i < texels.size(); ++i) {
      double ours = texelAt(image, texels[i].first, texels[i].second);
      EXPECT_TRUE(sameTexel(ours, gdal[i], image.colorFormat))
          << "texel " << texels[i].first << ' ' << texels[i].second << ": " << ours << " GDAL " << gdal[i];
    }
  }
}

// A 3601 x 3601 tile fills the tile budget exactly: rows of 7,204 bytes
// whose last two bytes stay 0.
TEST(GeoTiffReader, SrtmSizedFileFitsTheBudget) {
  std::string log;
  GeoTiffKind kind = {"i16-lzw-predictor2-tile", "Int16", "-co COMPRESS=LZW -co PREDICTOR=2", Equirectangular};
  std::string path = geoTiffFixture(kind, 3601, 3601, &log);
  ASSERT_FALSE(path.empty()) << log;
  std::vector<u8> file = readFile(path);
  ImageHolder holder;
  // The box spans a tenth of a degree, about 100 texels each way, yet all 3601 must come back: a
  // raster that fits the budget is not cut to the box.
  holder.image = parse(file, ElevationTileTexelBudget, LngLatBox{-119.9, -119.8, 39.8, 39.9});
  const ElevationImage& image = holder.image;
  ASSERT_EQ(image.error.length, 0) << cString(image.error);
  EXPECT_EQ(image.width, 3601u);
  EXPECT_EQ(image.height, 3601u);
  EXPECT_EQ(image.rowStride, 7204u);
  EXPECT_EQ((i64)image.rowStride * image.height, ElevationTileTexelBudget);
  for (u32 y = 0; y < image.height; ++y) {
    const u8* pad = image.texels + (i64)y * 7204 + 7202;
    ASSERT_EQ(pad[0] | pad[1], 0) << y;
  }
  std::mt19937 random(99);
  GeoRaster all = initGeoRaster(image.projection, 3601, 3601, 2, 4, INT64_MAX, LngLatBox{0, 0, 0, 0});
  expectTexelsMatchGdal(path, image, all, &random, 200);
}

namespace {

// BLOCKYSIZE equals FixtureHeight, so the whole image is a single LZW stream. Rewriting the height
// tags then changes the length expected of that stream, while the stream stays as it is.
std::string onlyStripsFixture(std::string* log) {
  GeoTiffKind kind = {"i16-lzw-one-strip", "Int16", "-co COMPRESS=LZW -co BLOCKYSIZE=257", Equirectangular};
  return geoTiffFixture(kind, FixtureWidth, FixtureHeight, log);
}

}  // namespace

// Strips wholly outside the kept window are never decompressed: those of a
// GDAL file, overwritten with bytes no LZW decoder accepts, do not matter
// until the whole file is read.
TEST(GeoTiffReader, StripsOutsideTheWindowAreSkipped) {
  std::string log;
  std::string path = geoTiffFixture(kinds[1], FixtureWidth, FixtureHeight, &log);
  ASSERT_FALSE(path.empty()) << log;
  std::vector<u8> file = readFile(path);
  ImageHolder reference;
  reference.image = parse(file);
  ASSERT_EQ(reference.image.error.length, 0);
  GeoRasterProjection whole = reference.image.projection;

  LngLatBox box = emptyLngLatBox();
  growLngLatBox(rasterPixelToLngLat(whole, Double2{100, 100}), &box);
  growLngLatBox(rasterPixelToLngLat(whole, Double2{150, 140}), &box);
  // The whole image would take 604 * 257 = 155228 bytes, over five times this budget, so the
  // raster has to be cut.
  const i64 budget = 30000;
  GeoRaster raster = initGeoRaster(whole, FixtureWidth, FixtureHeight, 2, 4, budget, box);
  // At least the first and the last strip must lie clear of the window, otherwise there would be
  // nothing to spoil on one side.
  ASSERT_GT(raster.firstRow, 7);
  ASSERT_LT(raster.endRow, FixtureHeight - 7);

  FoundTag offsets = findTag(file, 273), counts = findTag(file, 279);
  ASSERT_EQ(offsets.count, (FixtureHeight + 6) / 7u);
  i32 spoiled = 0;
  for (u32 s = 0; s < offsets.count; ++s) {
    // Strip s holds rows top up to but not including bottom. It is left intact if it shares even
    // one row with the window, since an LZW strip is decompressed whole.
    i64 top = s * 7, bottom = top + 7;
    if (top < raster.endRow && bottom > raster.firstRow) continue;
    memset(file.data() + tagValue(file, offsets, s), 0xFF, tagValue(file, counts, s));
    ++spoiled;
  }
  ASSERT_GT(spoiled, 20);

  u8 progress = 0;
  ImageHolder cut;
  cut.image = parse(file, budget, box, &progress);
  ASSERT_EQ(cut.image.error.length, 0) << cString(cut.image.error);
  EXPECT_EQ(__atomic_load_n(&progress, __ATOMIC_RELAXED), 100);
  EXPECT_EQ(cut.image.width, (u32)raster.outputWidth);
  for (i64 y = 0; y < raster.outputHeight; ++y) {
    for (i64 x = 0; x < raster.outputWidth; ++x) {
      ASSERT_EQ(texelAt(cut.image, x, y),
                texelAt(reference.image, raster.firstColumn + x * raster.step, raster.firstRow + y * raster.step));
    }
  }
  ImageHolder all;
  // The same bytes without a window: now the spoiled strips are needed, and the read fails.
  all.image = parse(file);
  EXPECT_STREQ(cString(all.image.error), "Error decompressing LZW");
}

// An LZW strip shorter than its rows fails; a longer one is noted in the
// debug output and read.
TEST(GeoTiffReader, LzwStripLengths) {
  std::string log;
  std::string path = onlyStripsFixture(&log);
  ASSERT_FALSE(path.empty()) << log;
  std::vector<u8> original = readFile(path);
  ImageHolder reference;
  reference.image = parse(original);
  ASSERT_EQ(reference.image.error.length, 0);

  std::vector<u8> taller = original;
  // Both the height and RowsPerStrip grow, so the file still has one strip. Its stream gives 602 *
  // 257 = 154714 bytes where 258 rows need 155316.
  setTagValue(&taller, findTag(taller, 257), 0, FixtureHeight + 1);
  setTagValue(&taller, findTag(taller, 278), 0, FixtureHeight + 1);
  ImageHolder shortStrip;
  shortStrip.image = parse(taller);
  std::string expected = "Decompressed strip/tile was " + std::to_string(FixtureWidth * 2 * FixtureHeight) +
                         " bytes long. Expected " + std::to_string(FixtureWidth * 2 * (FixtureHeight + 1)) +
                         " bytes.";
  EXPECT_EQ(std::string(cString(shortStrip.image.error)), expected);

  std::vector<u8> shorter = original;
  // Now 256 rows are claimed, 154112 bytes, so the stream holds one row too many. The read must
  // succeed and leave that row out.
  setTagValue(&shorter, findTag(shorter, 257), 0, FixtureHeight - 1);
  setTagValue(&shorter, findTag(shorter, 278), 0, FixtureHeight - 1);
  ImageHolder longStrip;
  longStrip.image = parse(shorter);
  ASSERT_EQ(longStrip.image.error.length, 0) << cString(longStrip.image.error);
  EXPECT_EQ(longStrip.image.height, (u32)FixtureHeight - 1);
  for (i64 y = 0; y < FixtureHeight - 1; ++y) {
    ASSERT_EQ(memcmp(longStrip.image.texels + y * longStrip.image.rowStride,
                     reference.image.texels + y * reference.image.rowStride, FixtureWidth * 2),
              0);
  }
  static u8 debug[DebugOutputSize];
  i64 n = readDebugRing(getDebugOutput(), debug, sizeof debug);
  std::string longText = "Decompressed strip/tile was " + std::to_string(FixtureWidth * 2 * FixtureHeight) +
                         " bytes long. Expected " + std::to_string(FixtureWidth * 2 * (FixtureHeight - 1)) +
                         " bytes.\n";
  EXPECT_NE(std::string((const char*)debug, (size_t)n).find(longText), std::string::npos);
}

namespace {

struct ReaderCase {
  const char* name;
  // Edits a fresh smallGeoTiff before it is built. Its texel at column c, row r is 100 * r + c, so
  // the rows hold 0 to 3, 100 to 103 and 200 to 203.
  std::function<void(Builder*)> change;
  const char* error;  // empty: read, and the texels checked
};

// The 4 x 3 file of smallGeoTiff with its texels differenced along rows.
void differenced(Builder* b) {
  // Row 2 is stored as 200, 1, 1, 1 and adds up to 200, 201, 202, 203; the sum starts anew on each
  // row.
  std::vector<u64> samples;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) samples.push_back(c == 0 ? (u64)(100 * r) : 1);
  b->blobs[0] = b->encode(samples, 2);
  b->shorts(317, {2});
}

// The same texels as four 2 x 2 tiles (the last row and column partly
// outside the image).
void tiled(Builder* b) {
  b->blobs.clear();
  for (int tr = 0; tr < 2; ++tr)
    for (int tc = 0; tc < 2; ++tc) {
      std::vector<u64> tile;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
          int r = tr * 2 + i, c = tc * 2 + j;
          // Row 3 lies below the image; its 7777 would raise the maximum above the expected 203 if
          // it were stored.
          tile.push_back(r < 3 && c < 4 ? (u64)(100 * r + c) : 7777);
        }
      b->blobs.push_back(b->encode(tile, 2));
    }
  b->remove(273);
  b->remove(278);
  b->remove(279);
  b->shorts(322, {2});
  b->shorts(323, {2});
  b->blobOffsets(324, 4, 0, 4);
}

}  // namespace

// Cases with an empty error must give the same 4 x 3 texels however they are stored; the others
// must be refused with exactly the text given.
TEST(GeoTiffReader, RefusalsAndLayouts) {
  const ReaderCase cases[] = {
      {"plain", [](Builder*) {}, ""},
      {"uncompressed and differenced", differenced, ""},
      {"offsets as SHORT", [](Builder* b) { b->remove(273); b->blobOffsets(273, 3, 0, 1); }, ""},
      {"RowsPerStrip 2^32 - 1 is one strip", [](Builder* b) { b->remove(278); b->longs(278, {4294967295u}); }, ""},
      {"no RowsPerStrip is one strip", [](Builder* b) { b->remove(278); }, ""},
      {"RowsPerStrip 0 is one strip", [](Builder* b) { b->remove(278); b->shorts(278, {0}); }, ""},
      {"two strips", [](Builder* b) {
         std::vector<u8> all = b->blobs[0];
         // Two rows of four 2-byte samples are 16 bytes, so the first strip gets rows 0 and 1 and
         // the second the 8 bytes of row 2.
         b->blobs = {std::vector<u8>(all.begin(), all.begin() + 16), std::vector<u8>(all.begin() + 16, all.end())};
         b->remove(273);
         b->blobOffsets(273, 4, 0, 2);
         b->remove(278);
         b->shorts(278, {2});
       }, ""},
      {"tiles", tiled, ""},
      {"predictor 3", [](Builder* b) { b->shorts(317, {3}); }, "Unrecognized LZW Predictor 3"},
      {"tiles with predictor 2", [](Builder* b) { tiled(b); b->shorts(317, {2}); },
       "Differencing LZW Predictor is not supported with tiled images"},
      {"deflate", [](Builder* b) { b->remove(259); b->shorts(259, {8}); }, "Unsupported Compression Method 8"},
      {"no compression tag", [](Builder* b) { b->remove(259); }, "Unsupported Compression Method 0"},
      {"offsets as BYTE", [](Builder* b) { b->remove(273); b->add(273, 1, 1, {30}); },
       "Unsupported Strip Offsets Type 1"},
      {"no StripOffsets", [](Builder* b) { b->remove(273); }, "Unsupported Strip Offsets Type 0"},
      {"too few offsets", [](Builder* b) { b->remove(278); b->shorts(278, {1}); },
       "StripOffsets holds 1 offsets for 3 strips"},
      {"strip past the end", [](Builder* b) { b->remove(273); b->longs(273, {0x10000}); },
       "Strip 0 lies outside the file"},
      {"tile without TileLength", [](Builder* b) { tiled(b); b->remove(323); },
       "Tiled image has unusable tile size 2 x 0"},
      {"a tile past the end", [](Builder* b) { tiled(b); b->remove(324); b->longs(324, {8, 8, 8, 0x10000}); },
       "Tile 3 lies outside the file"},
      // Uncompressed strips are read in place: only the file's end stops them.
      {"a strip larger than the file", [](Builder* b) {
         b->remove(256);
         b->remove(257);
         b->remove(278);
         // With RowsPerStrip gone this is one strip of 4 * 10^18 samples, or 8 * 10^18 bytes,
         // which still fits a signed 64-bit size (about 9.2 * 10^18).
         b->longs(256, {2000000000});
         b->longs(257, {2000000000});
       }, "Strip 0 lies outside the file"},
      // An LZW strip or tile is decompressed whole: one that claims more than
      // the image budget is refused before anything is allocated or inflated.
      {"an LZW strip past the budget", [](Builder* b) {
         b->remove(256);
         b->remove(257);
         b->remove(259);
         b->remove(278);
         // 30000 * 30000 * 2 bytes is 1.8 GB in one strip, as RowsPerStrip is gone. Only the tags
         // claim it; the data is still the 24 bytes of the small file.
         b->longs(256, {30000});
         b->longs(257, {30000});
         b->shorts(259, {5});
       }, "Strip/tile would decompress to 1.8 GB, more than the 103.7 MB allowed"},
      {"an LZW tile past the budget", [](Builder* b) {
         // This comes first because it adds the 322 and 323 entries that are then replaced. One
         // tile of 8192 * 8192 * 2 bytes is 134.2 MB.
         tiled(b);
         b->remove(259);
         b->remove(322);
         b->remove(323);
         b->shorts(259, {5});
         b->longs(322, {8192});
         b->longs(323, {8192});
       }, "Strip/tile would decompress to 134.2 MB, more than the 103.7 MB allowed"},
  };
  // The two low bits are smallGeoTiff's two flags, so each case runs with all four combinations.
  for (int variant = 0; variant < 4; ++variant) {
    for (const ReaderCase& c : cases) {
      Builder b = smallGeoTiff(variant & 1, variant & 2);
      c.change(&b);
      std::vector<u8> file = b.build();
      ImageHolder holder;
      holder.image = parse(file);
      const ElevationImage& image = holder.image;
      std::string where = std::string(c.name) + " variant " + std::to_string(variant);
      EXPECT_STREQ(cString(image.error), c.error) << where;
      if (c.error[0] != 0 || image.error.length != 0) continue;
      ASSERT_EQ(image.width, 4u) << where;
      ASSERT_EQ(image.height, 3u) << where;
      EXPECT_EQ(image.rowStride, 8u) << where;
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(texelAt(image, col, r), 100 * r + col) << where;
      EXPECT_EQ(image.minimumElevation, 0) << where;
      EXPECT_EQ(image.maximumElevation, 203) << where;
      // The scratch area is one strip or tile whatever RowsPerStrip says.
      EXPECT_LE(image.texelBytes, 8 * 3 + 4 * 2 * 3) << where;
    }
  }
  // BigTIFF offsets of type LONG8 are read like the others.
  Builder b = smallGeoTiff(true, true);
  b.remove(273);
  // Type 16 belongs to BigTIFF, so this layout is tested apart from the cases above, which also
  // run as classic TIFF.
  b.blobOffsets(273, 16, 0, 1);
  std::vector<u8> file = b.build();
  ImageHolder holder;
  holder.image = parse(file);
  EXPECT_EQ(holder.image.error.length, 0) << cString(holder.image.error);
  EXPECT_EQ(texelAt(holder.image, 3, 2), 203);
}

// Hostile LZW files, small on disk: strips or tiles that each stay under the
// limit of one but together would inflate far more than the file could
// hold are refused before anything is inflated, and a stream longer than its
// strip is counted only as far as the file's allowance goes.
TEST(GeoTiffReader, WhatAFileInflatesIsBounded) {
  // One strip or tile claims less than 103.7 MB. 10000 * 2 * 5000 bytes is 100 MB, times 18
  // strips; 4096 * 4096 * 2 is 33.6 MB, times 16 tiles. The last file claims only 6000 bytes in
  // all, but each 2000-byte strip has a 60 MB stream, so the second one passes the limit while
  // inflating and the message gives no total.
  struct Case {
    const char* name;
    u64 width, height, rowsPerStrip, tileSide;  // tileSide 0: strips
    u64 streamBytes;
    const char* error;
  } cases[] = {
      {"18 strips of 100 MB sharing one stream", 10000, 90000, 5000, 0, 100000000,
       "Strips/tiles would decompress to 1.8 GB, more than the 103.7 MB allowed"},
      {"16 tiles of 33 MB sharing one stream", 16384, 16384, 0, 4096, 33554432,
       "Strips/tiles would decompress to 536.8 MB, more than the 103.7 MB allowed"},
      {"3 one-row strips whose stream runs on for 60 MB", 1000, 3, 1, 0, 60000000,
       "Strips/tiles would decompress to more than the 103.7 MB allowed"},
  };
  for (const Case& c : cases) {
    Builder b = smallGeoTiff();
    b.blobs = {lzwOfZeros(c.streamBytes)};
    for (u16 tag : {256, 257, 259, 273, 278, 279, 33550}) b.remove(tag);
    b.longs(256, {c.width});
    b.longs(257, {c.height});
    b.shorts(259, {5});
    // The small file's scale of 0.25 degree per row would take 90000 rows far beyond the pole;
    // 1e-4 makes them 9 degrees, from 40 N to about 31 N.
    b.doubles(33550, {1e-4, 1e-4, 0});
    // Every strip or tile starts at the one stream, right after the header.
    if (c.tileSide == 0) {
      b.longs(278, {c.rowsPerStrip});
      // 90000 rows in strips of 5000 give 18 offsets, each 8, the size of a classic TIFF header.
      b.longs(273, std::vector<u64>((c.height + c.rowsPerStrip - 1) / c.rowsPerStrip, 8));
    } else {
      b.longs(322, {c.tileSide});
      b.longs(323, {c.tileSide});
      u64 across = (c.width + c.tileSide - 1) / c.tileSide, down = (c.height + c.tileSide - 1) / c.tileSide;
      b.longs(324, std::vector<u64>(across * down, 8));
    }
    std::vector<u8> file = b.build();
    ASSERT_LT(file.size(), 100000u) << c.name;
    ImageHolder holder;
    holder.image = parse(file);
    EXPECT_STREQ(cString(holder.image.error), c.error) << c.name;
  }
}

// Tiles of 256 x 256 over a 300 x 300 image: the right-hand tiles give 44
// columns, the samples beyond the image are never stored.
TEST(GeoTiffReader, EdgeTiles) {
  Builder b = smallGeoTiff();
  b.blobs.clear();
  for (int tr = 0; tr < 2; ++tr)
    for (int tc = 0; tc < 2; ++tc) {
      std::vector<u64> tile;
      for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
          int r = tr * 256 + i, c = tc * 256 + j;
          // Inside the image the value peaks at 299 * 7 + 299 * 3 = 2990, so a maximum of 31111
          // would show that padding was stored.
          tile.push_back(r < 300 && c < 300 ? (u64)((r * 7 + c * 3) % 30000) : 31111);
        }
      b.blobs.push_back(b.encode(tile, 2));
    }
  for (u16 tag : {256, 257, 273, 278, 279}) b.remove(tag);
  b.shorts(256, {300});
  b.shorts(257, {300});
  b.shorts(322, {256});
  b.shorts(323, {256});
  b.blobOffsets(324, 4, 0, 4);
  std::vector<u8> file = b.build();
  ImageHolder holder;
  holder.image = parse(file);
  ASSERT_EQ(holder.image.error.length, 0) << cString(holder.image.error);
  EXPECT_EQ(holder.image.rowStride, 600u);
  for (int r = 0; r < 300; ++r)
    for (int c = 0; c < 300; ++c) ASSERT_EQ(texelAt(holder.image, c, r), (r * 7 + c * 3) % 30000) << r << ' ' << c;
  EXPECT_EQ(holder.image.maximumElevation, 2990);
}
