/*
 * Checks how a GeoTIFF's key directory turns into units, an ellipsoid and a projection, and which
 * key lists are refused with which message. Most tests compose a list with Keys and hand it to
 * georeference, which puts it into a small built file and runs three stages in order: find the
 * image directory, read the keys, build the projection. Errors are compared as whole texts, so a
 * reworded message fails here. DirectoryBounds writes raw shorts itself, because Keys only
 * produces offsets that lie inside their tags.
 */
#include "Maps/GeoKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Foundation/DebugOutput.h"
#include "TestSupport.h"
#include "TiffBuilder.h"

using namespace tiff_builder;

namespace {

// A key list written the way GeoTIFF stores it: shorts in place, doubles
// and texts in their parameter tags.
struct Keys {
  // Each entry is id, location, count, value. Location 0 means the value is stored in place; 34736
  // and 34737 make it an index into the doubles or the text below.
  std::vector<GeoKey> keys;
  std::vector<double> doubles;
  std::string ascii;
  Keys& s(u16 id, u16 value) {
    keys.push_back({id, 0, 1, value});
    return *this;
  }
  // The index is taken before the push, so the first double gets 0. In alaskaAlbers key 3081 is
  // the third double and refers to index 2.
  Keys& d(u16 id, double value) {
    keys.push_back({id, 34736, 1, (u16)doubles.size()});
    doubles.push_back(value);
    return *this;
  }
  // The count includes the closing bar: NAD27 is stored as NAD27| with count 6, at the offset
  // where the text collected so far ends.
  Keys& a(u16 id, const std::string& text) {
    keys.push_back({id, 34737, (u16)(text.size() + 1), (u16)ascii.size()});
    ascii += text + "|";
    return *this;
  }
};

struct Georeferenced {
  std::string error;
  GeoKeyValues values = {};
  GeoRasterProjection projection = {};
};

// Takes the builder by copy, so a test can reuse its own for several key lists.
Georeferenced georeference(Builder b, const Keys& keys) {
  b.remove(34735);
  geoKeys(&b, keys.keys, keys.doubles, keys.ascii);
  std::vector<u8> file = b.build();
  Georeferenced g;
  ElevationImage image = {};
  GeoTiffIfd ifd;
  // Each stage needs what the one before it filled in, and the || stops at the first failure, so
  // the error left in image is that stage's own.
  if (!findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd) ||
      !readGeoKeyDirectory(file.data(), (i64)file.size(), &ifd, &g.values, &image) ||
      !buildGeoTiffProjection(&ifd, &g.values, &image, &g.projection)) {
    g.error = cString(image.error);
  }
  return g;
}

Keys equirectangularKeys() { return Keys().s(1025, 2).s(2048, 4326).s(2052, 9001).s(3075, 17); }

// There is no geographic linear unit (2052) here; the metre in 3076 is enough for the reader to
// accept the list.
Keys alaskaAlbers() {
  return Keys().s(1024, 1).s(1025, 1).s(2048, 4269).s(3075, 11).s(3076, 9001).d(3078, 55).d(3079, 65).d(3081, 50).d(
      3080, -154);
}

}  // namespace

