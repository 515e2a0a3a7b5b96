// Any bytes as a KMZ overlay archive, or as the document of a one-entry
// archive: the reader stays inside its input, frees what it allocates and
// leaves an overlay whose indices and icon pixels lie inside its tables.
#include <vector>

#include "Foundation/ByteWriter.h"
#include "Foundation/Zip.h"
#include "OverlayFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  std::vector<u8> file;
  if (data[0] & 1) {
    file.resize(size + 256);
    ByteWriter w = makeByteWriter(file.data(), (i64)file.size());
    String name = makeString("doc.kml");
    ZipEntryRecord record;
    writeZipFileEntry(&record, (data[0] & 2) ? 8 : 0, &name, data + 1, size - 1, nullptr, &w);
    i64 directory = w.position;
    writeZipCentralDirectoryEntry(&record, &w);
    writeZipEndOfCentralDirectory(1, directory, &w);
    if (w.overflow) abort();
    file.resize((size_t)w.position);
  } else {
    file.assign(data + 1, data + size);
  }
  VectorOverlay* o = fuzzOverlay();
  clearVectorOverlay(o);
  parseKmz(file.data(), file.size(), o);
  checkOverlay(o);
  return 0;
}
