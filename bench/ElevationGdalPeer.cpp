/*
 * Wraps GDAL's C API in plain functions, so a caller can time raster reads and bilinear lookups
 * without including GDAL headers. In-memory files are registered under a name, read by that name
 * and then removed. Lookups over four maps share one handle, which is opened first, passed to each
 * sum and closed last. The one-shot load opens its own dataset, reads the whole band and samples
 * that copy.
 */
#include "ElevationGdalPeer.h"

#include <sys/mman.h>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

void gdalPutMemoryFile(const char* name, const uint8_t* data, size_t size) {
  GDALAllRegister();
  // FALSE leaves the bytes owned by the caller, so they must outlive the name. Closing the handle
  // does not remove the file.
  VSIFCloseL(VSIFileFromMemBuffer(name, (GByte*)data, (vsi_l_offset)size, FALSE));
}

void gdalRemoveMemoryFile(const char* name) { VSIUnlink(name); }

bool gdalReadWholeBand(const char* name, bool f32, uint8_t* out, int width, int height) {
  GDALDatasetH ds = GDALOpen(name, GA_ReadOnly);
  if (!ds) return false;
  // Equal window and buffer sizes avoid resampling, and zero spacings pack the rows, so out needs
  // width * height * 4 bytes for f32, otherwise * 2.
  CPLErr e = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, width, height, out, width, height,
                          f32 ? GDT_Float32 : GDT_Int16, 0, 0);
  GDALClose(ds);
  return e == CE_None;
}

struct GdalMap {
  GDALDatasetH ds;
  GDALRasterBandH band;
  double gt[6];
  int width, height;
  float noData;
  // Null when the map is looked up directly by longitude and latitude.
  OGRCoordinateTransformationH toMap;
};

struct GdalLookup {
  GdalMap maps[4];
};

GdalLookup* gdalOpenLookup(const char* const paths[4]) {
  GDALAllRegister();
  GDALSetCacheMax64((GIntBig)1 << 30);
  GdalLookup* lookup = new GdalLookup();
  for (int s = 0; s < 4; ++s) {
    GdalMap& g = lookup->maps[s];
    g.ds = GDALOpen(paths[s], GA_ReadOnly);
    if (!g.ds) return nullptr;
    g.band = GDALGetRasterBand(g.ds, 1);
    GDALGetGeoTransform(g.ds, g.gt);
    g.width = GDALGetRasterXSize(g.ds);
    g.height = GDALGetRasterYSize(g.ds);
    g.noData = (float)GDALGetRasterNoDataValue(g.band, nullptr);
    g.toMap = nullptr;
    // Only index 2 gets a transformation, so the projected map must be third in paths.
    if (s == 2) {
      OGRSpatialReferenceH geographic = OSRNewSpatialReference(nullptr);
      OSRImportFromEPSG(geographic, 4269);
      // EPSG:4269 puts latitude first; this keeps x as longitude, matching the lonLat pairs.
      OSRSetAxisMappingStrategy(geographic, OAMS_TRADITIONAL_GIS_ORDER);
      OGRSpatialReferenceH projected = OSRNewSpatialReference(GDALGetProjectionRef(g.ds));
      OSRSetAxisMappingStrategy(projected, OAMS_TRADITIONAL_GIS_ORDER);
      g.toMap = OCTNewCoordinateTransformation(geographic, projected);
    }
  }
  return lookup;
}

