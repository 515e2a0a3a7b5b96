// Any bytes as a ".pdfbin" page cache: the reader refuses it with a message
// or gives a mesh of at most 400 finite points and a page image inside the
// pixel buffer.
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "KmzEditor/PdfPageCache.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::vector<u8> file(data, data + size);
  enum : u64 { PixelBytes = 4 << 20, ScratchBytes = 4 << 20 };
  static u8* pixels = (u8*)malloc(PixelBytes);
  static u8* scratch = (u8*)malloc(ScratchBytes);
  static GeoPdfMap* map = (GeoPdfMap*)calloc(1, sizeof(GeoPdfMap));
  u32 width = 0, height = 0;
  String error = readPdfPageCache(makeString("fuzz.pdf_0.pdfbin"), file.data(), file.size(), map, pixels,
                                  PixelBytes, &width, &height, scratch, ScratchBytes);
  if (error.length) return 0;
  if (map->columns < 2 || map->rows < 2 || map->columns * map->rows > GeoPdfGridCapacity) abort();
  for (u32 k = 0; k < map->columns * map->rows; ++k) {
    if (!isfinite(map->grid[k].x) || !isfinite(map->grid[k].y)) abort();
  }
  if ((u64)(3 * width + 3) / 4 * 4 * height > PixelBytes) abort();
  return 0;
}
