/*
 * Checks the conversions between longitude and latitude, map coordinates, stored integers, tiles
 * and earth-centred positions. The first tests use hand-worked numbers and edge inputs such as
 * poles, the antimeridian, NaN and infinity. The last two write a grid of points to a file, have
 * cs2cs convert it and compare the output by position, so the loops reading the results must nest
 * exactly as those that wrote the points.
 */
#include "Foundation/GeoCoordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "MathsPeer.h"
#include "Foundation/MathConstants.h"

TEST(GeoCoordinates, WrappingKeepsBothEndsOfTheWindow) {
  // The second argument is a reference, and the result is the copy of the value within half a turn
  // of it. 190 near 0 becomes -170; near map x 0.5, which is longitude 180, it stays 190.
  EXPECT_NEAR(longitudeToMapX(190, 0), -170.0 / 360, 1e-15);
  EXPECT_NEAR(longitudeToMapX(190, 0.5), 190.0 / 360, 1e-15);
  EXPECT_EQ(longitudeToMapX(180, 0), 0.5);
  EXPECT_EQ(longitudeToMapX(-180, 0), -0.5);
  // This window is half open: -180 moves to the upper end, while longitudeToMapX above leaves both
  // ends alone.
  EXPECT_EQ(wrapAngleNear(-180, 0), 180);
  EXPECT_EQ(wrapAngleNear(180, 0), 180);
  EXPECT_EQ(wrapAngleNear(540, 0), 180);
  EXPECT_EQ(wrapAngleNear(-190, 170), 170);
  EXPECT_EQ(wrapTurnNear(2.25, 0), 0.25);
  // 0.5 lies exactly half a turn below the reference 1 and stays, so turns keep the lower end that
  // angles give up.
  EXPECT_EQ(wrapTurnNear(0.5, 1), 0.5);
  LngLat w = wrapLngLatNear(LngLat{-170, 12}, 175);
  EXPECT_EQ(w.longitude, 190);
  EXPECT_EQ(w.latitude, 12);
  // Values no loop of whole turns could bring near finish at once.
  EXPECT_TRUE(std::isfinite(wrapAngleNear(1e300, 0)));
  EXPECT_TRUE(std::isnan(wrapAngleNear(NAN, 0)));
  EXPECT_TRUE(std::isfinite(mapXToLongitude(1e300)));
  EXPECT_TRUE(std::isinf(wrapTurnNear(INFINITY, 0)));
  // Nor do values and references too large for a turn to move them (taken
  // from elevation files): they end, in range where the range is reachable.
  for (f64 big : {1.2345678e290, -9.87654321e305, 3.3e200, 1e17 + 8}) {
    f64 a = wrapAngleNear(big, 0), t = wrapTurnNear(big, 0);
    EXPECT_TRUE(a > -180 && a <= 180) << big;
    EXPECT_TRUE(t >= -0.5 && t <= 0.5) << big;
    EXPECT_TRUE(std::isfinite(wrapAngleNear(5, big)));
    EXPECT_TRUE(std::isfinite(wrapTurnNear(0.25, big)));
  }
}

TEST(GeoCoordinates, MapPointsAndLatitudes) {
  EXPECT_EQ(mapPointToLngLat(MapPoint{0.75, 0}).longitude, -90);
  EXPECT_EQ(mapPointToLngLat(MapPoint{0.5, 0}).longitude, 180);
  EXPECT_EQ(latitudeToMapY(0), 0);
  EXPECT_NEAR(latitudeToMapY(85.05112878), 0.5, 1e-9);
  EXPECT_NEAR(mapPointToLngLat(MapPoint{0, 0.5}).latitude, 85.0511287798, 1e-9);
  // With the usual ln(tan(45 + latitude / 2)) the poles differ by rounding. The double nearest a
  // right angle has a finite tangent of about 1.6e16, and ln(1.6e16) / (2 pi) is 5.94; at -90 the
  // tangent is 0 and its logarithm minus infinity.
  EXPECT_NEAR(latitudeToMapY(90), 5.94, 0.01);
  EXPECT_EQ(latitudeToMapY(-90), -INFINITY);
  EXPECT_EQ(mapXToLongitude(-0.75), 90);
}

TEST(GeoCoordinates, StoredMapUnitsAndTiles) {
  // One map width is 2^31 stored units, so 0.5 is 2^30. The north pole's 5.94 would overflow 32
  // bits and is held at the maximum.
  EXPECT_EQ(mapCoordinateToStored(0.5), 1 << 30);
  EXPECT_EQ(mapCoordinateToStored(-0.25), -(1 << 29));
  EXPECT_EQ(mapCoordinateToStored(-1e-10), 0);  // truncated towards zero
  EXPECT_EQ(storedToMapCoordinate(1 << 30), 0.5);
  EXPECT_EQ(mapCoordinateToStored(5.94), INT32_MAX);
  EXPECT_EQ(mapCoordinateToStored(-INFINITY), INT32_MIN);
  EXPECT_EQ(mapCoordinateToStored(NAN), 0);
  // Rows count from the north, so x -0.5, y 0.5 is in tile 0, 0. At zoom 2 there are 4 tiles a
  // side, and (0.1 + 0.5) * 4 = 2.4 gives 2 for both column and row.
  TileIndex t = mapPointToTile(MapPoint{-0.5, 0.5}, 3);
  EXPECT_EQ(t.column, 0);
  EXPECT_EQ(t.row, 0);
  t = mapPointToTile(MapPoint{0.1, -0.1}, 2);
  EXPECT_EQ(t.column, 2);
  EXPECT_EQ(t.row, 2);
  t = mapPointToTile(MapPoint{0, -INFINITY}, 4);
  EXPECT_EQ(t.row, 15);
}

