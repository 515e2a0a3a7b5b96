// Any bytes as a GeoTIFF or BigTIFF elevation file, read whole: the reader
// stays inside the file and its texel block, and a success describes an
// image that fits the block and the budget.
#include <cstdlib>
#include <cstring>

#include "Maps/GeoTiffReader.h"
#include "OsLayer/OsLayer.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  u8* exact = (u8*)malloc(size ? size : 1);
  memcpy(exact, data, size);
  // The budgets of a tile and two small ones, so that cropping and thinning
  // are reached too.
  static const i64 budgets[] = {ElevationTileTexelBudget, 65536, 2048};
  i64 budget = budgets[size % 3];
  u8 progress = 0;
  ElevationImage image = parseGeoTiff(exact, (i64)size, budget, ElevationRowAlignment,
                                      LngLatBox{-119.99, -119.985, 39.985, 39.99}, &progress);
  if (image.error.length > StringCapacity) abort();
  if (image.error.length == 0) {
    i64 imageBytes = (i64)image.rowStride * image.height;
    if (imageBytes > budget || imageBytes > image.texelBytes || progress != 100) abort();
    if ((i64)image.width * elevationTexelSize(image.colorFormat) > image.rowStride) abort();
  }
  osFreePages(image.texels);
  free(exact);
  return 0;
}
