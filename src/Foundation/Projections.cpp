/*
 * Converts between raster pixels and longitude/latitude for equirectangular and ellipsoidal Albers
 * grids, and chooses which part of a raster to read, and how coarsely, within a byte budget. The
 * Albers constants are computed once and used in both directions; the affine mapping stored with
 * them leads from projected coordinates to pixels, so the way back to the globe applies its
 * inverse first. The planner uses both directions to crop, then thins by a step, and finally
 * rewrites the projection to fit the output grid. Positions that do not map come out as NaN, which
 * the planner tests for.
 */
#include "Foundation/Projections.h"

#include <cmath>

#include "Foundation/MathConstants.h"

static f64 wrapLongitude(f64 longitude) {
  // Non-finite values pass through unchanged, so a caller can still detect them.
  if (!std::isfinite(longitude)) return longitude;
  return wrapAngleNear(longitude, 0);
}

// The equal-area latitude function of the ellipsoid: 0 at the equator, odd in phi, and equal to qp
// at the north pole. It divides by e, so the two axes must differ.
static f64 albersQ(f64 e, f64 phi) {
  f64 s = std::sin(phi);
  f64 e2 = e * e;
  return (1 - e2) * (s / (1 - e2 * s * s) - std::log((1 - e * s) / (1 + e * s)) / (2 * e));
}

// Radius of the parallel at phi as a fraction of the semi-major axis.
static f64 albersM(f64 e, f64 phi) {
  f64 s = std::sin(phi);
  return std::cos(phi) / std::sqrt(1 - e * e * s * s);
}

// Both parallels are in degrees. They must differ, or q2 - q1 is zero, and must not mirror each
// other about the equator, or the cone constant is zero and rho0 divides by it. Parallels lying
// mainly in the south give a negative cone constant.
GeoRasterProjection initAlbersEqualAreaProjection(f64 a, f64 b, LngLat origin, f64 firstStandardParallel,
                                                  f64 secondStandardParallel,
                                                  const AffineTransformation& pixelMapping) {
  GeoRasterProjection p = {};
  p.kind = GeoRasterAlbers;
  p.affine = pixelMapping;
  AlbersFields& f = p.albers;
  f.semiMajorAxis = a;
  f64 e = std::sqrt(1 - (b * b) / (a * a));
  f.eccentricity = e;
  f.centralLongitude = wrapLongitude(origin.longitude);
  f64 phi0 = origin.latitude * DegreesToRadians;
  f64 phi1 = firstStandardParallel * DegreesToRadians;
  f64 phi2 = secondStandardParallel * DegreesToRadians;
  f.qp = 1 - ((1 - e * e) / (2 * e)) * std::log((1 - e) / (1 + e));
  f64 m1 = albersM(e, phi1), m2 = albersM(e, phi2);
  f64 q0 = albersQ(e, phi0), q1 = albersQ(e, phi1), q2 = albersQ(e, phi2);
  f.coneConstant = (m1 * m1 - m2 * m2) / (q2 - q1);
  f.c = m1 * m1 + f.coneConstant * q1;
  // Distance from the cone's apex to the origin's parallel; subtracting from it makes y zero at
  // the origin.
  f.rho0 = a * std::sqrt(f.c - f.coneConstant * q0) / f.coneConstant;
  return p;
}

