// Any bytes as a KMZ file loaded or merged into the drawing, or as the KML of
// a stored entry: the import stays inside its input, leaves a sound drawing,
// and undoing its steps empties the drawing again.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Foundation/ByteWriter.h"
#include "Foundation/Zip.h"
#include "KmzEditor/KmzImport.h"
#include "KmzFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  u32 merge = data[0] & 1;
  bool asKml = data[0] & 2;
  std::vector<u8> file;
  if (asKml) {
    file.resize(size + 256);
    ByteWriter w = makeByteWriter(file.data(), (i64)file.size());
    String name = makeString("doc.kml");
    ZipEntryRecord record;
    writeZipFileEntry(&record, 0, &name, data + 1, size - 1, nullptr, &w);
    i64 directory = w.position;
    writeZipCentralDirectoryEntry(&record, &w);
    writeZipEndOfCentralDirectory(1, directory, &w);
    if (w.overflow) abort();
    file.resize((size_t)w.position);
  } else {
    file.assign(data + 1, data + size);  // an exact copy: reads past its end are caught
  }
  KmzEditor* e = fuzzDrawing();
  String error = {};
  importKmzIntoEditor(file.data(), file.size(), e, &error, merge);
  checkDrawing(e);
  for (i32 steps = 0; getUndoLabel(e); ++steps) {
    if (steps > 300) abort();
    undoEdit(e);
    checkDrawing(e);
  }
  if (countKmzPoints(e) || countKmzLines(e) || countKmzMarkers(e)) abort();
  return 0;
}