TEST(GeoCoordinates, GroundScaleAndDistances) {
  EXPECT_EQ(getMetersPerDegreeLongitude(90), 0);
  EXPECT_EQ(getMetersPerDegreeLatitude(0), 111132.92 - 559.82 + 1.175 - 0.0023);
  EXPECT_EQ(getMetersPerDegreeLongitude(0), 111412.84 - 93.5 + 0.118);
  f64 across = getSquaredGroundDistance(LngLat{179.9, 40}, LngLat{-179.9, 40});
  f64 expected = 0.2 * getMetersPerDegreeLongitude(40);
  EXPECT_NEAR(std::sqrt(across), expected, 1e-6);
  MapDistanceAndDirection same = getMapDistanceAndDirection(MapPoint{0.1, 0.2}, MapPoint{0.1, 0.2});
  EXPECT_EQ(same.distance, 0);
  EXPECT_EQ(same.directionX, 0);
  EXPECT_EQ(same.directionY, 0);
  MapDistanceAndDirection east = getMapDistanceAndDirection(MapPoint{0.49, 0}, MapPoint{-0.49, 0});
  // From 0.49 to -0.49 the short way is 0.02 of a turn eastwards, so the direction is +1 although
  // x falls.
  EXPECT_NEAR(east.directionX, 1, 1e-12);
  EXPECT_NEAR(east.distance, 0.02 * 360 * getMetersPerDegreeLongitude(0), 1e-6);
}

TEST(GeoCoordinates, BoxesGrowAcrossTheAntimeridian) {
  LngLatBox box = {170, 175, 10, 20};
  // -175 is taken as 185, the copy near the box, and east moves by 10 degrees. Unwrapped, it would
  // pull west down to -175 and make the box 350 degrees wide.
  growLngLatBox(LngLat{-175, 15}, &box);
  EXPECT_EQ(box.east, 185);
  EXPECT_EQ(box.west, 170);
  LngLatBox empty = emptyLngLatBox();
  growLngLatBox(LngLat{400, -5}, &empty);
  EXPECT_EQ(empty.west, 400);  // an empty box takes the point as it is
  EXPECT_EQ(empty.south, -5);
  EXPECT_EQ(empty.north, -5);
}

TEST(GeoCoordinates, EcefRoundTripAndPolarAxis) {
  const f64 heights[] = {-1000, 0, 250.5, 8848, 100000};
  const f64 latitudes[] = {-89.5, -45, 0, 12.5, 60, 89.9};
  for (f64 h : heights)
    for (f64 lat : latitudes)
      for (f64 lon : {-179.0, 0.0, 33.3, 180.0}) {
        LngLatHeight back = ecefToLngLat(lngLatToEcef(LngLat{lon, lat}, h));
        EXPECT_NEAR(back.height, h, 1e-3);
        EXPECT_NEAR(back.latitude, lat, 1e-8);
        // 180 may come back as -180; the remainder by 360 treats them as equal.
        EXPECT_NEAR(std::remainder(back.longitude - lon, 360), 0, 1e-8);
      }
  // On the polar axis longitude is undefined and is reported as 0. The z values are the polar
  // radius 6356752.314245 plus 100 and minus 1000, which are the heights expected.
  LngLatHeight north = ecefToLngLat(EcefPosition{0, 0, 6356852.314245});
  EXPECT_EQ(north.longitude, 0);
  EXPECT_EQ(north.latitude, 90);
  EXPECT_NEAR(north.height, 100, 1e-6);
  LngLatHeight south = ecefToLngLat(EcefPosition{0, 0, -6355752.314245});
  EXPECT_EQ(south.latitude, -90);
  EXPECT_NEAR(south.height, -1000, 1e-6);
}

namespace {

// Reading stops at the first token that is not a number, which shows up as a wrong count in the
// callers' size checks.
std::vector<f64> parseNumbers(const std::string& text) {
  std::vector<f64> values;
  std::istringstream in(text);
  f64 v;
  while (in >> v) values.push_back(v);
  return values;
}

}  // namespace