LngLat albersToLngLat(const GeoRasterProjection& projection, Double2 pixel) {
  const AlbersFields& f = projection.albers;
  // The affine mapping runs from projected coordinates to pixels, hence the inverse here.
  Double2 xy = applyInverseAffineTransformation(pixel, projection.affine);
  f64 x = xy.x;
  f64 dy = f.rho0 - xy.y;
  f64 rho = std::sqrt(x * x + dy * dy);
  f64 n = f.coneConstant;
  if (n < 0) {
    x = -x;
    dy = -dy;
    rho = -rho;
  }
  // The angle is taken from the negated components, divided by the distance
  // as a positive length: dividing by the negated rho as well would undo the
  // negation and put every longitude of a southern cone (n < 0) on the wrong
  // side of the central meridian.
  f64 theta = std::atan2(x / std::fabs(rho), dy / std::fabs(rho));
  f64 rn = rho * n / f.semiMajorAxis;
  f64 q = (f.c - rn * rn) / n;
  // Beyond the poles the ratio exceeds 1 and asin gives NaN.
  f64 beta = std::asin(q / f.qp);
  f64 e2 = f.eccentricity * f.eccentricity;
  f64 e4 = e2 * e2, e6 = e4 * e2;
  // A series in e turns the equal-area latitude into the geodetic one without iterating. For an e2
  // of about 0.0067 the correction peaks near 0.0022 radians, or 0.13 degrees.
  f64 latitude = beta + (e2 / 3 + 31 * e4 / 180 + 517 * e6 / 5040) * std::sin(2 * beta) +
                 (23 * e4 / 360 + 251 * e6 / 3780) * std::sin(4 * beta) + (761 * e6 / 45360) * std::sin(6 * beta);
  LngLat r;
  r.latitude = latitude * RadiansToDegrees;
  r.longitude = wrapLongitude(f.centralLongitude + (theta / n) * RadiansToDegrees);
  return r;
}

LngLat rasterPixelToLngLat(const GeoRasterProjection& projection, Double2 pixel) {
  switch (projection.kind) {
    case GeoRasterEquirectangular: {
      const EquirectangularFields& f = projection.equirectangular;
      LngLat r;
      // The width counts steps from west to east: with west 10, east 20 and width 100, pixel 25
      // lies at 12.5.
      r.longitude = wrapLongitude(f.west + (f.east - f.west) * pixel.x / f.width);
      r.latitude = f.north - (f.north - f.south) * pixel.y / f.height;
      return r;
    }
    case GeoRasterAlbers:
      return albersToLngLat(projection, pixel);
    default:
      return LngLat{0, 0};
  }
}

Double2 latLonToElevationPixel(const GeoRasterProjection* projection, LngLat p) {
  switch (projection->kind) {
    case GeoRasterEquirectangular: {
      const EquirectangularFields& f = projection->equirectangular;
      // Brought near the raster's middle, so a raster across the 180 degree meridian works: with
      // west 170 and east 190, -175 becomes 185, three quarters of the way over.
      f64 longitude = wrapAngleNear(p.longitude, (f.west + f.east) / 2);
      return Double2{(longitude - f.west) * f.width / (f.east - f.west),
                     (f.north - p.latitude) * f.height / (f.north - f.south)};
    }
    case GeoRasterAlbers: {
      const AlbersFields& f = projection->albers;
      f64 e = f.eccentricity;
      f64 q = albersQ(e, p.latitude * DegreesToRadians);
      // A latitude outside the cone's reach makes the root NaN. With a negative cone constant both
      // rho and theta change sign, so x still grows eastward without the case split of the
      // inverse.
      f64 rho = f.semiMajorAxis * std::sqrt(f.c - f.coneConstant * q) / f.coneConstant;
      // The difference is wrapped, not the longitude, so that the shorter way round from the
      // central meridian is taken.
      f64 theta = f.coneConstant * wrapLongitude(p.longitude - f.centralLongitude) * DegreesToRadians;
      Double2 xy = {rho * std::sin(theta), f.rho0 - rho * std::cos(theta)};
      return applyAffineTransformation(xy, projection->affine);
    }
    default:
      return Double2{0, 0};
  }
}

static i64 rowStride(i64 width, i64 bytesPerSample, i64 alignment) {
  if (width <= 0 || bytesPerSample <= 0) return 0;
  // Rounds up to the alignment: 5 samples of 2 bytes at alignment 4 take 12 bytes.
  return alignment * ((width * bytesPerSample + alignment - 1) / alignment);
}

// stride * rows <= budget, without forming a product that could overflow.
static bool fitsBudget(i64 stride, i64 rows, i64 budget) {
  if (budget < 0) return false;
  if (stride == 0 || rows == 0) return true;
  // Rounding down loses nothing for whole numbers: a budget of 100 over 3 rows allows a stride of
  // 33 (99 bytes) but not 34 (102).
  return stride <= budget / rows;
}