// Feet in 3076 do not stand in for a missing 2052. "Albers in feet" appends a second 3076 after
// the metre one, and the later value is the one reported. A semi-major axis alone is refused
// although 6378137 is right, because the semi-minor axis stays 0.
TEST(GeoKey, Refusals) {
  struct Case {
    const char* name;
    Keys keys;
    const char* error;
  } cases[] = {
      {"no unit", Keys().s(1025, 2).s(2048, 4326).s(3075, 17),
       "Geographic coordinate system linear units weren't defined"},
      {"feet", Keys().s(2048, 4326).s(2052, 9002).s(3075, 17),
       "Unsupported linear unit for geographic coordinate system: 9002"},
      {"projected feet only", Keys().s(2048, 4326).s(3076, 9002).s(3075, 17),
       "Geographic coordinate system linear units weren't defined"},
      {"NAD27 without axes", Keys().s(2048, 4267).s(2052, 9001).s(3075, 17),
       "This file does not specify the ellipsoid for geographic coordinate system 4267"},
      {"NAD27 with citation", Keys().s(2048, 4267).s(2052, 9001).s(3075, 17).a(2049, "NAD27"),
       "This file does not specify the ellipsoid for geographic coordinate system 4267 (NAD27)"},
      {"no geographic type", Keys().s(2052, 9001).s(3075, 17),
       "This file does not specify the ellipsoid for geographic coordinate system 0"},
      {"Clarke 1866", Keys().s(2048, 4267).s(2052, 9001).s(3075, 17).d(2057, 6378206.4).d(2058, 6356583.8),
       "Earth ellipsoid is more than 1cm different from WGS84. Semi-major axis: 6378206.400, Semi-minor axis: "
       "6356583.800"},
      {"semi-major axis alone", Keys().s(2048, 32767).s(2052, 9001).s(3075, 17).d(2057, 6378137),
       "Earth ellipsoid is more than 1cm different from WGS84. Semi-major axis: 6378137.000, Semi-minor axis: 0.000"},
      {"transverse Mercator", Keys().s(2048, 4326).s(2052, 9001).s(3075, 1),
       "Unsupported projective coordinate system transformation: 1. Use Equirectangular or Albers Equal Area "
       "instead."},
      {"no transformation", Keys().s(2048, 4326).s(2052, 9001),
       "Projective coordinate system transformation was not defined. Should be Equirectangular or Albers equal "
       "area"},
      {"other PCS citation", Keys().s(2048, 4326).s(2052, 9001).a(3073, "WGS 84 / UTM"),
       "Projective coordinate system transformation was not defined. Should be Equirectangular or Albers equal "
       "area"},
      {"equirectangular pixel is area", Keys().s(1025, 1).s(2048, 4326).s(2052, 9001).s(3075, 17),
       "Unsupported raster type for equirectangular projected coordinate system: 1"},
      {"Albers in feet", alaskaAlbers().s(2052, 9001).s(3076, 9002),
       "Unsupported linear unit for projected coordinate system: 9002"},
      {"Albers in feet without a geographic unit",
       Keys().s(1025, 1).s(2048, 4269).s(3075, 11).s(3076, 9002).d(3078, 55).d(3079, 65),
       "Geographic coordinate system linear units weren't defined"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(georeference(smallGeoTiff(), c.keys).error, c.error) << c.name;
  }
}

TEST(GeoKey, TiePointCounts) {
  Builder two = smallGeoTiff();
  two.remove(33922);
  // A tie point is six doubles, so twelve make two.
  two.doubles(33922, std::vector<double>(12, 1.0));
  EXPECT_EQ(georeference(two, equirectangularKeys()).error, "Unsupported number of tie points: 2");
  // Georeferenced by a transformation matrix only: no tie points.
  Builder matrix = smallGeoTiff();
  matrix.remove(33922);
  // The 4 x 4 matrix is not taken as a substitute for tie points, so the count reported is 0.
  matrix.doubles(34264, std::vector<double>(16, 0.0));
  EXPECT_EQ(georeference(matrix, equirectangularKeys()).error, "Unsupported number of tie points: 0");
}

// A citation of NAD83 outweighs type 4326: the semi-minor axis becomes 6356752.3141 instead of
// 6356752.314245. With a flattening key it is major - major / 298.257223563. The last row has only
// a vertical unit (4099) in metres, which stands in for the missing geographic one.
TEST(GeoKey, Ellipsoids) {
  struct Case {
    const char* name;
    Keys keys;
    double major, minor;
  } cases[] = {
      {"WGS 84", Keys().s(2048, 4326).s(2052, 9001).s(3075, 17), 6378137.0, 6356752.314245},
      {"WGS 84 cited as NAD83", Keys().s(2048, 4326).s(2052, 9001).s(3075, 17).a(2049, "NAD83"), 6378137.0,
       6356752.3141},
      {"NAD83", Keys().s(2048, 4269).s(2052, 9001).s(3075, 17), 6378137.0, 6356752.3141},
      {"user defined from flattening",
       Keys().s(2048, 32767).s(2052, 9001).s(3075, 17).d(2057, 6378137).d(2059, 298.257223563), 6378137.0,
       6378137.0 - 6378137.0 / 298.257223563},
      {"vertical unit alone", Keys().s(2048, 4326).s(4099, 9001).s(3075, 17), 6378137.0, 6356752.314245},
  };
  for (const Case& c : cases) {
    Georeferenced g = georeference(smallGeoTiff(), c.keys);
    EXPECT_EQ(g.error, "") << c.name;
    // Axes are compared exactly: the two ellipsoids differ by under 0.2 mm in the minor axis,
    // which a tolerance could hide.
    EXPECT_EQ(g.values.semiMajorAxis, c.major) << c.name;
    EXPECT_EQ(g.values.semiMinorAxis, c.minor) << c.name;
  }
}

TEST(GeoKey, EquirectangularProjection) {
  Builder b = smallGeoTiff();
  b.remove(256);
  b.remove(257);
  b.longs(256, {3601});
  b.longs(257, {3601});
  b.remove(33550);
  b.doubles(33550, {1.0 / 3600, 1.0 / 3600, 0});
  Georeferenced g = georeference(b, equirectangularKeys());
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.projection.kind, (u32)GeoRasterEquirectangular);
  const EquirectangularFields& f = g.projection.equirectangular;
  EXPECT_EQ(f.west, -120);
  // The 3601 centres span 3600 steps of 1/3600 degree, so the far edges lie one degree away. They
  // carry rounding and get a tolerance; west and north are the tie point itself.
  EXPECT_NEAR(f.east, -119, 1e-12);
  EXPECT_EQ(f.north, 40);
  EXPECT_NEAR(f.south, 39, 1e-12);
  EXPECT_EQ(f.width, 3600);
  EXPECT_EQ(f.height, 3600);

  // A PCS citation of exactly "WGS 84" stands for the transformation.
  g = georeference(smallGeoTiff(), Keys().s(2048, 4326).s(2052, 9001).a(3073, "WGS 84"));
  // Only the exact text counts: Refusals has "WGS 84 / UTM" turned down.
  EXPECT_EQ(g.error, "");
  EXPECT_EQ(g.projection.kind, (u32)GeoRasterEquirectangular);

  // A geographic model as GDAL writes it: no linear unit, no
  // transformation, pixel is area. Texel (0, 0)'s centre lies half a texel
  // in from the corner the tie point names; other models stay refused.
  Keys gdal = Keys().s(1024, 2).s(1025, 1).s(2048, 4326).a(2049, "WGS 84");
  g = georeference(smallGeoTiff(), gdal);
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.projection.kind, (u32)GeoRasterEquirectangular);
  // Texels of the small file are 0.5 degree wide and 0.25 high, so west is -119.75, north 39.875
  // and east, three steps on, -118.25. These fractions are exact in binary, so no tolerance is
  // needed.
  EXPECT_EQ(g.projection.equirectangular.west, -120 + 0.25);
  EXPECT_EQ(g.projection.equirectangular.north, 40 - 0.125);
  EXPECT_EQ(g.projection.equirectangular.east, -120 + 0.25 + 3 * 0.5);
  // The same keys under a projected model (1024 is 1) still need a linear unit, and so does a
  // geographic model that states feet in 3076.
  EXPECT_EQ(georeference(smallGeoTiff(), Keys().s(1024, 1).s(1025, 1).s(2048, 4326)).error,
            "Geographic coordinate system linear units weren't defined");
  EXPECT_EQ(georeference(smallGeoTiff(), Keys().s(1024, 2).s(1025, 1).s(2048, 4326).s(3076, 9002)).error,
            "Geographic coordinate system linear units weren't defined");

  // Without a pixel scale the raster has no extent.
  Builder flat = smallGeoTiff();
  flat.remove(33550);
  g = georeference(flat, equirectangularKeys());
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.projection.equirectangular.east, -120);
  EXPECT_EQ(g.projection.equirectangular.south, 40);
}

