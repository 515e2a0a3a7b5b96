// Any bytes as a BIL raster in a ZIP archive: the reader stays inside the
// archive, the decompressed entries and its texels, and a success describes
// an image that fits its texels and the budget.
#include <cstdlib>
#include <cstring>

#include "Maps/BilZipReader.h"
#include "OsLayer/OsLayer.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  u8* exact = (u8*)malloc(size ? size : 1);
  memcpy(exact, data, size);
  static const i64 budgets[] = {ElevationTileTexelBudget, 4096, 256};
  i64 budget = budgets[size % 3];
  u8 progress = 0;
  ElevationImage image = parseBilZip(exact, (i64)size, budget, ElevationRowAlignment,
                                     LngLatBox{-119.99, -119.985, 39.985, 39.99}, &progress);
  if (image.error.length > StringCapacity) abort();
  if (image.error.length == 0) {
    i64 imageBytes = (i64)image.rowStride * image.height;
    if (imageBytes > budget || imageBytes != image.texelBytes || progress != 100) abort();
    if ((i64)image.width * 2 > image.rowStride) abort();
  }
  osFreePages(image.texels);
  free(exact);
  return 0;
}
