// Any bytes as a KML overlay document: the reader stays inside its input and
// leaves an overlay whose indices all point into its tables, and which
// writes a cache that reads back.
#include <vector>

#include "Foundation/ByteWriter.h"
#include "KmzEditor/VectorOverlayCache.h"
#include "OverlayFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1 << 18)) return 0;
  std::vector<u8> text(data, data + size);  // an exact copy: reads past its end are caught
  VectorOverlay* o = fuzzOverlay();
  parseKml(text.data(), text.size(), o);
  checkOverlay(o);
  // Whatever was read caches and reads back.
  ByteWriter counter = makeCountingWriter();
  writeVectorOverlayCache(o, &counter, 0);
  std::vector<u8> cache((size_t)counter.position);
  ByteWriter w = makeByteWriter(cache.data(), (i64)cache.size());
  writeVectorOverlayCache(o, &w, 0);
  if (w.overflow || w.position != counter.position) abort();
  if (readVectorOverlayCache(cache.data(), cache.size(), o).length) abort();
  checkOverlay(o);
  return 0;
}