TEST(GeoKey, AlbersProjection) {
  const double x = -800000, y = 2400000, s = 4000;
  Builder b = smallGeoTiff();
  b.remove(33550);
  b.doubles(33550, {s, s, 0});
  b.remove(33922);
  b.doubles(33922, {0, 0, 0, x, y, 0});
  Georeferenced g = georeference(b, alaskaAlbers());
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.projection.kind, (u32)GeoRasterAlbers);
  EXPECT_EQ(g.values.semiMajorAxis, 6378137.0);
  EXPECT_EQ(g.values.semiMinorAxis, 6356752.3141);
  EXPECT_EQ(g.projection.albers.centralLongitude, -154);
  // Pixel is area: texel (0, 0)'s centre lies half a texel in from the tie point.
  Double2 centre = applyInverseAffineTransformation(Double2{0, 0}, g.projection.affine);
  // The inverse takes a pixel to projected metres. Half of 4000 in from the corner gives x -798000
  // and, as rows run south, y 2398000.
  EXPECT_NEAR(centre.x, x + s / 2, 1e-6);
  EXPECT_NEAR(centre.y, y - s / 2, 1e-6);

  // A false easting and northing move the file's coordinates off the
  // projection's origin; the false-origin pair stands in for them.
  Keys shifted = alaskaAlbers().d(3082, 1000000).d(3083, -500000);
  b.remove(33922);
  // The stored tie point becomes 200000, 1900000; taking the false easting and northing off again
  // must give the same centre as before.
  b.doubles(33922, {0, 0, 0, x + 1000000, y - 500000, 0});
  g = georeference(b, shifted);
  ASSERT_EQ(g.error, "");
  centre = applyInverseAffineTransformation(Double2{0, 0}, g.projection.affine);
  EXPECT_NEAR(centre.x, x + s / 2, 1e-6);
  EXPECT_NEAR(centre.y, y - s / 2, 1e-6);
  g = georeference(b, alaskaAlbers().d(3086, 1000000).d(3087, -500000));
  ASSERT_EQ(g.error, "");
  centre = applyInverseAffineTransformation(Double2{0, 0}, g.projection.affine);
  EXPECT_NEAR(centre.x, x + s / 2, 1e-6);
  EXPECT_NEAR(centre.y, y - s / 2, 1e-6);
  b.remove(33922);
  b.doubles(33922, {0, 0, 0, x, y, 0});

  // The centre longitude stands in for a missing natural-origin longitude.
  Keys centreOnly = Keys().s(1025, 1).s(2048, 4269).s(3075, 11).s(3076, 9001).d(3078, 55).d(3079, 65).d(3088, -150);
  // The list has no natural-origin latitude either, and is still accepted.
  g = georeference(b, centreOnly);
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.projection.albers.centralLongitude, -150);
}

