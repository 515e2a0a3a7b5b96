// Any bytes as a downloaded tile: the start-byte test, the decode and the
// PNG re-encode must stay inside the decode area and never save a body that
// is not a readable PNG or JPEG.
#include <cstdlib>
#include <cstring>

#include "Foundation/PngReader.h"
#include "Maps/TileBody.h"
#include "OsLayer/PageAllocation.h"

static u8* decodeArea = (u8*)malloc(TileDecodeAreaSize);

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1 || size > 800000) return 0;
  u32 saveAs = data[0] & 1;
  data += 1;
  size -= 1;
  u8* body = (u8*)malloc(size ? size : 1);
  memcpy(body, data, size);
  TileBodyCheck check = checkDownloadedTile(body, (i64)size, saveAs, decodeArea);
  if (check.error.length == 0) {
    if (!check.bytes || check.size == 0 || !check.mimeType) abort();
    if (!check.converted && (check.bytes != body || check.size != size)) abort();
    if (check.converted) {
      // What is saved for a png basemap reads back as a PNG.
      ImageDecodeResult again;
      parsePng(&again, check.bytes, check.size, decodeArea, TilePngPixelCapacity, 3, 4,
               decodeArea + TilePngPixelCapacity, TileDecodeAreaSize - TilePngPixelCapacity);
      if (again.error.length) abort();
      freePages(check.converted);
    }
  } else if (check.converted) {
    abort();
  }
  free(body);
  return 0;
}
