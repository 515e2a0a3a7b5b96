#pragma once
// libgdal's side of the elevation benchmark, in a translation unit of its
// own: GDAL's headers bring std::lerp into the global namespace, where the
// Foundation has a lerp of its own.
#include <cstddef>
#include <cstdint>

// A file GDAL opens from memory under /vsimem/.
void gdalPutMemoryFile(const char* name, const uint8_t* data, size_t size);
void gdalRemoveMemoryFile(const char* name);
// Opens the file, reads band 1 whole as i16 or f32, closes it.
bool gdalReadWholeBand(const char* name, bool f32, uint8_t* out, int width, int height);

// Four maps looked up in order, as the elevation store does, each point
// through the map's inverse geotransform (the third map, Albers, first
// through an OGR transformation from NAD83 longitude and latitude), a 2 x 2
// GDALRasterIO read, the no-data test and the same f32 bilinear.
struct GdalLookup;
GdalLookup* gdalOpenLookup(const char* const paths[4]);
// lonLat holds count (longitude, latitude) pairs; the sum of the answers
// (0 where no map has data).
float gdalLookupSum(GdalLookup* lookup, const double* lonLat, size_t count);
void gdalCloseLookup(GdalLookup* lookup);

// GDAL as a script would use it (python3-gdal's ReadAsArray): the file opened
// from disk, band 1 read whole as f32 into fresh pages, then each point
// through the inverse geotransform and the same f32 bilinear over the array.
// The sum of the answers (0 outside the map or beside no-data); false when
// GDAL failed.
bool gdalLoadAndLookUp(const char* path, const double* lonLat, size_t count, float* sum);