// Web Mercator against proj on a grid reaching the Mercator limit, 89.9
// degrees, and both sides of the antimeridian.
TEST(GeoCoordinates, WebMercatorMatchesProj) {
  using namespace maths_peer;
  const f64 longitudes[] = {-180, -179.999999, -90, -0.5, 0, 45.5, 120, 179.999999, 180, 190, -190};
  const f64 latitudes[] = {-89.99, -85.05112878, -60, -1e-9, 0, 30, 66.5, 85.05112878, 89.9};
  std::ostringstream input;
  // 17 significant digits carry a double through text unchanged; with the default 6, 179.999999
  // would be written as 180.
  input.precision(17);
  for (f64 lon : longitudes)
    for (f64 lat : latitudes) input << lon << ' ' << lat << '\n';
  std::string path = workFile("mercator.txt");
  ASSERT_TRUE(writeText(path, input.str()));
  bool ok = true;
  std::string out =
      run("cs2cs -f %.10f +proj=longlat +datum=WGS84 +to +proj=webmerc +datum=WGS84 " + path, &ok);
  ASSERT_TRUE(ok) << out;
  std::vector<f64> values = parseNumbers(out);
  ASSERT_EQ(values.size(), std::size(longitudes) * std::size(latitudes) * 3);
  // Circumference in metres of the sphere Web Mercator uses; dividing by it turns proj's metres
  // into map units.
  const f64 turn = 2 * Pi * 6378137.0;
  size_t k = 0;
  for (f64 lon : longitudes)
    for (f64 lat : latitudes) {
      f64 x = values[k] / turn, y = values[k + 1] / turn;
      k += 3;
      EXPECT_NEAR(longitudeToMapX(lon, 0), x, 1e-12) << lon << ' ' << lat;
      EXPECT_NEAR(latitudeToMapY(lat), y, 1e-12 * (1 + std::fabs(y))) << lon << ' ' << lat;
      LngLat back = mapPointToLngLat(MapPoint{x, y});
      EXPECT_NEAR(back.latitude, lat, 1e-9) << lon << ' ' << lat;
      EXPECT_NEAR(std::remainder(back.longitude - lon, 360), 0, 1e-9) << lon << ' ' << lat;
    }
  std::remove(path.c_str());
}

// Geodetic to earth-centred and back against proj, including the poles, the
// antimeridian and heights from -1 km to 100 km.
TEST(GeoCoordinates, EcefMatchesProj) {
  using namespace maths_peer;
  const f64 longitudes[] = {-180, -179.5, -90, 0, 45, 120.25, 179.9999, 180};
  const f64 latitudes[] = {-90, -89.999, -45, 0, 33.3, 60, 89.999, 90};
  const f64 heights[] = {-1000, 0, 1500, 100000};
  std::ostringstream input;
  input.precision(17);
  std::vector<EcefPosition> ours;
  for (f64 lon : longitudes)
    for (f64 lat : latitudes)
      for (f64 h : heights) {
        input << lon << ' ' << lat << ' ' << h << '\n';
        // Entry i must match line i of the file, so both are appended in the same step.
        ours.push_back(lngLatToEcef(LngLat{lon, lat}, h));
      }
  std::string path = workFile("geodetic.txt");
  ASSERT_TRUE(writeText(path, input.str()));
  bool ok = true;
  std::string out = run("cs2cs -f %.6f +proj=longlat +datum=WGS84 +to +proj=geocent +datum=WGS84 " + path, &ok);
  ASSERT_TRUE(ok) << out;
  std::vector<f64> values = parseNumbers(out);
  ASSERT_EQ(values.size(), ours.size() * 3);
  for (size_t i = 0; i < ours.size(); i++) {
    EXPECT_NEAR(ours[i].x, values[3 * i], 2e-6) << i;
    EXPECT_NEAR(ours[i].y, values[3 * i + 1], 2e-6) << i;
    EXPECT_NEAR(ours[i].z, values[3 * i + 2], 2e-6) << i;
  }

  // The way back feeds proj our own positions, so both inverses start from the same input.
  std::ostringstream back;
  back.precision(17);
  for (const EcefPosition& e : ours) back << e.x << ' ' << e.y << ' ' << e.z << '\n';
  std::string backPath = workFile("geocentric.txt");
  ASSERT_TRUE(writeText(backPath, back.str()));
  out = run("cs2cs -f %.12f +proj=geocent +datum=WGS84 +to +proj=longlat +datum=WGS84 " + backPath, &ok);
  ASSERT_TRUE(ok) << out;
  values = parseNumbers(out);
  ASSERT_EQ(values.size(), ours.size() * 3);
  for (size_t i = 0; i < ours.size(); i++) {
    LngLatHeight g = ecefToLngLat(ours[i]);
    EXPECT_NEAR(g.latitude, values[3 * i + 1], 1e-9) << i;
    EXPECT_NEAR(g.height, values[3 * i + 2], 1e-4) << i;
    // At a pole x and y nearly vanish and their angle is rounding noise, so longitude is compared
    // at 89.999 degrees but not at 90.
    if (std::fabs(g.latitude) < 89.9999) {
      EXPECT_NEAR(std::remainder(g.longitude - values[3 * i], 360), 0, 1e-9) << i;
    }
  }
  std::remove(path.c_str());
  std::remove(backPath.c_str());
}
