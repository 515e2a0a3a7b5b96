#include "Foundation/Projections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "MathsPeer.h"

namespace {

GeoRasterProjection equirectangular(f64 west, f64 east, f64 south, f64 north, f64 width, f64 height) {
  GeoRasterProjection p = {};
  p.kind = GeoRasterEquirectangular;
  p.equirectangular = EquirectangularFields{west, east, south, north, width, height, 0};
  return p;
}

// Projected metres to pixels for a north-up grid whose top-left sample centre
// lies at (left, top) with square samples of the given size.
AffineTransformation gridMapping(f64 left, f64 top, f64 size) {
  return createAffineTransformation({left, top}, {left + size, top}, {left, top - size}, {0, 0}, {1, 0}, {0, 1});
}

const f64 wgs84A = 6378137.0, wgs84B = 6356752.314245179;

}  // namespace

TEST(Projections, EquirectangularPixels) {
  GeoRasterProjection p = equirectangular(10, 20, 40, 50, 100, 100);
  LngLat g = rasterPixelToLngLat(p, Double2{50, 0});
  EXPECT_EQ(g.longitude, 15);
  EXPECT_EQ(g.latitude, 50);
  Double2 px = latLonToElevationPixel(&p, LngLat{15 + 360, 45});
  EXPECT_NEAR(px.x, 50, 1e-12);
  EXPECT_NEAR(px.y, 50, 1e-12);
  // A raster across the antimeridian gives longitudes in (-180, 180].
  GeoRasterProjection across = equirectangular(170, 190, 0, 10, 20, 10);
  EXPECT_EQ(rasterPixelToLngLat(across, Double2{15, 0}).longitude, -175);
  EXPECT_NEAR(latLonToElevationPixel(&across, LngLat{-175, 5}).x, 15, 1e-12);
  GeoRasterProjection other = p;
  other.kind = 7;
  EXPECT_EQ(rasterPixelToLngLat(other, Double2{3, 4}).longitude, 0);
  EXPECT_EQ(latLonToElevationPixel(&other, LngLat{3, 4}).y, 0);
}

TEST(Projections, WindowWithinBudgetIsWhole) {
  GeoRasterProjection p = equirectangular(10, 20, 40, 50, 99, 99);
  LngLatBox box = {12, 13, 41, 42};
  GeoRaster r = initGeoRaster(p, 100, 100, 2, 4, 100 * 200, box);
  EXPECT_EQ(r.firstColumn, 0);
  EXPECT_EQ(r.endColumn, 100);
  EXPECT_EQ(r.firstRow, 0);
  EXPECT_EQ(r.endRow, 100);
  EXPECT_EQ(r.step, 1);
  EXPECT_EQ(r.outputWidth, 100);
  EXPECT_EQ(r.outputHeight, 100);
  EXPECT_EQ(r.outputRowStride, 200);
}

TEST(Projections, SubsamplingTable) {
  GeoRasterProjection p = equirectangular(0, 10, 0, 10, 999, 999);
  struct Case {
    i64 budget;
    i32 step, first, width, stride;
  } cases[] = {{300000, 2, 1, 500, 500}, {100000, 4, 3, 250, 252}};
  for (const Case& c : cases) {
    GeoRaster r = initGeoRaster(p, 1000, 1000, 1, 4, c.budget, emptyLngLatBox());
    EXPECT_EQ(r.step, c.step) << c.budget;
    EXPECT_EQ(r.firstColumn, c.first) << c.budget;
    EXPECT_EQ(r.firstRow, c.first) << c.budget;
    EXPECT_EQ(r.endColumn, 1000) << c.budget;
    EXPECT_EQ(r.outputWidth, c.width) << c.budget;
    EXPECT_EQ(r.outputHeight, c.width) << c.budget;
    EXPECT_EQ(r.outputRowStride, c.stride) << c.budget;
    // The kept samples' projection starts at the first kept sample.
    const EquirectangularFields& f = r.projection.equirectangular;
    EXPECT_NEAR(f.west, c.first * 10.0 / 999, 1e-12);
    EXPECT_NEAR(f.east, 10, 1e-12);
    EXPECT_EQ(f.width, c.width - 1);
    LngLat last = rasterPixelToLngLat(r.projection, Double2{(f64)c.width - 1, (f64)c.width - 1});
    EXPECT_NEAR(last.longitude, 10, 1e-12);
    EXPECT_NEAR(last.latitude, 0, 1e-12);
  }
}

