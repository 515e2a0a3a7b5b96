/*
 * Reads the .kml documents of a KMZ archive and makes each one an edit of the drawing. A document
 * is read twice by the same reader: the first pass counts its items, the second writes them into a
 * batch whose regions were sized by those counts, so both passes must accept the same input. Equal
 * points and repeated lines are found through hash tables and merged. The first error ends the
 * import, and documents imported before it stay in the drawing.
 */
#include "KmzEditor/KmzImport.h"

#include <cmath>
#include <cstring>

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Inflate.h"
#include "Foundation/TextParsing.h"
#include "Foundation/XmlTokenizer.h"
#include "Foundation/Zip.h"
#include "KmzEditor/KmlReader.h"
#include "KmzEditor/KmzBatch.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"

namespace {

enum Geometry { GeometryNone, GeometryLineString, GeometryPoint, GeometryIcon };
enum Overflow { OverflowNone, OverflowPoints, OverflowLines, OverflowMarkers };
// The first value after the colours, so one number holds either a colour or a marker kind: icon 2
// is stored as 9.
enum : u32 { MarkerStyleBase = 7 };

// Where the building pass writes: the batch's three item regions, each sized
// by the counting pass, and the hash tables that find equal points and lines.
struct KmlBuild {
  KmzEditor* editor;
  u8* points;
  u8* lines;
  u8* markers;
  u32 pointCapacity, lineCapacity, markerCapacity;
  u32 pointCount, lineCount, markerCount;
  u32* pointHash;  // batch index + 1, 0 = empty
  u32 pointMask;
  u32* lineHash;  // (lower index << 16 | higher index), 0 = empty
  u32 lineMask;
  u32 overflow;
};

// What the reader remembers between tokens. Style and colour last until another styleUrl replaces
// them, so a placemark without one takes those of the placemark before it; at the start that is
// colour 0.
struct KmlReader {
  Geometry geometry;
  u32 pointStyle;  // 0..6 a colour: Point coordinates make points; 7..14 markers of icon style - 7
  u8 lineColor;
  // Set by the #black style and cleared at the end of the line geometry, so it covers one outline.
  u32 skipLines;
  i64 previousIndex;  // batch index of the line string's previous tuple, -1 at its start
  // Upper bounds, since the counting pass does not look for equal points or repeated lines.
  u64 points, lines, markers;  // the counting pass's tallies
  KmlBuild* build;             // null in the counting pass
};

bool spanEquals(XmlSpan s, const char* text) {
  size_t n = strlen(text);
  return (size_t)s.length == n && memcmp(s.data, text, n) == 0;
}

// Every bit of both coordinates reaches the low bits the table uses.
u64 hashPoint(u64 x, u64 y) {
  u64 h = x ^ (y * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull);
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

u64 bitsOf(f64 value) {
  // The comparison of coordinates treats both zeros as equal, so their hashes have to be equal as
  // well.
  value += 0.0;  // -0 and +0 are the same coordinate
  u64 bits;
  memcpy(&bits, &value, 8);
  return bits;
}

MapPoint batchPointPosition(const KmlBuild* b, u32 index) {
  MapPoint p;
  // The position stands at the start of the record and is copied by bytes, as a packed record need
  // not be aligned for it.
  memcpy(&p, b->points + (u64)index * KmzBatchPointSize, sizeof p);
  return p;
}

// Does not check the capacity; both callers do that first. Ids continue from the editor's last
// one.
u32 addPoint(KmlBuild* b, MapPoint p, u8 color) {
  u32 index = b->pointCount++;
  writeKmzBatchPoint(b->points + (u64)index * KmzBatchPointSize, p, ++b->editor->lastPointId, color);
  return index;
}

// The hash slot of a point equal to p, or of the empty slot where it goes.
u32* pointHashSlot(KmlBuild* b, MapPoint p) {
  u64 x = bitsOf(p.x), y = bitsOf(p.y);
  // Goes on to the next slot until it finds an equal point or a gap. The table has at least twice
  // as many slots as points, so there is a gap to end at.
  for (u64 h = hashPoint(x, y);; ++h) {
    u32* slot = &b->pointHash[h & b->pointMask];
    if (*slot == 0) return slot;
    MapPoint q = batchPointPosition(b, *slot - 1);
    if (q.x == p.x && q.y == p.y) return slot;
  }
}

// A drawing point of a Point placemark: always new, found by later lines.
void addLonePoint(KmlBuild* b, MapPoint p, u8 color) {
  if (b->pointCount >= b->pointCapacity) {
    b->overflow = OverflowPoints;
    return;
  }
  u32* slot = pointHashSlot(b, p);
  u32 index = addPoint(b, p, color);
  // If an equal point was there first, its entry stays, and later lines join that one.
  if (*slot == 0) *slot = index + 1;
}

// A line string's point: an equal point already in the batch, else a new one.
i64 findOrAddPoint(KmlBuild* b, MapPoint p, u8 color) {
  u32* slot = pointHashSlot(b, p);
  // Tested before the capacity, so a full batch still accepts lines between known points. The
  // point keeps the colour it was first given.
  if (*slot) return *slot - 1;
  if (b->pointCount >= b->pointCapacity) {
    b->overflow = OverflowPoints;
    return -1;
  }
  u32 index = addPoint(b, p, color);
  *slot = index + 1;
  return index;
}

// Lines join two different points; one between the same two points in either
// direction is made once.
void addLine(KmlBuild* b, u32 from, u32 to, u8 color) {
  if (from == to) return;
  // The lower index goes in front, so 5 to 3 and 3 to 5 both give 3 << 16 | 5 = 196613. The two
  // indices differ, so the lower half is at least 1 and a key cannot be the 0 that marks an empty
  // slot.
  u32 key = from < to ? from << 16 | to : to << 16 | from;
  for (u64 h = (u64)key * 0x9E3779B97F4A7C15ull >> 20;; ++h) {
    u32* slot = &b->lineHash[h & b->lineMask];
    // A repeated line is dropped before the capacity test and keeps the colour of its first
    // appearance.
    if (*slot == key) return;
    if (*slot) continue;
    if (b->lineCount >= b->lineCapacity) {
      b->overflow = OverflowLines;
      return;
    }
    *slot = key;
    writeKmzBatchLine(b->lines + (u64)b->lineCount++ * KmzBatchLineSize, ++b->editor->lastLineId, (u16)from,
                      (u16)to, color);
    return;
  }
}

void addMarker(KmlBuild* b, MapPoint p, u32 icon) {
  if (b->markerCount >= b->markerCapacity) {
    b->overflow = OverflowMarkers;
    return;
  }
  // Numbers run from 1 through the whole document, across all kinds of marker.
  KmzMarker marker = {p, b->markerCount + 1, icon};
  writeKmzBatchMarker(b->markers + (u64)b->markerCount++ * KmzBatchMarkerSize, &marker);
}

// Receives the accepted tuples of both passes: without a build it counts, with one it adds the
// item.
void takeTuple(KmlReader* r, MapPoint p) {
  KmlBuild* b = r->build;
  if (r->geometry == GeometryPoint) {
    if (r->pointStyle >= MarkerStyleBase) {
      if (b) addMarker(b, p, r->pointStyle - MarkerStyleBase);
      else ++r->markers;
    } else {
      if (b) addLonePoint(b, p, r->lineColor);
      else ++r->points;
    }
    return;
  }
  if (!b) {
    // A line string of 4 tuples counts as 4 points and 3 lines. Here previousIndex just tells
    // whether a tuple came before.
    ++r->points;
    if (r->previousIndex >= 0) ++r->lines;
    r->previousIndex = 0;
    return;
  }
  i64 index = findOrAddPoint(b, p, r->lineColor);
  // A negative index means that the batch is full; the overflow mark then ends the reading.
  if (index < 0) return;
  if (r->previousIndex >= 0) addLine(b, (u32)r->previousIndex, (u32)index, r->lineColor);
  r->previousIndex = index;
}

bool isLineBreak(u8 c) { return c == '\t' || c == '\n' || c == '\r'; }

// Whether a tuple's projection is finite, as the building pass finds it; the
// counting pass projects only latitudes near a pole, where it can fail.
bool landsOnMap(f64 longitude, f64 latitude) {
  // Both passes must drop the same tuples, or the regions would be sized for fewer items than are
  // built. A latitude of NaN fails the first comparison and then the projection test.
  if (!std::isfinite(longitude)) return false;
  return std::fabs(latitude) <= 89 || std::isfinite(latitudeToMapY(latitude));
}

// Tuples "longitude,latitude[,altitude]" separated by blanks. A tuple
// without both numbers, or with a latitude that has no place on the map, is
// dropped; every tuple moves the cursor on by at least one character.
void readImportCoordinates(KmlReader* r, const u8* text, i64 length) {
  i64 c = 0;
  while (c < length && isLineBreak(text[c])) ++c;
  while (c < length) {
    // For "10,20,0 30,40" the first round reads 10, steps over the comma, reads 20, reads the
    // altitude 0 and drops it, then steps over the blank and stands at 30.
    if (text[c] == ',') ++c;
    // A missing number comes back as NaN, which the finite tests below reject. In a line string
    // the tuples on either side of a dropped one are then joined directly.
    f64 longitude = parseDouble(text, &c, length, NAN);
    if (c < length) ++c;
    if (c < length && text[c] == ',') ++c;
    f64 latitude = parseDouble(text, &c, length, NAN);
    if (c < length && text[c] == ',') {
      ++c;
      parseDouble(text, &c, length, 0);
    }
    ++c;
    while (c < length && isLineBreak(text[c])) ++c;
    if (!r->build) {
      // Counting does not use the position, so an empty one is passed.
      if (landsOnMap(longitude, latitude)) takeTuple(r, MapPoint{});
      continue;
    }
    MapPoint p = {longitudeToMapX(longitude, 0), latitudeToMapY(latitude)};
    if (std::isfinite(p.x) && std::isfinite(p.y)) takeTuple(r, p);
    if (r->build && r->build->overflow) return;
  }
}

void readStyleUrl(KmlReader* r, const u8* text, i64 length) {
  for (u32 color = 0; color < KmzColorCount; ++color) {
    // Compares just the start of the name, so whatever follows the colour's name is ignored.
    if (length >= 1 && text[0] == '#' && startsWith(text, 1, length, kmzColorNames[color])) {
      r->pointStyle = color;
      r->lineColor = (u8)color;
      return;
    }
  }
  if (startsWith(text, 0, length, "#black")) {
    r->skipLines = 1;
    return;
  }
  if (length < 1) return;
  for (u32 icon = 0; icon < KmzMarkerIconCount; ++icon) {
    // The exporter's labels are a kind's name and a number; matching the start finds the kind
    // whatever the number. A style that matches nothing leaves the earlier one in force.
    if (startsWith(text, 1, length, kmzMarkerIconNames[icon])) {
      r->pointStyle = MarkerStyleBase + icon;
      return;
    }
  }
}

void readKml(KmlReader* r, const u8* kml, i64 length) {
  XmlParser parser = makeXmlParser(kml, length);
  XmlToken token;
  while (true) {
    readNextXmlToken(&token, &parser);
    if (token.kind == XmlEnd) return;
    if (token.kind == XmlElementStart) {
      if (spanEquals(token.element, "LineString") || spanEquals(token.element, "LinearRing")) {
        r->geometry = GeometryLineString;
        // Starts a new chain, so the first tuple is not joined to the end of the previous line
        // string. A ring needs nothing more: its last tuple equals its first and is merged with
        // it, which makes the closing line.
        r->previousIndex = -1;
      } else if (spanEquals(token.element, "Point")) {
        r->geometry = GeometryPoint;
      } else if (spanEquals(token.element, "Icon")) {
        r->geometry = GeometryIcon;
      }
    } else if (token.kind == XmlElementEnd) {
      if (spanEquals(token.element, "LineString") || spanEquals(token.element, "LinearRing")) {
        r->geometry = GeometryNone;
        r->skipLines = 0;
      } else if (spanEquals(token.element, "Point") || spanEquals(token.element, "Icon")) {
        r->geometry = GeometryNone;
      }
    } else if (token.kind == XmlText) {
      if (spanEquals(token.element, "styleUrl")) {
        // Takes effect on the coordinates that follow, so a placemark's styleUrl has to stand
        // before its geometry, as the exporter writes it.
        readStyleUrl(r, token.name.data, token.name.length);
      } else if (spanEquals(token.element, "coordinates")) {
        if (r->geometry == GeometryPoint || (r->geometry == GeometryLineString && !r->skipLines)) {
          readImportCoordinates(r, token.name.data, token.name.length);
          if (r->build && r->build->overflow) return;
        }
      }
    }
  }
}

u32 roundUpToPowerOfTwo(u64 n) {
  // The least size of 16 gives an empty table a gap as well. A power of two lets a mask replace
  // the remainder: 20 becomes 32, with mask 31.
  u32 size = 16;
  while (size < n) size *= 2;
  return size;
}

// A document may hold more tuples than the limit and still fit once equal points are merged, so
// the excess is cut here and not refused.
u32 capped(u64 count) { return count < KmzBatchMaxItems ? (u32)count : (u32)KmzBatchMaxItems; }

void writeU16(u8* at, u16 v) { memcpy(at, &v, 2); }
void writeU32(u8* at, u32 v) { memcpy(at, &v, 4); }

// One KML text as one step: counted, built into a batch, then merged or
// loaded. False (with the error) when it could not be made.
bool importKml(const u8* kml, i64 length, KmzEditor* editor, String* error, u32 mergeFlag) {
  KmlReader counter = {};
  counter.previousIndex = -1;
  readKml(&counter, kml, length);

  u32 pointCapacity = capped(counter.points), lineCapacity = capped(counter.lines);
  u32 markerCapacity = capped(counter.markers);
  u64 removedPoints = mergeFlag ? 0 : (u64)countKmzPoints(editor);
  u64 removedLines = mergeFlag ? 0 : (u64)countKmzLines(editor);
  // Loading, unlike merging, adds a list of what it removes: two counts of 2 bytes and 4 bytes per
  // id, so 2 points and 1 line take 16 bytes.
  u64 batchSize = kmzBatchItemsSize(pointCapacity, lineCapacity, markerCapacity) +
                  (mergeFlag ? 0 : 4 + 4 * (removedPoints + removedLines));
  // Twice the capacity keeps the tables at most half full, so searches are short and end at a gap.
  u32 pointHashSize = roundUpToPowerOfTwo(2ull * pointCapacity);
  u32 lineHashSize = roundUpToPowerOfTwo(2ull * lineCapacity);
  u64 hashOffset = (batchSize + 7) & ~7ull;
  u64 total = hashOffset + 4ull * (pointHashSize + lineHashSize);
  // Every page of the batch and both hash tables is written in one pass.
  u8* memory = (u8*)osAllocateWrittenPages(total);
  if (!memory) {
    formatStr(error, "Failed to allocate @ of memory for parsing the KML", formatByteCount((i64)total));
    return false;
  }
  KmlBuild build = {};
  build.editor = editor;
  build.points = memory + KmzBatchHeaderSize;
  build.lines = build.points + (u64)pointCapacity * KmzBatchPointSize;
  build.markers = build.lines + (u64)lineCapacity * KmzBatchLineSize;
  build.pointCapacity = pointCapacity;
  build.lineCapacity = lineCapacity;
  build.markerCapacity = markerCapacity;
  // Both tables rely on the memory being zero, as 0 marks an empty slot.
  build.pointHash = (u32*)(memory + hashOffset);
  build.pointMask = pointHashSize - 1;
  build.lineHash = build.pointHash + pointHashSize;
  build.lineMask = lineHashSize - 1;
  KmlReader reader = {};
  reader.previousIndex = -1;
  reader.build = &build;
  readKml(&reader, kml, length);

  if (build.overflow) {
    if (build.overflow == OverflowPoints) {
      formatIntInt(error, "File contained @ points but our buffer can only hold @", (i64)counter.points,
                   KmzBatchMaxItems);
    } else if (build.overflow == OverflowLines) {
      formatIntInt(error, "File contained @ lines but our buffer can only hold @", (i64)counter.lines,
                   KmzBatchMaxItems);
    } else {
      formatIntInt(error, "File contained @ markers but our buffer can only hold @", (i64)counter.markers,
                   KmzBatchMaxItems);
    }
    osFreePages(memory);
    return false;
  }

  // The three regions close up behind one another.
  u8* lines = build.points + (u64)build.pointCount * KmzBatchPointSize;
  // Merged items leave gaps behind the points and the lines. The lines move first, because the
  // markers' new place may reach into where the lines were; source and target can overlap, hence
  // memmove.
  memmove(lines, build.lines, (u64)build.lineCount * KmzBatchLineSize);
  u8* markers = lines + (u64)build.lineCount * KmzBatchLineSize;
  memmove(markers, build.markers, (u64)build.markerCount * KmzBatchMarkerSize);
  writeKmzBatchHeader(memory, build.pointCount, build.lineCount, build.markerCount, editor->selectedPointSlot);
  u64 size = kmzBatchItemsSize(build.pointCount, build.lineCount, build.markerCount);
  if (!mergeFlag) {
    u8* at = memory + size;
    writeU16(at, (u16)removedPoints);
    writeU16(at + 2, (u16)removedLines);
    at += 4;
    // The order must follow the counts just written: point ids from slot 1 on, then line ids from
    // slot 0 on.
    for (u32 s = 1; s < KmzPoolSize; ++s) {
      if (isKmzPointUsed(editor, s)) writeU32(at, editor->pointIds[s]), at += 4;
    }
    for (u32 s = 0; s < KmzPoolSize; ++s) {
      if (isKmzLineUsed(editor, s)) writeU32(at, editor->lines[s].id), at += 4;
    }
    size = (u64)(at - memory);
  }
  // The whole document becomes one edit. The batch is freed right afterwards, so nothing may hold
  // on to it past this call.
  makeKmzEdit(editor, mergeFlag ? mergeKmzEditorItems : applyKmzEditorBatch, memory, size);
  osFreePages(memory);
  return true;
}

}  // namespace

void importKmzIntoEditor(const u8* bytes, u64 size, KmzEditor* editor, String* error, u32 mergeFlag) {
  ZipDirectory* directory = (ZipDirectory*)osAllocatePages(sizeof(ZipDirectory));
  if (!directory) {
    formatStr(error, "Failed to allocate @ of memory for parsing the KML", formatByteCount(sizeof(ZipDirectory)));
    return;
  }
  readZipDirectory(directory, bytes, (i64)size);
  if (directory->notAnArchive || directory->error.length) {
    *error = directory->notAnArchive ? makeString(KmzNotAnArchiveText) : directory->error;
    osFreePages(directory);
    return;
  }
  // What the documents decompress to together is bounded as for an overlay,
  // and checked before any of them is imported.
  u64 inflated = 0;
  for (i32 i = 0; i < directory->count; ++i) {
    const ZipEntry& entry = directory->entries[i];
    // The same test as in the import loop below, so the sum covers the documents that will be
    // read.
    if (!endsWithIgnoringCase(entry.name.text, entry.name.length, ".kml") || !isSafeZipEntryName(entry.name)) continue;
    // Stored entries are read in place and take no extra memory. Entries over the size limit are
    // left to the import loop, which reports them.
    if (entry.method == 0 || entry.uncompressedSize > KmzEntryMaxBytes) continue;
    inflated += entry.uncompressedSize;
    if (inflated > KmzInflateBudget) {
      formatStrStr(error, "@ would make the .kmz decompress to more than the @ allowed", entry.name,
                   formatByteCount((i64)KmzInflateBudget));
      osFreePages(directory);
      return;
    }
  }
  for (i32 i = 0; i < directory->count; ++i) {
    const ZipEntry& entry = directory->entries[i];
    if (!endsWithIgnoringCase(entry.name.text, entry.name.length, ".kml") || !isSafeZipEntryName(entry.name)) continue;
    if (entry.uncompressedSize > KmzEntryMaxBytes) {
      formatStr(error, "Failed to allocate @ of memory for parsing the KML",
                formatByteCount((i64)entry.uncompressedSize));
      break;
    }
    const u8* kml = entry.data;
    u8* inflated = nullptr;
    if (entry.method == 0) {
      // A stored entry is used straight from the archive's bytes, so its two sizes have to agree.
      if (entry.compressedSize != entry.uncompressedSize) {
        *error = makeString("Compressed data length from header does not match length of deflated data");
        break;
      }
    } else if (entry.method == 8) {
      // An empty document still asks for one byte, so that a null result can mean nothing but a
      // failed allocation.
      inflated = (u8*)osAllocatePages(entry.uncompressedSize ? entry.uncompressedSize : 1);
      InflateState* state = (InflateState*)osAllocatePages(sizeof(InflateState));
      if (!inflated || !state) {
        formatStr(error, "Failed to allocate @ of memory for parsing the KML",
                  formatByteCount((i64)entry.uncompressedSize));
        osFreePages(inflated);
        osFreePages(state);
        break;
      }
      state->output = inflated;
      state->capacity = entry.uncompressedSize;
      i64 cursor = 0;
      i32 result = inflate(entry.data, &cursor, entry.compressedSize, state);
      // Read out before the state is freed.
      i64 produced = state->position;
      osFreePages(state);
      // The output has to be exactly as long as the header says, because that length is what the
      // reader is given.
      if (result != InflateDone || produced != (i64)entry.uncompressedSize) {
        if (result != InflateDone) {
          formatInt(error, "Inflate return error code: @", result);
        } else {
          *error = makeString("Compressed data length from header does not match length of deflated data");
        }
        osFreePages(inflated);
        break;
      }
      kml = inflated;
    } else {
      formatInt(error, "Unrecognized compression type: @", entry.method);
      break;
    }
    bool imported = importKml(kml, entry.uncompressedSize, editor, error, mergeFlag);
    osFreePages(inflated);
    if (!imported) break;
  }
  osFreePages(directory);
}

void pollKmzImportRequest(KmzImportRequest* import, KmzEditor* editor, FileRequestTable* table) {
  FileRequest* request = import->request;
  if (!request) return;
  u32 status = fileRequestStatus(request);
  // Values below success mean that the request is still under way; it is asked again at the next
  // call.
  if (status < FileStatusSuccess) return;
  if (editor) {
    // Without an editor the finished request is just released. Cancelling the file picker is not
    // reported as an error.
    if (status == FileStatusSuccess) {
      importKmzIntoEditor(request->data + request->reserve, request->fileSize, editor, &import->error,
                          import->mergeFlag);
    } else if (status != FileStatusPickerCancelled) {
      import->error = fileResultToString(status);
    }
  }
  // The file's bytes belong to the request, so this has to come after the import.
  releaseFileRequest(request, table);
  import->request = nullptr;
}

// Entry names that climb out of the archive or start at a root are never
// read.
bool isSafeZipEntryName(const String& name) {
  if (name.length == 0) return false;
  u8 first = name.text[0];
  if (first == '/' || first == '\\') return false;
  // Refuses a drive prefix such as C: at the start; setting bit 0x20 turns an upper-case letter
  // into its lower-case form, so one range test covers both.
  if (name.length >= 2 && name.text[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) return false;
  i64 start = 0;
  // Runs one step past the end so that the last part of the name is tested too. In "a/../b" the
  // part from 2 to 4 is two dots and the name is refused, while "a..b" is a single part and
  // passes.
  for (i64 i = 0; i <= name.length; ++i) {
    if (i == name.length || name.text[i] == '/' || name.text[i] == '\\') {
      if (i - start == 2 && name.text[start] == '.' && name.text[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}
