#pragma once
// GeoTIFF georeferencing: the GeoKey directory of the chosen IFD, listed
// into the debug output and kept as GeoKeyValues, and the projection of the
// whole raster built from it with the tie points and pixel scale. Only what
// the elevation store can use passes: WGS 84 to within 1 cm, metres, and an
// equirectangular or Albers equal-area mapping.
#include "Maps/TiffContainer.h"

struct GeoKeyValues {
  u16 modelType;  // 2: geographic, the model coordinates are degrees
  u16 rasterType;
  u16 geographicType;
  u16 geogLinearUnits;
  bool geogLinearUnitsSeen;
  u16 projCoordTrans;
  bool projCoordTransSeen;
  u16 projLinearUnits;
  u16 verticalUnits;
  f64 semiMajorAxis, semiMinorAxis, inverseFlattening;
  f64 standardParallel1, standardParallel2;
  f64 originLongitude;
  bool originLongitudeSeen;
  f64 originLatitude;
  f64 centerLongitude;
  bool centerLongitudeSeen;
  // Metres added to the projected coordinates (GDAL writes 3082 and 3083;
  // others the false-origin pair 3086 and 3087).
  f64 falseEasting, falseNorthing;
  bool falseEastingSeen, falseNorthingSeen;
  f64 falseOriginEasting, falseOriginNorthing;
  String gcsCitation;
  String pcsCitation;
};

// Walks the directory in the file's byte order, one debug line per key.
// False, with the image's error, only when the directory or a value it
// points at lies outside its tag or the file.
bool readGeoKeyDirectory(const u8* bytes, i64 length, const GeoTiffIfd* ifd, GeoKeyValues* values,
                         ElevationImage* image);
bool buildGeoTiffProjection(const GeoTiffIfd* ifd, GeoKeyValues* values, ElevationImage* image,
                            GeoRasterProjection* projection);