TEST(Projections, CroppingToTheBoxOfInterest) {
  GeoRasterProjection p = equirectangular(0, 10, 0, 10, 999, 999);
  // Inside the box: not cropped, only subsampled.
  GeoRaster r = initGeoRaster(p, 1000, 1000, 1, 4, 300000, LngLatBox{-1, 11, -1, 11});
  EXPECT_EQ(r.step, 2);
  EXPECT_EQ(r.outputWidth, 500);
  // A box over the middle: the window covers it, one sample beyond.
  r = initGeoRaster(p, 1000, 1000, 1, 4, 300000, LngLatBox{2, 4, 6, 8});
  EXPECT_EQ(r.step, 1);
  EXPECT_EQ(r.firstColumn, 199);
  EXPECT_EQ(r.endColumn, 401);
  EXPECT_EQ(r.firstRow, 199);
  EXPECT_EQ(r.endRow, 401);
  EXPECT_EQ(r.outputWidth, 202);
  LngLat topLeft = rasterPixelToLngLat(r.projection, Double2{0, 0});
  EXPECT_NEAR(topLeft.longitude, 199 * 10.0 / 999, 1e-12);
  EXPECT_NEAR(topLeft.latitude, 10 - 199 * 10.0 / 999, 1e-12);
  // A box that misses the raster keeps all of it.
  r = initGeoRaster(p, 1000, 1000, 1, 4, 300000, LngLatBox{50, 60, 50, 60});
  EXPECT_EQ(r.firstColumn, 1);
  EXPECT_EQ(r.endColumn, 1000);
  EXPECT_EQ(r.step, 2);
}

TEST(Projections, DegenerateRastersAndBudgets) {
  GeoRasterProjection p = equirectangular(0, 10, 0, 10, 999, 999);
  // A budget no subsampling can meet reads nothing rather than overrun it.
  GeoRaster r = initGeoRaster(p, 1000, 1000, 1, 4, 7, emptyLngLatBox());
  EXPECT_EQ(r.outputWidth, 0);
  EXPECT_EQ(r.outputHeight, 0);
  r = initGeoRaster(p, 1000, 1000, 1, 4, -5, emptyLngLatBox());
  EXPECT_EQ(r.outputWidth, 0);
  // Zero-size and huge rasters never form overflowing products.
  r = initGeoRaster(p, 0, 0, 1, 4, 100, emptyLngLatBox());
  EXPECT_EQ(r.outputWidth, 0);
  EXPECT_EQ(r.outputHeight, 0);
  r = initGeoRaster(p, INT32_MAX, INT32_MAX, 8, 0, 1 << 20, emptyLngLatBox());
  EXPECT_GT(r.step, 1);
  EXPECT_GT(r.outputWidth, 0);
  EXPECT_LE((i64)r.outputRowStride * r.outputHeight, 1 << 20);
  // A box of interest that maps to non-finite pixels keeps the whole raster.
  GeoRasterProjection flat = equirectangular(5, 5, 0, 10, 999, 999);
  r = initGeoRaster(flat, 1000, 1000, 1, 4, 2000000, LngLatBox{1, 2, 1, 2});
  EXPECT_EQ(r.firstColumn, 0);
  EXPECT_EQ(r.endColumn, 1000);
}

TEST(Projections, AlbersRoundTripAndCrop) {
  GeoRasterProjection p =
      initAlbersEqualAreaProjection(wgs84A, wgs84B, LngLat{-154, 50}, 55, 65, gridMapping(-500000, 1500000, 1000));
  EXPECT_EQ(p.kind, GeoRasterAlbers);
  for (f64 column : {0.0, 123.5, 999.0})
    for (f64 row : {0.0, 456.25, 999.0}) {
      LngLat g = rasterPixelToLngLat(p, Double2{column, row});
      Double2 back = latLonToElevationPixel(&p, g);
      EXPECT_NEAR(back.x, column, 1e-4);
      EXPECT_NEAR(back.y, row, 1e-4);
    }
  LngLat centre = rasterPixelToLngLat(p, Double2{500, 500});
  LngLatBox box = {centre.longitude - 0.5, centre.longitude + 0.5, centre.latitude - 0.25, centre.latitude + 0.25};
  GeoRaster r = initGeoRaster(p, 1000, 1000, 2, 4, 1000000, box);
  EXPECT_EQ(r.step, 1);
  EXPECT_GT(r.firstColumn, 400);
  EXPECT_LT(r.endColumn, 600);
  // The kept samples keep their positions.
  LngLat first = rasterPixelToLngLat(r.projection, Double2{0, 0});
  LngLat same = rasterPixelToLngLat(p, Double2{(f64)r.firstColumn, (f64)r.firstRow});
  EXPECT_NEAR(first.longitude, same.longitude, 1e-9);
  EXPECT_NEAR(first.latitude, same.latitude, 1e-9);
  // A sphere has no eccentricity: outside the supported range, but no crash.
  GeoRasterProjection sphere =
      initAlbersEqualAreaProjection(wgs84A, wgs84A, LngLat{0, 0}, 20, 40, gridMapping(0, 0, 1));
  EXPECT_FALSE(std::isfinite(sphere.albers.qp));
  r = initGeoRaster(sphere, 1000, 1000, 1, 4, 1000, box);
  EXPECT_GE(r.outputWidth, 0);
}