static i64 ceilDiv(i64 a, i64 b) { return (a + b - 1) / b; }

// Widens [first, end) to step * ceil(span / step) (+ 1 when subsampling),
// keeping it inside [0, edge).
static void widenAxis(i32* first, i32* end, i64 step, i64 edge) {
  i64 span = step * ceilDiv(*end - *first, step);
  // The extra one puts a sample on the last position too. Widening [10, 20) by step 4 gives [10,
  // 23), sampled at 10, 14, 18 and 22.
  if (step > 1) span += 1;
  i64 start = *first;
  i64 stop = start + span;
  if (stop > edge) {
    stop = edge;
    start = edge - span;
    // Giving up one step brings the start back to 0 or more, as the span exceeds the edge by at
    // most one step, and a sample still falls on the last position.
    if (start < 0) start += step;
  }
  *first = (i32)start;
  *end = (i32)stop;
}

// Tries the least loss first: the whole raster if it fits the budget, then a crop to the area of
// interest, then a step over what remains. The interest therefore has no effect on a raster that
// already fits.
GeoRaster initGeoRaster(const GeoRasterProjection& projection, i32 width, i32 height, i32 bytesPerSample,
                        i32 rowAlignment, i64 byteBudget, LngLatBox interest) {
  GeoRaster r = {};
  r.firstRow = 0;
  r.endRow = height > 0 ? height : 0;
  r.firstColumn = 0;
  r.endColumn = width > 0 ? width : 0;
  r.step = 1;
  r.projection = projection;
  i64 alignment = rowAlignment > 0 ? rowAlignment : 1;
  i64 bps = bytesPerSample;
  if (width <= 0 || height <= 0) return r;  // nothing to read: a 0 x 0 output

  if (!fitsBudget(rowStride(width, bps, alignment), height, byteBudget)) {
    if (interest.west < interest.east && interest.south < interest.north) {
      LngLatBox own = emptyLngLatBox();
      growLngLatBox(rasterPixelToLngLat(projection, Double2{0, 0}), &own);
      growLngLatBox(rasterPixelToLngLat(projection, Double2{0, (f64)height - 1}), &own);
      growLngLatBox(rasterPixelToLngLat(projection, Double2{(f64)width - 1, (f64)height - 1}), &own);
      growLngLatBox(rasterPixelToLngLat(projection, Double2{(f64)width - 1, 0}), &own);
      // Cropping is tried only if the raster reaches past the interest on some side.
      if (own.west < interest.west || own.east > interest.east || own.south < interest.south ||
          own.north > interest.north) {
        LngLat corners[4] = {{interest.east, interest.north},
                             {interest.west, interest.north},
                             {interest.east, interest.south},
                             {interest.west, interest.south}};
        f64 minColumn = 1e300, maxColumn = -1e300, minRow = 1e300, maxRow = -1e300;
        bool finite = true;
        for (LngLat c : corners) {
          Double2 px = latLonToElevationPixel(&projection, c);
          if (!std::isfinite(px.x) || !std::isfinite(px.y)) finite = false;
          minColumn = std::fmin(minColumn, px.x);
          maxColumn = std::fmax(maxColumn, px.x);
          minRow = std::fmin(minRow, px.y);
          maxRow = std::fmax(maxRow, px.y);
        }
        // Clamped in f64 first, so positions far off the raster never reach an
        // integer conversion; a box that does not map keeps the whole raster.
        if (finite) {
          f64 firstColumn = std::fmax(std::floor(minColumn), 0);
          // The end is exclusive, hence the added one: a largest column of 7.2 rounds up to 8 and
          // gives an end of 9.
          f64 endColumn = std::fmin(std::ceil(maxColumn) + 1, (f64)width);
          f64 firstRow = std::fmax(std::floor(minRow), 0);
          f64 endRow = std::fmin(std::ceil(maxRow) + 1, (f64)height);
          // Without overlap the crop is dropped and the whole raster goes on to the step search.
          if (endColumn > firstColumn && endRow > firstRow) {
            r.firstColumn = (i32)firstColumn;
            r.endColumn = (i32)endColumn;
            r.firstRow = (i32)firstRow;
            r.endRow = (i32)endRow;
          }
        }
      }
    }

    i64 cw = r.endColumn - r.firstColumn;
    i64 ch = r.endRow - r.firstRow;
    if (!fitsBudget(rowStride(cw, bps, alignment), ch, byteBudget)) {
      // The kept size never grows with the step, so the smallest step that
      // fits is found by bisection rather than one step at a time.
      i64 largest = cw > ch ? cw : ch;
      // Step 1 has just failed, so the search starts at 2 and needs an upper end no lower.
      if (largest < 2) largest = 2;
      auto fitsAt = [&](i64 step) {
        // The added one matches the extra sample widenAxis may take, so the final size cannot
        // exceed what was tested here.
        return fitsBudget(rowStride(ceilDiv(cw, step) + 1, bps, alignment), ceilDiv(ch, step) + 1, byteBudget);
      };
      if (!fitsAt(largest)) {
        // Even one sample per axis does not fit.
        r.step = (i32)largest;
        // The empty output size is how a caller recognises this result; the projection stays that
        // of the full raster.
        r.outputWidth = 0;
        r.outputHeight = 0;
        r.outputRowStride = 0;
        return r;
      }
      i64 low = 2, high = largest;  // fitsAt(high) holds
      while (low < high) {
        i64 middle = low + (high - low) / 2;
        // Steps below low are known not to fit, so the loop ends on the smallest one that does.
        if (fitsAt(middle)) high = middle;
        else low = middle + 1;
      }
      i64 step = low;
      r.step = (i32)step;
      // Bounded by the full raster and not by the crop, so the widened range may reach a little
      // outside the crop.
      widenAxis(&r.firstColumn, &r.endColumn, step, width);
      widenAxis(&r.firstRow, &r.endRow, step, height);
    }
  }

  // Counts the samples from the first position to the last: [10, 23) at step 4 gives 12 / 4 + 1 =
  // 4.
  r.outputWidth = (r.endColumn - r.firstColumn - 1) / r.step + 1;
  r.outputHeight = (r.endRow - r.firstRow - 1) / r.step + 1;
  i64 stride = rowStride(r.outputWidth, bps, alignment);
  r.outputRowStride = stride > INT32_MAX ? INT32_MAX : (i32)stride;

  // The span is a multiple of the step plus one, so this is exactly where the last output sample
  // lies.
  f64 lastColumn = r.endColumn - 1, lastRow = r.endRow - 1;
  switch (projection.kind) {
    case GeoRasterEquirectangular: {
      EquirectangularFields& f = r.projection.equirectangular;
      LngLat topLeft = rasterPixelToLngLat(projection, Double2{(f64)r.firstColumn, (f64)r.firstRow});
      LngLat bottomRight = rasterPixelToLngLat(projection, Double2{lastColumn, lastRow});
      f.west = topLeft.longitude;
      f.north = topLeft.latitude;
      f.east = wrapAngleNear(bottomRight.longitude, f.west);
      f.south = bottomRight.latitude;
      // Steps between samples, one fewer than the samples: 4 columns give 3, so output pixel 3
      // falls on the east edge.
      f.width = r.outputWidth - 1;
      f.height = r.outputHeight - 1;
      break;
    }
    case GeoRasterAlbers: {
      const AffineTransformation& old = projection.affine;
      Double2 p1 = applyInverseAffineTransformation(Double2{(f64)r.firstColumn, (f64)r.firstRow}, old);
      Double2 p2 = applyInverseAffineTransformation(Double2{(f64)r.firstColumn, lastRow}, old);
      Double2 p3 = applyInverseAffineTransformation(Double2{lastColumn, lastRow}, old);
      // Three corners fix the new affine mapping: their projected positions, found through the old
      // one, are tied to the matching corners of the output grid. The cone constants stay valid
      // because the projection itself has not changed.
      r.projection.affine = createAffineTransformation(p1, p2, p3, Double2{0, 0}, Double2{0, (f64)r.outputHeight - 1},
                                                       Double2{(f64)r.outputWidth - 1, (f64)r.outputHeight - 1});
      break;
    }
    default:
      break;
  }
  return r;
}
