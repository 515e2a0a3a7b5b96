/*
 * Checks elevation lookup and the minimum/maximum scan against answers known by other means.
 * Lookup tests fill the loader's slots, either by hand with small grids whose values can be worked
 * out on paper or from GeoTIFF files through parseGeoTiff, then call getElevation with a fallback
 * value that marks a miss. The scan is checked on hand-written cases and on random images beside a
 * plain texel-by-texel walk. The slots and loadedMask are shared by all lookups on one loader, so
 * a case has to clear the mask before it loads its own maps.
 */
#include "Maps/ElevationMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "GdalFixtures.h"
#include "Maps/GeoTiffReader.h"

using namespace maps_fixtures;

namespace {

// A slot of width x height texels centred on whole-degree positions:
// texel (c, r) at longitude west + c, latitude north - r.
void syntheticSlot(ElevationMapLoader* loader, i64 slot, f64 west, f64 north, i32 width, i32 height, u32 format,
                   i32 noData, const std::vector<f32>& values) {
  ElevationMapSlot* s = &loader->slots[slot];
  *s = ElevationMapSlot{};
  s->projection.kind = GeoRasterEquirectangular;
  // The bounds run from the first texel centre to the last, not to the outer texel edges, and are
  // paired with the last column and row index. With west 10 and width 3 that is 10..12 degrees
  // over columns 0..2, so one degree is exactly one texel.
  s->projection.equirectangular = EquirectangularFields{west, west + width - 1, north - (height - 1), north,
                                                        (f64)width - 1, (f64)height - 1, 0};
  u32 size = elevationTexelSize(format);
  s->width = width;
  s->height = height;
  // Rows are padded to a multiple of 4 bytes: three 16-bit texels take 6 bytes and get a stride of
  // 8, three floats take 12 and need no padding.
  s->rowStride = (i32)((width * size + 3) / 4 * 4);
  s->colorFormat = format;
  s->noDataValue = noData;
  u8* texels = elevationSlotTexels(loader, slot);
  for (i32 r = 0; r < height; ++r)
    for (i32 c = 0; c < width; ++c) {
      f32 v = values[(size_t)(r * width + c)];
      u8* p = texels + r * s->rowStride + c * size;
      if (format == ElevationTexelF32) {
        memcpy(p, &v, 4);
      } else if (format == ElevationTexelI16) {
        i16 t = (i16)v;
        memcpy(p, &t, 2);
      } else {
        u16 t = (u16)v;
        memcpy(p, &t, 2);
      }
    }
  // The bit is added to those already set, so one case can load several slots. It also means that
  // slots from an earlier case stay visible until the mask is cleared.
  loader->loadedMask |= (u64)1 << slot;
}

// 3 x 3 texels 10 * row + column, at 10..12 E, 50..48 N.
std::vector<f32> grid(f32 offset = 0) {
  std::vector<f32> v;
  // Row and column can be read off the result: 11 is row 1, column 1. An offset such as 1000 tells
  // which slot answered, as in 1011.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) v.push_back(offset + 10 * r + c);
  return v;
}

}  // namespace