// Pixel to geographic and back against GDAL's gdaltransform on GeoTIFFs with
// the same Albers parameters and pixel grid, including a southern cone (n < 0).
TEST(Projections, AlbersMatchesGdal) {
  using namespace maths_peer;
  struct Grid {
    f64 lon0, lat0, lat1, lat2, left, top, size;
  } grids[] = {{-154, 50, 55, 65, -800000, 2400000, 4000},
               {-96, 23, 29.5, 45.5, -2300000, 3200000, 5000},
               {135, -20, -18, -36, -1900000, 500000, 6000}};
  int g = 0;
  for (const Grid& grid : grids) {
    std::ostringstream srs;
    srs.precision(17);
    srs << "+proj=aea +lat_0=" << grid.lat0 << " +lon_0=" << grid.lon0 << " +lat_1=" << grid.lat1
        << " +lat_2=" << grid.lat2 << " +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs";
    const int samples = 200;
    // GDAL's corners are pixel edges; our pixel coordinates equal its pixel/line
    // numbers, so the grid's origin is the top-left corner.
    std::ostringstream command;
    command.precision(17);
    std::string tif = workFile("albers" + std::to_string(g) + ".tif");
    command << "gdal_create -q -of GTiff -outsize " << samples << ' ' << samples << " -bands 1 -a_srs '"
            << srs.str() << "' -a_ullr " << grid.left << ' ' << grid.top << ' ' << grid.left + samples * grid.size
            << ' ' << grid.top - samples * grid.size << ' ' << tif;
    bool ok = true;
    std::string out = run(command.str(), &ok);
    ASSERT_TRUE(ok) << command.str() << out;

    GeoRasterProjection p = initAlbersEqualAreaProjection(wgs84A, wgs84B, LngLat{grid.lon0, grid.lat0}, grid.lat1,
                                                          grid.lat2, gridMapping(grid.left, grid.top, grid.size));
    std::vector<Double2> pixels;
    std::ostringstream input;
    input.precision(17);
    for (int i = 0; i <= 8; i++)
      for (int j = 0; j <= 8; j++) {
        Double2 px = {i * samples / 8.0, j * samples / 8.0 + 0.37};
        pixels.push_back(px);
        input << px.x << ' ' << px.y << '\n';
      }
    std::string in = workFile("albers-pixels.txt");
    ASSERT_TRUE(writeText(in, input.str()));
    out = run("gdaltransform -output_xy -t_srs '+proj=longlat +datum=WGS84 +no_defs' " + tif + " < " + in, &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream answers(out);
    std::ostringstream geographic;
    geographic.precision(17);
    for (const Double2& px : pixels) {
      f64 lon, lat;
      ASSERT_TRUE(answers >> lon >> lat);
      LngLat ours = rasterPixelToLngLat(p, px);
      // The latitude series stops at e^6: a few centimetres at most.
      EXPECT_NEAR(ours.longitude, lon, 1e-9) << g << ' ' << px.x << ' ' << px.y;
      EXPECT_NEAR(ours.latitude, lat, 3e-7) << g << ' ' << px.x << ' ' << px.y;
      geographic << lon << ' ' << lat << '\n';
    }
    // And the inverse: GDAL's pixel of each geographic position.
    ASSERT_TRUE(writeText(in, geographic.str()));
    out = run("gdaltransform -i -output_xy -t_srs '+proj=longlat +datum=WGS84 +no_defs' " + tif + " < " + in, &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream inverse(out);
    std::istringstream geo(geographic.str());
    for (size_t k = 0; k < pixels.size(); k++) {
      f64 column, row, lon, lat;
      ASSERT_TRUE(inverse >> column >> row);
      ASSERT_TRUE(geo >> lon >> lat);
      Double2 ours = latLonToElevationPixel(&p, LngLat{lon, lat});
      EXPECT_NEAR(ours.x, column, 1e-6) << g << ' ' << k;
      EXPECT_NEAR(ours.y, row, 1e-6) << g << ' ' << k;
    }
    std::remove(in.c_str());
    std::remove(tif.c_str());
    g++;
  }
}
