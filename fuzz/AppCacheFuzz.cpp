// Any bytes as the App Cache file: the record reader stays inside the file
// and inside every member it fills (also while it looks for the next record
// past damage), element counts never exceed what their arrays hold, and what
// it leaves is written back, measured and written alike, as a file that reads
// back whole with no damage.
#include <stdlib.h>
#include <string.h>

#include "App/AppCache.h"

// Most of the record is never touched, so its pages are never made.
static Application* application = (Application*)calloc(1, sizeof(Application));
static Application* readBack = (Application*)calloc(1, sizeof(Application));
static u8 rewritten[1 << 20];

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  u8* file = (u8*)malloc(size ? size : 1);
  memcpy(file, data, size);
  for (const AppCacheEntry& e : appCacheEntries) memset((u8*)application + e.member, 0, (size_t)e.maximumBytes);
  application->aurexDrops.realCount = 0;
  application->kobaDrops.realCount = 0;
  u8 rows[AppCacheEntryCount] = {};
  readAppCacheRecords(application, file, (i64)size, rows);
  free(file);
  if (application->aurexDrops.realCount > AurexDropCapacity) abort();
  if (application->kobaDrops.realCount > KobaDropCapacity) abort();

  ByteWriter counter = makeCountingWriter();
  writeAppCacheFile(application, &counter);
  ByteWriter w = makeByteWriter(rewritten, sizeof rewritten);
  writeAppCacheFile(application, &w);
  if (w.overflow || w.position != counter.position) abort();

  u8 rowsBack[AppCacheEntryCount] = {};
  AppCacheReading again = readAppCacheRecords(readBack, rewritten, w.position, rowsBack);
  if (again.damaged != 0 || again.unknown != 0) abort();
  for (u8 row : rowsBack) {
    if (!row) abort();
  }
  return 0;
}
