#pragma once
// Projections of georeferenced rasters (GeoTIFF, BIL): equirectangular grids
// and Albers equal-area conic with an affine pixel mapping, and the choice of
// the pixel window and subsampling step a loader reads within a byte budget.
#include "Foundation/GeoCoordinates.h"
#include "Foundation/LinearSolver.h"

enum : u32 {
  GeoRasterEquirectangular = 0,
  GeoRasterAlbers = 1,
};

struct EquirectangularFields {
  f64 west, east, south, north;
  // Column and row coordinates of the east and south edges (samples - 1).
  f64 width, height;
  f64 unused;
};

struct AlbersFields {
  f64 centralLongitude;  // degrees, in (-180, 180]
  f64 semiMajorAxis;     // metres
  f64 eccentricity;
  f64 coneConstant;      // n
  f64 c;
  f64 rho0;
  f64 qp;
};

struct GeoRasterProjection {
  u32 kind;
  union {
    EquirectangularFields equirectangular;
    AlbersFields albers;
  };
  // Albers: forward takes projected metres to pixel (column, row), inverse back.
  AffineTransformation affine;
};

struct GeoRaster {
  i32 firstRow, endRow;        // end exclusive
  i32 firstColumn, endColumn;  // end exclusive
  i32 step;                    // every step-th sample is kept
  i32 outputWidth, outputHeight, outputRowStride;
  GeoRasterProjection projection;  // of the kept samples
};

GeoRasterProjection initAlbersEqualAreaProjection(f64 semiMajorAxis, f64 semiMinorAxis, LngLat origin,
                                                  f64 firstStandardParallel, f64 secondStandardParallel,
                                                  const AffineTransformation& pixelMapping);
// Pixel (column, row), sample centres at whole numbers, row 0 at the top.
LngLat rasterPixelToLngLat(const GeoRasterProjection& projection, Double2 pixel);
LngLat albersToLngLat(const GeoRasterProjection& projection, Double2 pixel);
// The exact inverse of rasterPixelToLngLat, for both kinds.
Double2 latLonToElevationPixel(const GeoRasterProjection* projection, LngLat p);

// A budget the smallest subsampling cannot meet gives an empty output
// (output width and height 0) rather than more bytes than the budget.
GeoRaster initGeoRaster(const GeoRasterProjection& projection, i32 width, i32 height, i32 bytesPerSample,
                        i32 rowAlignment, i64 byteBudget, LngLatBox interest);