TEST(ElevationStore, Lookups) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // Without a loader the fallback comes back unchanged, even when the point is null too.
  EXPECT_EQ(getElevation(nullptr, nullptr, -32768), -32768);
  LngLat anywhere = {11, 49};
  EXPECT_TRUE(std::isnan(getElevation(nullptr, &anywhere, nan)));

  LoaderHolder holder;
  ElevationMapLoader* loader = holder.loader;
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(getElevation(loader, &anywhere, -10000), -10000);
  EXPECT_TRUE(std::isnan(getElevation(loader, &anywhere, nan)));

  // Expected values follow from the grid. The point 10.25 E, 49.5 N lies a quarter column and half
  // a row from the north-west texel, giving 0.25 + 0.5 * 10 = 5.25.
  struct Case {
    const char* name;
    std::function<void(ElevationMapLoader*)> load;
    LngLat point;
    f32 expected;  // NaN: expect NaN
  } cases[] = {
      {"texel centre", [](ElevationMapLoader* l) { syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelI16, -32768, grid()); },
       {11, 49}, 11},
      {"between texels", [](ElevationMapLoader* l) { syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelI16, -32768, grid()); },
       {10.25, 49.5}, 5.25f},
      {"f32 texels", [](ElevationMapLoader* l) { syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelF32, -9999, grid(0.5f)); },
       {10.5, 50}, 1.0f},
      {"last column and row repeat the edge", [](ElevationMapLoader* l) {
         // The point is the last texel, which has no neighbour to the east or south, yet it must
         // still give its own value, 2 * 10 + 2 = 22.
         syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelI16, -32768, grid());
       }, {12, 48}, 22},
      {"outside every slot", [](ElevationMapLoader* l) { syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelI16, -32768, grid()); },
       {12.001, 49}, -1},
      {"no-data corner of weight 0 falls through", [](ElevationMapLoader* l) {
         // The point sits exactly on texel (1, 1), so the no-data diagonal would contribute
         // nothing to the blend. The lookup still gives up on the whole slot and takes 1011 from
         // the next one.
         std::vector<f32> v = grid();
         v[2 * 3 + 2] = -500;  // diagonal neighbour of (1, 1)
         syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelI16, -500, v);
         syntheticSlot(l, 1, 10, 50, 3, 3, ElevationTexelI16, -500, grid(1000));
       }, {11, 49}, 1011},
      {"lower slot wins", [](ElevationMapLoader* l) {
         syntheticSlot(l, 1, 10, 50, 3, 3, ElevationTexelI16, -32768, grid(1000));
         syntheticSlot(l, 2, 10, 50, 3, 3, ElevationTexelI16, -32768, grid(2000));
       }, {11, 49}, 1011},
      {"unsigned texels are never read", [](ElevationMapLoader* l) {
         // If slot 0 were read, the answer would be 7 + 11 = 18 instead of the 3011 from slot 3.
         syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelU16, 0, grid(7));
         syntheticSlot(l, 3, 10, 50, 3, 3, ElevationTexelF32, -9999, grid(3000));
       }, {11, 49}, 3011},
      {"NaN texel is not no data", [](ElevationMapLoader* l) {
         // The point is halfway between columns 1 and 2, so the NaN enters the blend. The result
         // stays NaN and slot 1, which would give 1011.5, is not consulted.
         std::vector<f32> v = grid();
         v[1 * 3 + 2] = std::numeric_limits<f32>::quiet_NaN();
         syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelF32, -9999, v);
         syntheticSlot(l, 1, 10, 50, 3, 3, ElevationTexelF32, -9999, grid(1000));
       }, {11.5, 49}, std::numeric_limits<f32>::quiet_NaN()},
      {"longitude 181 near a map centred on -179", [](ElevationMapLoader* l) {
         // The map spans -180 to -178. Longitude 181 is the same meridian as -179, which is column
         // 1.
         syntheticSlot(l, 0, -180, 50, 3, 3, ElevationTexelI16, -32768, grid());
       }, {181, 49}, 11},
      {"a slot header that does not fit its bytes is skipped", [](ElevationMapLoader* l) {
         syntheticSlot(l, 0, 10, 50, 3, 3, ElevationTexelI16, -32768, grid());
         // Three 16-bit texels need 6 bytes, so a stride of 4 cannot hold a row.
         l->slots[0].rowStride = 4;
         syntheticSlot(l, 1, 10, 50, 3, 3, ElevationTexelI16, -32768, grid(1000));
       }, {11, 49}, 1011},
  };
  for (const Case& c : cases) {
    // Drops the slots of the case before; otherwise a leftover slot 0 could answer for this one.
    loader->loadedMask = 0;
    c.load(loader);
    f32 answer = getElevation(loader, &c.point, -1);
    // NaN never compares equal, even to itself, so it needs its own check.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(answer)) << c.name;
    else EXPECT_EQ(answer, c.expected) << c.name;
  }
}

