// Any bytes as a PDF: the object parser returns a message or at most 20
// maps whose grids fit their 400 points and hold only finite positions.
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "KmzEditor/GeoPdf.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::vector<u8> file(data, data + size);  // an exact copy: reads past its end are caught
  static GeoPdfMaps* maps = (GeoPdfMaps*)calloc(1, sizeof(GeoPdfMaps));
  parsePdf(file.data(), file.size(), maps);
  if (maps->count < 0 || maps->count > (i32)GeoPdfMapCapacity) abort();
  if (maps->error.length) return 0;
  for (i32 i = 0; i < maps->count; ++i) {
    const GeoPdfMap& map = maps->maps[i];
    if (map.columns < 2 || map.rows < 2 || map.columns * map.rows > GeoPdfGridCapacity) abort();
    for (u32 k = 0; k < map.columns * map.rows; ++k) {
      if (!isfinite(map.grid[k].x) || !isfinite(map.grid[k].y)) abort();
    }
  }
  return 0;
}
