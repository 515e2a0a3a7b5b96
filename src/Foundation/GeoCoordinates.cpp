/*
 * Converts between degrees, a Mercator map plane measured in turns, Earth-centred metres, stored
 * 32-bit integers and tiles. On the map plane the world spans -0.5 to 0.5 in x, and y grows
 * northwards from the equator. Longitudes repeat every turn, so distances and boxes first bring
 * one value near the other through wrapTurnNear or wrapAngleNear. The functions share only
 * constants.
 */
#include "Foundation/GeoCoordinates.h"

#include <cmath>

#include "Foundation/MathConstants.h"

// The metres-per-degree series goes with pi rounded to 12 digits.
static const f64 seriesPi = 3.14159265359;

static const f64 ellipsoidA = 6378137.0;
static const f64 ellipsoidE2 = 0.00669437999014;
// This and the next constant are the squares of ellipsoidE2 and ellipsoidA, so they must change
// together with them.
static const f64 ellipsoidE2Squared = 4.4814723452386825e-5;
static const f64 ellipsoidASquared = 40680631590769.0;

// Both ends of [reference - 0.5, reference + 0.5] belong to the window. The
// loops refuse non-finite values, which would never leave them.
static f64 wrapIntoTurn(f64 v, f64 reference) {
  if (!std::isfinite(v) || !std::isfinite(reference)) return v;
  // Far-away values are first brought within a turn in one exact step; the
  // few steps after it are counted, since near a reference of 2^53 and more
  // a step of one turn no longer moves the value.
  f64 d = v - reference;
  // For example, 2.7 near 0 becomes 0.7 here and -0.3 in the loop below.
  if (std::fabs(d) > 2) v = reference + std::fmod(d, 1.0);
  for (i32 i = 0; i < 4 && v > reference + 0.5; ++i) v -= 1;
  for (i32 i = 0; i < 4 && reference - 0.5 > v; ++i) v += 1;
  return v;
}

// Drops the whole turns first, leaving less than one turn of difference: 3.9 near 0.2 becomes 0.9,
// then -0.1.
f64 wrapTurnNear(f64 value, f64 reference) {
  if (!std::isfinite(value) || !std::isfinite(reference)) return value;
  f64 v = value - std::trunc(value - reference);
  return wrapIntoTurn(v, reference);
}

f64 longitudeToMapX(f64 longitude, f64 referenceMapX) { return wrapTurnNear(longitude / 360, referenceMapX); }

f64 latitudeToMapY(f64 latitude) {
  // The tangent of the rounded quarter turn is a hair below 1; the equator
  // stays exactly on y = 0.
  if (latitude == 0) return 0;
  // Needs a latitude between -90 and 90; beyond that the tangent turns negative and the logarithm
  // gives NaN.
  return std::log(std::tan(latitude * Pi / 360 + Pi / 4)) / (2 * Pi);
}

f64 mapYToLatitude(f64 mapY) { return (std::atan(std::exp(2 * Pi * mapY)) - Pi / 4) * 360 / Pi; }

// An x of 0.75 wraps to -0.25 and gives -90 degrees.
f64 mapXToLongitude(f64 mapX) { return wrapIntoTurn(mapX, 0) * 360; }

LngLat mapPointToLngLat(MapPoint p) { return LngLat{mapXToLongitude(p.x), mapYToLatitude(p.y)}; }

f64 wrapAngleNear(f64 angle, f64 reference) {
  if (!std::isfinite(angle) || !std::isfinite(reference)) return angle;
  f64 v = angle;
  // As in wrapIntoTurn: one exact step, then a counted few.
  f64 d = v - reference;
  if (std::fabs(d) > 720) v = reference + std::fmod(d, 360.0);
  // Unlike in wrapIntoTurn, the lower end is excluded: -180 near 0 becomes 180, which the second
  // loop leaves alone.
  for (i32 i = 0; i < 4 && reference - 180 >= v; ++i) v += 360;
  for (i32 i = 0; i < 4 && v > reference + 180; ++i) v -= 360;
  return v;
}

LngLat wrapLngLatNear(LngLat p, f64 referenceLongitude) {
  return LngLat{wrapAngleNear(p.longitude, referenceLongitude), p.latitude};
}

f64 getMetersPerDegreeLatitude(f64 latitude) {
  f64 p = latitude * seriesPi / 180;
  f64 m = 111132.92 - 559.82 * std::cos(2 * p) + 1.175 * std::cos(4 * p) - 0.0023 * std::cos(6 * p);
  // The comparison also turns a NaN into 0.
  return m > 0 ? m : 0;
}

f64 getMetersPerDegreeLongitude(f64 latitude) {
  f64 p = latitude * seriesPi / 180;
  f64 m = 111412.84 * std::cos(p) - 93.5 * std::cos(3 * p) + 0.118 * std::cos(5 * p);
  // At 90 degrees the rounded pi puts the sum just below zero, so the clamp gives exactly 0.
  return m > 0 ? m : 0;
}

f64 getSquaredGroundDistance(LngLat a, LngLat b) {
  // Without this, 179 and -179 would count as 358 degrees apart instead of 2.
  f64 bLongitude = wrapAngleNear(b.longitude, a.longitude);
  // Treats the ground as flat, with the scale of the middle latitude, which suits points close
  // together. The result is in square metres, so compare it with a squared radius.
  f64 middle = (a.latitude + b.latitude) / 2;
  f64 north = getMetersPerDegreeLatitude(middle) * (b.latitude - a.latitude);
  f64 east = getMetersPerDegreeLongitude(middle) * (bLongitude - a.longitude);
  return east * east + north * north;
}

