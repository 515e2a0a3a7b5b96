// The tune text and the CSV reader of the developer screens.
#include "Screens/Test/DeveloperParsers.h"

#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"

i32 parseTuneText(const u8* text, i64 length, ToneSegment segments[TuneSegmentCapacity]) {
  f64 values[4] = {};
  i32 numbers = 0, count = 0;
  i64 cursor = 0;
  while (cursor < length) {
    i64 start = cursor;
    i32 c = decodeNextCodePoint(text, length, &cursor);
    if (c < 0) break;
    if (c == '{') {
      values[0] = values[1] = values[2] = values[3] = 0;
      numbers = 0;
    } else if (c == '}') {
      // The group stays open: a later "}" adds it again with what follows.
      if (numbers >= 1 && numbers <= 4 && count < TuneSegmentCapacity) {
        segments[count++] = ToneSegment{values[0], values[1], values[2], values[3]};
      }
    } else if ((c >= '0' && c <= '9') || c == '-') {
      cursor = start;
      f64 v = parseDouble(text, &cursor, length, 0.0);
      if (cursor <= start) cursor = start + 1;  // always move on
      if (numbers < 4) values[numbers] = v;
      if (numbers < 5) numbers++;
    }
  }
  return count;
}

namespace {

const char* const CsvColumnNames[2] = {"latitude", "longitude"};

struct CsvCells {
  Span latitude, longitude;
};

// One row from the cursor: header cells name the columns, data cells fill
// the two value cells. A malformed sequence ends the row and drops its cell.
void readCsvRow(const u8* data, i64 size, i64* cursor, bool header, i32 columns[2], CsvCells* cells) {
  i32 column = 0;
  i64 cellStart = *cursor;
  for (;;) {
    i64 at = *cursor;
    i32 c = decodeNextCodePoint(data, size, cursor);
    if (c == CodePointMalformed || c == CodePointCutOff) {
      if (*cursor <= at) *cursor = at + 1;  // always move on
      if (*cursor > size) *cursor = size;
      return;
    }
    bool end = c == CodePointEnd || c == 0 || c == '\n';
    if (!end && c != ',') continue;
    Span cell = {(u8*)data + cellStart, at - cellStart};
    if (header) {
      for (i32 k = 0; k < 2; k++) {
        if (columns[k] == -1 && matchesSubsequenceIgnoringCase(CsvColumnNames[k], &cell)) {
          columns[k] = column;
          break;
        }
      }
    } else if (column == columns[0]) {
      cells->latitude = cell;
    } else if (column == columns[1]) {
      cells->longitude = cell;
    }
    if (end) return;
    column++;
    cellStart = *cursor;
  }
}

f64 readCell(const Span& cell) {
  i64 cursor = 0;
  return parseDouble(cell.data, &cursor, cell.length, 0.0);
}

}  // namespace

i64 readCsvPoints(const u8* data, i64 size, ShapefilePoints* out) {
  out->count = 0;
  i32 columns[2] = {-1, -1};
  i64 cursor = 0, dropped = 0;
  bool first = true;
  while (cursor < size) {
    CsvCells cells = {};
    if (first) readCsvRow(data, size, &cursor, true, columns, &cells);
    first = false;
    if (out->count == ShapefilePointCapacity) {
      // The list is full: the rest is only counted, row by row.
      i32 none[2] = {-2, -2};
      readCsvRow(data, size, &cursor, false, none, &cells);
      dropped++;
      continue;
    }
    readCsvRow(data, size, &cursor, false, columns, &cells);
    out->points[out->count++] = LngLat{readCell(cells.longitude), readCell(cells.latitude)};
  }
  return dropped;
}