// The scan starts from a minimum of 1000000 and a maximum of -1000000. An image with no usable
// texel keeps both, so a minimum above the maximum means that nothing was found.
TEST(ElevationStore, MinimumAndMaximum) {
  struct Case {
    const char* name;
    u32 format;
    i32 noData;
    std::vector<f32> values;
    f32 minimum, maximum;
  } cases[] = {
      {"signed", ElevationTexelI16, -32768, {-5, 7, -32768, 3}, -5, 7},
      {"unsigned compared as unsigned", ElevationTexelU16, 65535, {65535, 40000, 3, 0}, 0, 40000},
      {"unsigned no data given as -1 matches nothing", ElevationTexelU16, -1, {65535, 2, 3, 4}, 2, 65535},
      {"float with NaN", ElevationTexelF32, -9999, {std::nanf(""), -9999, 2.5f, -1.25f}, -1.25f, 2.5f},
      {"all no data", ElevationTexelI16, -9999, {-9999, -9999, -9999, -9999}, 1000000, -1000000},
  };
  for (const Case& c : cases) {
    // 3 x 1 texels in rows aligned to 8 bytes (the fourth value pads a row).
    u8 texels[32] = {};
    u32 size = elevationTexelSize(c.format);
    // Gives 8 bytes for 16-bit texels and 16 for floats; two float rows fill the 32-byte buffer
    // exactly. It must agree with the alignment of 8 passed to the scan.
    i64 stride = (3 * size + 7) / 8 * 8;
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 3; ++x) {
        // The first row takes values 0, 1, 2 and the second 3, 2, 1, so four values fill six
        // texels and the fourth appears only in the second row.
        f32 v = c.values[(size_t)(r == 0 ? x : 3 - x)];
        u8* p = texels + r * stride + x * size;
        if (c.format == ElevationTexelF32) memcpy(p, &v, 4);
        else if (c.format == ElevationTexelI16) { i16 t = (i16)v; memcpy(p, &t, 2); }
        else { u16 t = (u16)v; memcpy(p, &t, 2); }
      }
    ElevationImage image = {};
    image.width = 3;
    image.height = 2;
    image.colorFormat = c.format;
    image.noDataValue = c.noData;
    computeElevationImageMinMax(&image, texels, 8);
    EXPECT_EQ(image.minimumElevation, c.minimum) << c.name;
    EXPECT_EQ(image.maximumElevation, c.maximum) << c.name;
    EXPECT_EQ(image.error.length, 0) << c.name;
  }
  // Rows long enough to be taken several texels at a time, against a plain
  // walk: no-data texels, the types' extremes and NaN anywhere in a row.
  std::mt19937 random(17);
  for (int k = 0; k < 600; ++k) {
    u32 format = k % 3 == 0 ? ElevationTexelI16 : k % 3 == 1 ? ElevationTexelU16 : ElevationTexelF32;
    u32 size = elevationTexelSize(format);
    i64 width = 1 + (i64)(random() % 70), height = 1 + (i64)(random() % 4);
    i64 stride = (width * size + 3) / 4 * 4;
    // Some no-data values cannot be held by the texel type: -1 for unsigned and 40000 for signed
    // 16-bit texels. They are stored wrapped, as 65535 and -25536, and must then count as ordinary
    // elevations.
    i32 noData = format == ElevationTexelU16 ? (k % 5 == 0 ? -1 : 65535) : k % 7 == 0 ? 40000 : -9999;
    bool sparse = k % 4 == 0;  // mostly no data: some rows hold none else
    // The fill makes padding visible. Read as a texel, 0xABAB is -21589 signed or 43947 unsigned,
    // well outside the ordinary random values, so a scan that runs past the row's width would
    // usually report it.
    std::vector<u8> texels((size_t)(stride * height), 0xAB);
    f32 lo = 1000000, hi = -1000000;
    for (i64 y = 0; y < height; ++y)
      for (i64 x = 0; x < width; ++x) {
        u32 pick = random() % 16;
        f32 v;
        if (pick < (sparse ? 13u : 3u)) {
          v = (f32)noData;
        } else if (pick == 13) {
          // For floats, -1e7 lies below the starting maximum of -1000000. An image holding nothing
          // else usable gets that minimum but keeps the starting maximum, and the scan must agree.
          v = format == ElevationTexelI16 ? -32768.0f : format == ElevationTexelU16 ? 65535.0f : -1e7f;
        } else if (pick == 14) {
          v = format == ElevationTexelI16 ? 32767.0f : format == ElevationTexelU16 ? 0.0f : std::nanf("");
        } else {
          v = (f32)(int)(random() % 2000) - (format == ElevationTexelU16 ? 0 : 1000);
        }
        u8* p = texels.data() + y * stride + x * size;
        if (format == ElevationTexelF32) memcpy(p, &v, 4);
        else if (format == ElevationTexelI16) { i16 t = (i16)(i32)v; memcpy(p, &t, 2); }
        else { u16 t = (u16)(i32)v; memcpy(p, &t, 2); }
        // The plain walk judges the value as it reads back from the texel, after any wrapping, not
        // the value that was picked.
        f32 stored = format == ElevationTexelF32 ? v : format == ElevationTexelI16 ? (f32)(i16)(i32)v : (f32)(u16)(i32)v;
        bool skip = format == ElevationTexelF32 ? stored == (f32)noData : (i32)stored == noData;
        if (skip || std::isnan(stored)) continue;
        lo = stored < lo ? stored : lo;
        hi = stored > hi ? stored : hi;
      }
    ElevationImage image = {};
    image.width = (u32)width;
    image.height = (u32)height;
    image.colorFormat = format;
    image.noDataValue = noData;
    computeElevationImageMinMax(&image, texels.data(), 4);
    // The generator's seed is fixed, so the printed k identifies an image that can be produced
    // again.
    ASSERT_EQ(image.minimumElevation, lo) << k;
    ASSERT_EQ(image.maximumElevation, hi) << k;
  }

  ElevationImage image = {};
  image.width = 1;
  image.height = 1;
  image.colorFormat = 12;
  u8 texel[4] = {};
  computeElevationImageMinMax(&image, texel, 4);
  EXPECT_STREQ(cString(image.error), "computeElevationImageMinMax: unrecognized color format 12");
  EXPECT_EQ(image.minimumElevation, 1000000);
  EXPECT_EQ(image.maximumElevation, -1000000);
}