// The first map with four valid texels answers a point; a point without an answer adds 0.
float gdalLookupSum(GdalLookup* lookup, const double* lonLat, size_t count) {
  float sum = 0, block[4];
  for (size_t i = 0; i < count; ++i) {
    float answer = 0;
    for (GdalMap& g : lookup->maps) {
      // Copied afresh for each map because OCTTransform overwrites x and y.
      double x = lonLat[2 * i], y = lonLat[2 * i + 1];
      if (g.toMap && !OCTTransform(g.toMap, 1, &x, &y, nullptr)) continue;
      // The geotransform starts at a pixel's corner but samples sit at centres: with origin 100000
      // and step 30, x = 100045 gives 1.5 - 0.5 = column 1.
      double column = (x - g.gt[0]) / g.gt[1] - 0.5, row = (y - g.gt[3]) / g.gt[5] - 0.5;
      // The negated test also rejects NaN.
      if (!(column >= 0 && column <= g.width - 1 && row >= 0 && row <= g.height - 1)) continue;
      int c = (int)column, r = (int)row;
      // Keeps the 2 x 2 window inside the raster: at width 3601, column 3600 reads from c0 = 3599,
      // and c and c1 both pick the block's second column.
      int c0 = c < g.width - 1 ? c : g.width - 2, r0 = r < g.height - 1 ? r : g.height - 2;
      if (GDALRasterIO(g.band, GF_Read, c0, r0, 2, 2, block, 2, 2, GDT_Float32, 0, 0) != CE_None) continue;
      int c1 = c + 1 < g.width ? c + 1 : c, r1 = r + 1 < g.height ? r + 1 : r;
      float t00 = block[(r - r0) * 2 + c - c0], t10 = block[(r - r0) * 2 + c1 - c0];
      float t01 = block[(r1 - r0) * 2 + c - c0], t11 = block[(r1 - r0) * 2 + c1 - c0];
      if (t00 == g.noData || t10 == g.noData || t01 == g.noData || t11 == g.noData) continue;
      float fx = (float)(column - c), fy = (float)(row - r);
      answer = ((1 - fy) * t00) * (1 - fx) + ((1 - fy) * t10) * fx + (fy * t01) * (1 - fx) + (fy * t11) * fx;
      break;
    }
    sum += answer;
  }
  return sum;
}

void gdalCloseLookup(GdalLookup* lookup) {
  for (GdalMap& g : lookup->maps) {
    if (g.toMap) OCTDestroyCoordinateTransformation(g.toMap);
    GDALClose(g.ds);
  }
  delete lookup;
}

bool gdalLoadAndLookUp(const char* path, const double* lonLat, size_t count, float* sum) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(path, GA_ReadOnly);
  if (!ds) return false;
  int width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds);
  double gt[6];
  GDALGetGeoTransform(ds, gt);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  float noData = (float)GDALGetRasterNoDataValue(band, nullptr);
  size_t bytes = (size_t)width * height * 4;
  // Fresh pages on every call, so the cost of mapping them is part of the load.
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return false;
  float* t = (float*)pages;
  bool ok = GDALRasterIO(band, GF_Read, 0, 0, width, height, t, width, height, GDT_Float32, 0, 0) == CE_None;
  GDALClose(ds);
  float total = 0;
  for (size_t i = 0; ok && i < count; ++i) {
    double column = (lonLat[2 * i] - gt[0]) / gt[1] - 0.5, row = (lonLat[2 * i + 1] - gt[3]) / gt[5] - 0.5;
    if (!(column >= 0 && column <= width - 1 && row >= 0 && row <= height - 1)) continue;
    long c = (long)column, r = (long)row;
    // On the last column or row the neighbour is the texel itself, and its weight is 0.
    long c1 = c + 1 < width ? c + 1 : c, r1 = r + 1 < height ? r + 1 : r;
    float t00 = t[r * width + c], t10 = t[r * width + c1], t01 = t[r1 * width + c], t11 = t[r1 * width + c1];
    if (t00 == noData || t10 == noData || t01 == noData || t11 == noData) continue;
    float fx = (float)(column - c), fy = (float)(row - r);
    total += ((1 - fy) * t00) * (1 - fx) + ((1 - fy) * t10) * fx + (fy * t01) * (1 - fx) + (fy * t11) * fx;
  }
  munmap(pages, bytes);
  *sum = total;
  return ok;
}
