// Any bytes as an overlay cache file: the reader refuses or fills an overlay
// whose indices all point into its tables, and the list's preview search
// stays inside the file.
#include <vector>

#include "KmzEditor/VectorOverlayCache.h"
#include "OverlayFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::vector<u8> file(data, data + size);  // an exact copy: reads past its end are caught
  VectorOverlay* o = fuzzOverlay();
  readVectorOverlayCache(file.data(), file.size(), o);
  checkOverlay(o);
  u64 offset = 0, length = 0;
  if (findVectorOverlayCachePreview(file.data(), file.size(), &offset, &length)) {
    if (offset > file.size() || length > file.size() - offset) abort();
  }
  readVectorOverlayCacheSourceTime(file.data(), file.size());
  return 0;
}