// Lookups over maps GDAL wrote, equirectangular in slot 0 and Albers in
// slot 1, against a bilinear interpolation of the texels GDAL reads.
TEST(ElevationStore, MatchesGdalBilinear) {
  const GeoTiffKind kindsUsed[] = {
      {"f32-lzw-predictor2", "Float32", "-co COMPRESS=LZW -co PREDICTOR=2", Equirectangular},
      {"albers-i16-tiled-lzw", "Int16", "-co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=16 -co COMPRESS=LZW", Albers},
  };
  LoaderHolder holder;
  ElevationMapLoader* loader = holder.loader;
  std::mt19937 random(2024);
  // Slot 0 stays loaded during the second pass. As the lower slot wins, a point of the Albers map
  // that also lay inside the first map would be answered from slot 0.
  for (i64 slot = 0; slot < 2; ++slot) {
    std::string log;
    std::string path = geoTiffFixture(kindsUsed[slot], 301, 257, &log);
    ASSERT_FALSE(path.empty()) << log;
    std::vector<u8> file = readFile(path);
    ImageHolder image;
    image.image = parseGeoTiff(file.data(), (i64)file.size(), ElevationCustomTexelBudget, 4, LngLatBox{}, nullptr);
    ASSERT_EQ(image.image.error.length, 0) << cString(image.image.error);
    storeInSlot(loader, slot, image.image);

    std::vector<LngLat> points;
    for (int i = 0; i < 500; ++i) {
      // The range reaches up to a texel beyond the raster, so some points fall outside and test
      // the miss as well.
      Double2 pixel = {std::uniform_real_distribution<double>(-1, 301)(random),
                       std::uniform_real_distribution<double>(-1, 257)(random)};
      if (i < 20) pixel = {(double)(random() % 301), (double)(random() % 257)};  // texel centres
      points.push_back(rasterPixelToLngLat(image.image.projection, pixel));
    }
    bool ok = true;
    std::vector<double> pixels = gdalPixels(path, kindsUsed[slot].projection, points, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(pixels.size(), 2 * points.size());
    std::ostringstream lines;
    // 17 significant digits carry a double through text without loss.
    lines.precision(17);
    for (size_t i = 0; i < points.size(); ++i) lines << pixels[2 * i] << ' ' << pixels[2 * i + 1] << '\n';
    std::string text;
    runWithLines(python() + " '" + scriptPath("bilinear.py") + "' '" + path + "'", lines.str(), &ok, &text);
    ASSERT_TRUE(ok) << text;
    std::istringstream answers(text);
    int answered = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      std::string word;
      ASSERT_TRUE(answers >> word);
      f32 ours = getElevation(loader, &points[i], std::numeric_limits<f32>::quiet_NaN());
      // The reference has no value here, so the lookup must return its NaN fallback.
      if (word == "none") {
        EXPECT_TRUE(std::isnan(ours)) << i << ' ' << ours;
      } else {
        EXPECT_NEAR(ours, strtod(word.c_str(), nullptr), 1e-4) << i;
        ++answered;
      }
    }
    // Keeps the test from passing when nearly all points miss on both sides.
    EXPECT_GT(answered, 400);
  }
}
