#pragma once
// Geographic positions on WGS-84, the normalised Web-Mercator plane, stored
// map units, tiles and earth-centred vectors, with the wrapping rules that keep
// longitudes near a reference across the antimeridian.
#include "Foundation/Types.h"

struct LngLat {
  f64 longitude;
  f64 latitude;
};

struct LngLatBox {
  f64 west, east, south, north;
};

// x = longitude / 360, y = ln(tan(latitude/2 + pi/4)) / (2 pi), in turns.
struct MapPoint {
  f64 x, y;
};

struct EcefPosition {
  f64 x, y, z;
};

struct LngLatHeight {
  f64 longitude;
  f64 latitude;
  f64 height;
};

struct MapDistanceAndDirection {
  f64 distance;
  f64 directionX;
  f64 directionY;
};

struct TileIndex {
  i64 column;
  i64 row;
};

inline LngLatBox emptyLngLatBox() { return LngLatBox{1e12, -1e12, 1e12, -1e12}; }

f64 longitudeToMapX(f64 longitude, f64 referenceMapX);
f64 latitudeToMapY(f64 latitude);
f64 mapYToLatitude(f64 mapY);
LngLat mapPointToLngLat(MapPoint p);
f64 mapXToLongitude(f64 mapX);
f64 wrapTurnNear(f64 value, f64 reference);
f64 wrapAngleNear(f64 angle, f64 reference);
LngLat wrapLngLatNear(LngLat p, f64 referenceLongitude);
f64 getMetersPerDegreeLatitude(f64 latitude);
f64 getMetersPerDegreeLongitude(f64 latitude);
f64 getSquaredGroundDistance(LngLat a, LngLat b);
MapDistanceAndDirection getMapDistanceAndDirection(MapPoint a, MapPoint b);
EcefPosition lngLatToEcef(LngLat p, f64 height);
LngLatHeight ecefToLngLat(EcefPosition p);
void growLngLatBox(LngLat p, LngLatBox* box);

// Stored map units: a coordinate times 2^31, truncated towards zero. Values an
// i32 cannot hold (and NaN) saturate instead of being converted.
i32 mapCoordinateToStored(f64 coordinate);
f64 storedToMapCoordinate(i32 stored);
// Tile of a map point at zoom z (2^z tiles per axis, row 0 at the north edge).
TileIndex mapPointToTile(MapPoint p, i32 zoom);
