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
  // Whatever was read caches and reads back: checked for one input in eight,
  // since the preview's compression costs far more than the parse. One write
  // into a buffer larger than any cache of a 256 KB document.
  if (size % 8) return 0;
  static std::vector<u8> cache(1 << 24);
  ByteWriter w = makeByteWriter(cache.data(), (i64)cache.size());
  writeVectorOverlayCache(o, &w, 0);
  if (w.overflow) abort();
  if (readVectorOverlayCache(cache.data(), (u64)w.position, o).length) abort();
  checkOverlay(o);
  return 0;
}