TEST(GeoKey, DebugListing) {
  Keys keys = equirectangularKeys();
  keys.a(1026, "a citation").d(2057, 6378137.001234567).d(3082, 0.5);
  keys.keys.push_back({5000, 0, 3, 7});        // unnamed, shown with its count
  // Its index 0 is the double added for 2057, which is why the listing shows 6378137.00123457
  // under 2052.
  keys.keys.push_back({2052, 34736, 1, 0});    // a named id at another location is unnamed
  keys.keys.push_back({6000, 1234, 1, 1});     // an unknown location is skipped
  keys.a(7000, "own text");
  Georeferenced g = georeference(smallGeoTiff(), keys);
  EXPECT_EQ(g.error, "");
  EXPECT_EQ(g.values.geogLinearUnits, 9001);  // not overwritten by the double at 2052
  // The listing is written while georeference reads the keys, so the ring is read afterwards and
  // searched for each line.
  std::string text = debugRingText();
  const char* lines[] = {"Raster Type (1025): 2\n",
                         "GCS Type (2048): 4326\n",
                         "GCS Linear Units (2052): 9001\n",
                         "PCS Transformation (3075): 17\n",
                         "Citation (1026): a citation\n",
                         "GCS Semi Major Axis (2057): 6378137.00123457\n",
                         "PCS False Easting (3082): 0.5\n",
                         "Unrecognized (5000): 7 (count = 3)\n",
                         "Unrecognized (2052): 6378137.00123457\n",
                         "Unrecognized (7000): own text\n"};
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("(6000)"), std::string::npos);
}

// Keys and values the directory points at must lie inside their tags.
TEST(GeoKey, DirectoryBounds) {
  struct Case {
    const char* name;
    // Raw shorts: a header of four, the last being the number of keys, then four per key. Three
    // keys would need 4 + 3 * 4 = 16 values where the first row has 8.
    std::vector<u64> directory;
    const char* error;
  } cases[] = {
      {"more keys than values", {1, 1, 0, 3, 1025, 0, 1, 2}, "GeoKey directory lists 3 keys, more than its 8 values hold"},
      {"header cut", {1, 1}, "GeoKey directory holds only 2 values"},
      {"double past its tag", {1, 1, 0, 1, 2057, 34736, 1, 5}, "GeoKey 2057 refers past the GeoDoubleParamsTag values"},
      {"text past its tag", {1, 1, 0, 1, 2049, 34737, 4, 99}, "GeoKey 2049 refers past the GeoAsciiParamsTag text"},
  };
  for (const Case& c : cases) {
    Builder b = smallGeoTiff();
    b.remove(34735);
    b.shorts(34735, c.directory);
    b.doubles(34736, {1.0});
    b.ascii(34737, "abc|");
    std::vector<u8> file = b.build();
    ElevationImage image = {};
    GeoTiffIfd ifd;
    GeoKeyValues values;
    ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
    EXPECT_FALSE(readGeoKeyDirectory(file.data(), (i64)file.size(), &ifd, &values, &image)) << c.name;
    EXPECT_STREQ(cString(image.error), c.error) << c.name;
  }
  // A text key whose count runs past the tag is cut at its end.
  Builder b = smallGeoTiff();
  b.remove(34735);
  // The key's count is stored as 0 and its offset as 1, just past the x.
  b.shorts(34735, {1, 1, 0, 1, 2049, 34737, 0, 1});
  b.ascii(34737, "xNAD83");
  std::vector<u8> file = b.build();
  ElevationImage image = {};
  GeoTiffIfd ifd;
  GeoKeyValues values;
  ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  ASSERT_TRUE(readGeoKeyDirectory(file.data(), (i64)file.size(), &ifd, &values, &image));
  // Six bytes: NAD83 and the zero byte that ends the tag, which the comparison below covers too.
  EXPECT_EQ(values.gcsCitation.length, 6);
  EXPECT_EQ(memcmp(values.gcsCitation.text, "NAD83", 6), 0);
}
