// The tune text and the CSV reader of the developer screens over any bytes:
// the first byte picks the reader. Neither reads past its input; the tune
// has at most 50 segments and the point list at most its capacity, and
// every row of the CSV is either a point or counted as left out, and
// each row moves the reader on.
#include <cstdlib>
#include <vector>

#include "Screens/Test/DeveloperParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1) return 0;
  // Copied to a buffer of the exact size, so a read beyond it is reported.
  std::vector<u8> text(data + 1, data + size);
  i64 length = (i64)text.size();
  if (data[0] & 1) {
    ToneSegment segments[TuneSegmentCapacity];
    i32 count = parseTuneText(text.data(), length, segments);
    if (count < 0 || count > TuneSegmentCapacity) abort();
    return 0;
  }
  static ShapefilePoints points;
  i64 dropped = readCsvPoints(text.data(), length, &points);
  if (points.count < 0 || points.count > ShapefilePointCapacity || dropped < 0) abort();
  // A line feed, a NUL or a malformed byte ends a row, and every row but the
  // first pass's data row takes at least one byte: rows never outnumber the
  // bytes by more than that one.
  if (points.count + dropped > length + 1) abort();
  return 0;
}