MapDistanceAndDirection getMapDistanceAndDirection(MapPoint a, MapPoint b) {
  f64 bx = wrapTurnNear(b.x, a.x);
  f64 dx = bx - a.x, dy = b.y - a.y;
  f64 length = std::sqrt(dx * dx + dy * dy);
  f64 middleLatitude = mapYToLatitude((a.y + b.y) / 2);
  MapDistanceAndDirection r;
  // Length is in turns, hence the 360. Mercator stretches equally in both directions, so the
  // longitude scale serves for north-south parts too.
  r.distance = getMetersPerDegreeLongitude(middleLatitude) * 360 * length;
  if (length == 0) {
    r.directionX = 0;
    r.directionY = 0;
  } else {
    r.directionX = dx / length;
    r.directionY = dy / length;
  }
  return r;
}

EcefPosition lngLatToEcef(LngLat p, f64 height) {
  f64 phi = p.latitude * DegreesToRadians;
  f64 lambda = p.longitude * DegreesToRadians;
  f64 s = std::sin(phi);
  // The ellipsoid's radius of curvature across the meridian; it equals ellipsoidA at the equator
  // and grows towards the poles.
  f64 n = ellipsoidA / std::sqrt(1 - ellipsoidE2 * s * s);
  f64 c = std::cos(phi);
  return EcefPosition{(n + height) * c * std::cos(lambda), (n + height) * c * std::sin(lambda),
                      (n + height - n * ellipsoidE2) * s};
}

// Solves the inverse of lngLatToEcef in closed form, without iterating. It is meant for positions
// around the surface, where p + q is close to 1 and the roots stay real.
LngLatHeight ecefToLngLat(EcefPosition e) {
  f64 xy2 = e.x * e.x + e.y * e.y;
  f64 p = xy2 / ellipsoidASquared;
  f64 q = (1 - ellipsoidE2) * e.z * e.z / ellipsoidASquared;
  f64 r = (p + q - ellipsoidE2Squared) / 6;
  f64 s = ellipsoidE2Squared * p * q;
  f64 bigA = std::sqrt(8 * r * r * r + s);
  f64 bigB = std::sqrt(s);
  f64 u = r + std::cbrt((bigA + bigB) * (bigA + bigB)) / 2 + std::cbrt((bigA - bigB) * (bigA - bigB)) / 2;
  f64 v = std::sqrt(u * u + ellipsoidE2Squared * q);
  f64 w = ellipsoidE2 * (u + v - q) / (2 * v);
  f64 k = (u + v) / (std::sqrt(w * w + u + v) + w);
  f64 d = std::sqrt(xy2) * k / (k + ellipsoidE2);
  f64 dz = std::sqrt(d * d + e.z * e.z);
  LngLatHeight r2;
  r2.height = (k + ellipsoidE2 - 1) / k * dz;
  // The half-angle form still works on the polar axis: with d at 0 the quotient is 1 or -1, giving
  // 90 or -90 degrees.
  r2.latitude = std::atan(e.z / (d + dz)) * (2 * RadiansToDegrees);
  r2.longitude = std::atan2(e.y, e.x) * RadiansToDegrees;
  return r2;
}

void growLngLatBox(LngLat p, LngLatBox* box) {
  // East below west marks an empty box, which the first point replaces. Otherwise longitudes
  // follow west and may pass 180: a box at 170 grown by -175 reaches east to 185.
  if (box->east >= box->west) {
    f64 longitude = wrapAngleNear(p.longitude, box->west);
    if (longitude < box->west) box->west = longitude;
    if (longitude > box->east) box->east = longitude;
    if (p.latitude < box->south) box->south = p.latitude;
    if (p.latitude > box->north) box->north = p.latitude;
  } else {
    box->west = p.longitude;
    box->east = p.longitude;
    box->south = p.latitude;
    box->north = p.latitude;
  }
}

i32 mapCoordinateToStored(f64 coordinate) {
  f64 v = std::trunc(coordinate * 2147483648.0);
  // NaN and out-of-range values must be caught before the cast, which is undefined for them. One
  // turn is 2^31 steps, so 0.25 is stored as 536870912 and 1.0 saturates.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (i32)v;
}

f64 storedToMapCoordinate(i32 stored) { return stored * (1.0 / 2147483648.0); }

TileIndex mapPointToTile(MapPoint p, i32 zoom) {
  f64 tiles = std::ldexp(1.0, zoom);
  f64 column = std::floor((p.x + 0.5) * tiles);
  // Rows count from the north, so y is flipped: at zoom 1 the point (0, 0) falls in column 1, row
  // 1.
  f64 row = std::floor((0.5 - p.y) * tiles);
  // Positions off the world clamp to its edge tiles.
  if (!(column >= 0)) column = 0;
  if (column > tiles - 1) column = tiles - 1;
  // The negated test, as for the column, also sends NaN to 0 before the integer cast.
  if (!(row >= 0)) row = 0;
  if (row > tiles - 1) row = tiles - 1;
  return TileIndex{(i64)column, (i64)row};
}
