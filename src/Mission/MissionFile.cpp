/*
 * Saves a mission as CSV and loads one back. The writer puts waypoints, transect region and
 * geofence side by side as column groups, with the settings in the first data row only. The reader
 * finds columns by their header text, collects settings and the three lists into fixed buffers,
 * and notes the earliest bad cell. Only when there is none does it change the preferences and
 * replace the lists through their undoable edits, so a refused file changes nothing.
 */
#include "Mission/MissionFile.h"

#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"
#include "Platform/Preferences.h"

#include <cmath>
#include <cstring>

// Web-Mercator's edge: the latitude where y reaches half a turn.
static const f64 LargestLatitude = 85.05112878;

// ---- Writer ----

static void writeFixed(f64 value, ByteWriter* w) {
  writeDouble(value, 0, 7, 0, w);
  // Each cell brings its own trailing comma, which endLine relies on.
  writeByte(',', w);
}

// Latitude goes first, matching the order of the header's column pairs.
static void writeLngLatCells(MapPoint p, ByteWriter* w) {
  LngLat l = mapPointToLngLat(p);
  writeFixed(l.latitude, w);
  writeFixed(l.longitude, w);
}

// The line's last comma becomes its line feed.
static void endLine(i64 lineStart, ByteWriter* w) {
  // A line without cells gets no line feed, so an empty mission writes nothing at all.
  if (w->position <= lineStart) return;
  // The last byte is changed only if it really lies in the buffer and is a comma; after an
  // overflow it need not be this line's.
  if (w->buffer && !w->overflow && w->position <= w->capacity && w->buffer[w->position - 1] == ',') {
    w->buffer[w->position - 1] = '\n';
  } else if (!w->buffer) {
    // A counting pass: the comma and the line feed take the same byte.
  }
}

void writeMissionCsv(const WaypointMissionEditor* editor, const TransectRegion* region, const AurexGeofence* geofence,
                     const Preferences* preferences, ByteWriter* w) {
  i32 waypoints = editor->waypointCount < 0 ? 0 : editor->waypointCount > WaypointCapacity ? WaypointCapacity
                                                                                             : editor->waypointCount;
  i32 vertices = region->vertexCount < 0 ? 0 : region->vertexCount > TransectVertexCapacity ? TransectVertexCapacity
                                                                                             : region->vertexCount;
  i32 fence = geofence->vertexCount < 0                                ? 0
              : geofence->vertexCount > (i32)GeofenceVertexCapacity ? (i32)GeofenceVertexCapacity
                                                                     : geofence->vertexCount;
  // Mode 0 writes the snap altitude above ground, 1 the one above the reference, 2 both. The
  // reader derives the mode from which of the two cells are filled.
  u32 mode = preferences->waypointSnapAltitudeMode;
  bool ignition = false;
  // One ignited segment anywhere is enough to add the drop spacing column.
  for (i32 i = 0; i < waypoints; ++i) ignition = ignition || editor->waypoints[i].ignitePreviousSegment != 0;
  bool mapping = vertices > 0 && preferences->transectUsage == 2;

  i64 start = w->position;
  // The header's groups and conditions must match those of the row loop below in the same order,
  // or values land under the wrong title.
  if (waypoints) {
    writeCString("Waypoint Latitude,Waypoint Longitude,Waypoint Altitude (m above reference),Ignite Previous Segment,",
                 w);
  }
  if (vertices) writeCString("Transect Region Latitude,Transect Region Longitude,", w);
  if (fence) writeCString("Geofence Region Latitude,Geofence Region Longitude,", w);
  if (waypoints) {
    writeCString("Reference Latitude,Reference Longitude,Cruise Speed (m/s),", w);
    if (mode == 0 || mode == 2) writeCString("Snap Altitude (m AGL),", w);
    if (mode == 1 || mode == 2) writeCString("Snap Altitude (m above reference),", w);
    writeCString("Curve Range (m),Vertical flight path to first waypoint (0 = Straight)(1 = Safe),", w);
    if (ignition) writeCString("Drop Spacing (m),", w);
  }
  if (vertices) {
    writeCString("Transect Line Spacing (m),Transect Zig-zag Heading (degrees clockwise from North),"
                 "Transect Line Overshoot (m),",
                 w);
  }
  if (mapping) writeCString("Camera Pitch (degrees above horizon),", w);
  endLine(start, w);

  // Runs to the longest of the three lists. With 2 waypoints, 4 region vertices and 3 fence
  // vertices there are 4 data rows.
  for (i32 r = 0; r < waypoints || r < vertices || r < fence; ++r) {
    start = w->position;
    if (waypoints) {
      if (r < waypoints) {
        const Waypoint* p = &editor->waypoints[r];
        writeLngLatCells(p->point, w);
        writeDouble(p->altitude, 0, 6, 0, w);
        writeByte(',', w);
        writeSignedDecimal(p->ignitePreviousSegment, w);
        writeByte(',', w);
      } else if (r < vertices || r < fence) {
        // Empty cells hold the place of the four waypoint columns, so that the groups to their
        // right stay in their columns.
        writeCString(",,,,", w);
      }
    }
    if (vertices) {
      if (r < vertices) {
        writeLngLatCells(region->vertices[r], w);
      } else if (r < fence) {
        // Needed only when fence cells follow; otherwise the row simply ends earlier.
        writeCString(",,", w);
      }
    }
    if (r < fence) writeLngLatCells(geofence->vertices[r], w);
    // A list that is not empty has an entry in row 0, so no group is short there and the settings
    // line up with their titles.
    if (r == 0) {
      if (waypoints) {
        writeFixed(editor->referencePosition.latitude, w);
        writeFixed(editor->referencePosition.longitude, w);
        writeFixed(preferences->waypointMissionCruiseSpeedMS, w);
        if (mode == 0 || mode == 2) writeFixed(preferences->waypointSnapAltitudeAboveGroundLevelM, w);
        if (mode == 1 || mode == 2) writeFixed(preferences->waypointSnapAltitudeAboveTakeoffLocationM, w);
        writeFixed(preferences->waypointCurveRangeM, w);
        // The file's numbering is the reverse of the preference's: preference 1 is written as 0.
        // The reader applies the same subtraction to get it back.
        writeSignedDecimal(1 - (i64)preferences->verticalFlightPathToFirstWaypoint, w);
        writeByte(',', w);
        if (ignition) writeFixed(preferences->aurexDropSpacingM, w);
      }
      if (vertices) {
        writeFixed(preferences->transectSpacingMeters, w);
        writeFixed(preferences->transectZigZagHeadingDegrees, w);
        writeFixed(preferences->transectOvershootDistanceMeters, w);
      }
      if (mapping) writeFixed(preferences->mappingCameraPitchDegreesAboveHorizon, w);
    }
    endLine(start, w);
  }
}

// ---- Reader ----

enum MissionKey : i32 {
  // The order matters: a header cell goes to the first free key that matches, and keyTexts must
  // list its texts in this same order. The longer drone heading keys precede KeyHeading because
  // its text would match their titles too.
  KeyWaypointLatitude,
  KeyWaypointLongitude,
  KeyWaypointAltitude,
  KeyIgnite,
  KeyRegionLatitude,
  KeyRegionLongitude,
  KeyGeofenceLatitude,
  KeyGeofenceLongitude,
  KeyReferenceLatitude,
  KeyReferenceLongitude,
  KeyCruiseSpeed,
  KeySnapAboveGround,
  KeySnapAboveReference,
  KeyDropSpacing,
  KeyCurveRange,
  KeyVerticalPath,
  KeyHeadingControlled,
  KeyHeadingMode,
  KeyHeading,
  KeyLostLink,
  KeyTransectSpacing,
  KeyTransectHeading,
  KeyTransectOvershoot,
  KeyPhotoInterval,
  KeyCameraPitch,
  KeyCount,
};

// A text matches when its letters occur in the cell in this order, ignoring case: "wplat" is found
// in "Waypoint Latitude".
static const char* const keyTexts[KeyCount] = {
    "wplat",        "wplng",        "wpalt",           "igniteprevseg",
    "transectlat",  "transectlng",  "geofencelat",     "geofencelng",
    "reflat",       "reflng",       "cruisespd",       "snapaltagl",
    "snapaltref",   "dropspac",     "curverange",      "vertflightpath",
    "droneheading0towards1controlled", "droneheadingmode", "droneheading", "lostlinkproc",
    "transectlinespac", "transectheading", "transectovershoot", "timephoto",
    "camerapitch",
};

enum : i32 { RowCellCapacity = 256 };

// Cells are byte offsets and lengths into the file's data, not copies, so the data must outlive
// the row. Cells past the capacity are read over but not stored.
struct CsvRow {
  i32 count;  // cells stored (at most RowCellCapacity)
  i64 start[RowCellCapacity];
  i64 length[RowCellCapacity];
};

// One row from the cursor; false at the end of the data. A malformed UTF-8
// sequence ends the row there and the cell it cuts is dropped.
static bool readCsvRow(const u8* data, i64 length, i64* cursor, CsvRow* row) {
  row->count = 0;
  if (*cursor >= length) return false;
  i64 cellStart = *cursor;
  while (true) {
    i64 before = *cursor;
    i32 c = decodeNextCodePoint(data, length, cursor);
    if (c == CodePointMalformed || c == CodePointCutOff) {
      // Forces the cursor forward, so that repeated calls cannot stick at the same bytes.
      if (*cursor <= before) *cursor = before + 1;
      if (c == CodePointCutOff) *cursor = length;
      return true;
    }
    bool end = c == CodePointEnd;
    // A zero byte ends a row just as a line feed does. Quotes have no special meaning, so every
    // comma separates cells.
    if (end || c == ',' || c == '\n' || c == 0) {
      if (row->count < RowCellCapacity) {
        row->start[row->count] = cellStart;
        // For "a,b" and a line feed the cells are offset 0 and offset 2, each of length 1. The
        // cursor then stands at the end, so the final line feed adds no empty row.
        row->length[row->count] = (end ? length : before) - cellStart;
        ++row->count;
      }
      if (end || c != ',') return true;
      cellStart = *cursor;
    }
  }
}

// Maps each key to the index of its header cell, which is also the cell index in every data row.
struct KeyColumns {
  i32 column[KeyCount];  // -1 when no header cell matched
};

static void matchHeader(const u8* data, const CsvRow* header, KeyColumns* keys) {
  for (i32 k = 0; k < KeyCount; ++k) keys->column[k] = -1;
  for (i32 c = 0; c < header->count; ++c) {
    Span cell = {(u8*)data + header->start[c], header->length[c]};
    for (i32 k = 0; k < KeyCount; ++k) {
      // The first matching column keeps the key; a repeated title is left for other keys or
      // ignored.
      if (keys->column[k] >= 0) continue;
      if (matchesSubsequenceIgnoringCase(keyTexts[k], &cell)) {
        keys->column[k] = c;
        // One cell serves at most one key.
        break;
      }
    }
  }
}

static bool isBlank(u8 c) { return c == ' ' || c == '\t' || c == '\r'; }

// A cell counts as empty when it holds only blanks and the CR of a CRLF line.
static bool cellPresent(const u8* data, const CsvRow* row, i32 column) {
  // A title missing from the header and a row too short to reach the column both count as an empty
  // cell.
  if (column < 0 || column >= row->count) return false;
  for (i64 i = 0; i < row->length[column]; ++i) {
    if (!isBlank(data[row->start[column] + i])) return true;
  }
  return false;
}

// CellFine must be 0, since the problem field is tested as a flag.
enum CellProblem : u32 { CellFine = 0, CellNotANumber = 1, CellOutOfRange = 2 };

struct ReadState {
  const u8* data;
  const CsvRow* header;
  // The first problem in the file's order.
  u32 problem;
  i64 problemRow;  // data row index
  i32 problemColumn;
};

// Keeps the problem with the lowest row, then the lowest column. The settings and the three lists
// each walk the same rows, so problems do not arrive in file order: one in fence row 1 replaces an
// earlier find in waypoint row 3.
static void noteProblem(ReadState* s, u32 problem, i64 row, i32 column) {
  if (s->problem && (s->problemRow < row || (s->problemRow == row && s->problemColumn <= column))) return;
  s->problem = problem;
  s->problemRow = row;
  s->problemColumn = column;
}

enum NumberRange : u32 { AnyNumber, LatitudeRange, LongitudeRange };

// The column must exist in the row; callers check this with cellPresent first. A bad cell returns
// 0 merely to let reading go on, because a noted problem makes parseMissionFile refuse the file
// before any value is used.
static f64 readNumberCell(ReadState* s, const CsvRow* row, i64 rowIndex, i32 column, u32 range) {
  const u8* data = s->data;
  i64 begin = row->start[column], end = begin + row->length[column];
  i64 c = begin;
  while (c < end && isBlank(data[c])) ++c;
  i64 numberStart = c;
  f64 v = parseDouble(data, &c, end, NAN);
  // At least one decimal digit must be among the bytes the parser took, so a lone sign is no
  // number.
  bool digits = false;
  for (i64 i = numberStart; i < c; ++i) digits = digits || (data[i] >= '0' && data[i] <= '9');
  while (c < end && isBlank(data[c])) ++c;
  // Only blanks may follow the number: "12 m" stops at the m and is refused.
  if (!digits || c != end || !std::isfinite(v)) {
    noteProblem(s, CellNotANumber, rowIndex, column);
    return 0;
  }
  if ((range == LatitudeRange && std::fabs(v) > LargestLatitude) ||
      (range == LongitudeRange && std::fabs(v) > 180)) {
    noteProblem(s, CellOutOfRange, rowIndex, column);
    return 0;
  }
  return v;
}

// The settings of the first data row, read before anything changes.
struct FileSettings {
  // A value counts only where present is set; the other settings keep what the preferences hold.
  bool present[KeyCount];
  f64 value[KeyCount];
  i32 headingMode;  // -1 unchanged
  LngLat reference;
};

// The first match wins, so the plain "zigzag" comes last: its letters also occur in "zigzag 90"
// and the other turned forms.
static const struct {
  const char* text;
  u32 mode;
} headingModes[] = {{"custom", 5}, {"system", 0}, {"zigzag270", 4}, {"zigzag180", 3}, {"zigzag90", 2}, {"zigzag", 1}};

static void readSettings(ReadState* s, const CsvRow* row, const KeyColumns* keys, FileSettings* out) {
  static const i32 numeric[] = {KeyReferenceLatitude, KeyReferenceLongitude, KeyCruiseSpeed,   KeySnapAboveGround,
                                KeySnapAboveReference, KeyDropSpacing,      KeyCurveRange,    KeyVerticalPath,
                                KeyTransectSpacing,    KeyTransectHeading,  KeyTransectOvershoot, KeyPhotoInterval,
                                KeyHeading,            KeyCameraPitch};
  // These are the settings read as numbers. Only the two reference coordinates have a range to
  // check here.
  for (i32 k : numeric) {
    i32 column = keys->column[k];
    out->present[k] = cellPresent(s->data, row, column);
    if (!out->present[k]) continue;
    u32 range = k == KeyReferenceLatitude ? LatitudeRange : k == KeyReferenceLongitude ? LongitudeRange : AnyNumber;
    out->value[k] = readNumberCell(s, row, 0, column, range);
  }
  // The path setting has two values; any other number would leave the setting
  // outside them.
  if (out->present[KeyVerticalPath]) {
    // File values 0 and 1 become 1 and 0. A 2 gives -1 and is refused, while 0.5 is cut to 0 and
    // accepted.
    f64 v = std::trunc(1 - out->value[KeyVerticalPath]);
    if (v != 0 && v != 1) noteProblem(s, CellOutOfRange, 0, keys->column[KeyVerticalPath]);
  }
  out->reference = LngLat{0, 0};
  // Without a reference of its own, the file's first waypoint serves as one for the elevation
  // lookup.
  bool waypointCells = cellPresent(s->data, row, keys->column[KeyWaypointLatitude]) &&
                       cellPresent(s->data, row, keys->column[KeyWaypointLongitude]) &&
                       cellPresent(s->data, row, keys->column[KeyWaypointAltitude]);
  if (waypointCells) {
    out->reference.latitude = readNumberCell(s, row, 0, keys->column[KeyWaypointLatitude], LatitudeRange);
    out->reference.longitude = readNumberCell(s, row, 0, keys->column[KeyWaypointLongitude], LongitudeRange);
  }
  // A reference needs both coordinates; one alone is ignored. LngLat takes the longitude first.
  if (out->present[KeyReferenceLatitude] && out->present[KeyReferenceLongitude]) {
    out->reference = LngLat{out->value[KeyReferenceLongitude], out->value[KeyReferenceLatitude]};
  }
  out->headingMode = -1;
  i32 modeColumn = keys->column[KeyHeadingMode];
  // A mode cell that is filled but not recognised leaves the mode unchanged, even if a heading is
  // given.
  if (cellPresent(s->data, row, modeColumn)) {
    Span cell = {(u8*)s->data + row->start[modeColumn], row->length[modeColumn]};
    for (const auto& m : headingModes) {
      if (matchesSubsequenceIgnoringCase(m.text, &cell)) {
        out->headingMode = (i32)m.mode;
        break;
      }
    }
  } else if (out->present[KeyHeading]) {
    // A heading without a mode cell selects the custom mode, the one that "custom" stands for
    // above.
    out->headingMode = 5;
  }
}

// Must run only after the whole file was read without a problem, since these changes go straight
// into the preferences and into no undo history.
static void applySettings(const FileSettings* f, Preferences* p) {
  if (f->present[KeyCruiseSpeed]) p->waypointMissionCruiseSpeedMS = f->value[KeyCruiseSpeed];
  if (f->present[KeySnapAboveGround]) p->waypointSnapAltitudeAboveGroundLevelM = f->value[KeySnapAboveGround];
  if (f->present[KeySnapAboveReference]) {
    p->waypointSnapAltitudeAboveTakeoffLocationM = f->value[KeySnapAboveReference];
  }
  // Reverses the writer's choice of columns: both cells give 2, above ground alone 0, above the
  // reference alone 1. With neither, the mode stays.
  if (f->present[KeySnapAboveGround] || f->present[KeySnapAboveReference]) {
    p->waypointSnapAltitudeMode = f->present[KeySnapAboveGround] && f->present[KeySnapAboveReference] ? 2
                                  : f->present[KeySnapAboveGround]                                ? 0
                                                                                                   : 1;
  }
  if (f->present[KeyDropSpacing]) p->aurexDropSpacingM = f->value[KeyDropSpacing];
  if (f->present[KeyCurveRange]) p->waypointCurveRangeM = f->value[KeyCurveRange];
  // readSettings has already refused values that do not give 0 or 1 here, which keeps the
  // conversion to unsigned in range.
  if (f->present[KeyVerticalPath]) p->verticalFlightPathToFirstWaypoint = (u32)std::trunc(1 - f->value[KeyVerticalPath]);
  if (f->present[KeyTransectSpacing]) p->transectSpacingMeters = f->value[KeyTransectSpacing];
  if (f->present[KeyTransectHeading]) p->transectZigZagHeadingDegrees = f->value[KeyTransectHeading];
  if (f->present[KeyTransectOvershoot]) p->transectOvershootDistanceMeters = f->value[KeyTransectOvershoot];
  if (f->present[KeyPhotoInterval]) p->photoIntervalS0ForSingle = f->value[KeyPhotoInterval];
  if (f->present[KeyHeading]) p->waypointMissionCustomDroneHeadingDegreesFromNorth = f->value[KeyHeading];
  if (f->headingMode >= 0) p->waypointMissionDroneHeadingMode = (u32)f->headingMode;
  if (f->present[KeyCameraPitch]) p->mappingCameraPitchDegreesAboveHorizon = f->value[KeyCameraPitch];
}

// One row's position, also used for polygon vertices, whose altitude and ignite stay 0.
struct FileWaypoint {
  LngLat position;
  f64 altitude;
  u32 ignite;
};

// Rows of a polygon (or the waypoints) from the first data row on, until a
// row lacks one of the cells or the capacity is reached.
static i32 readPositions(ReadState* s, const u8* data, i64 length, i64 firstRow, const KeyColumns* keys,
                         i32 latitudeKey, i32 longitudeKey, i32 capacity, FileWaypoint* out, bool waypoints) {
  // Each list is read from the first data row again, because the lists lie side by side and end at
  // different rows.
  i64 cursor = firstRow;
  CsvRow rowCells;
  CsvRow* row = &rowCells;
  i32 count = 0;
  // The capacity is tested before the row is read, so rows beyond it are neither used nor checked.
  for (i64 r = 0; count < capacity && readCsvRow(data, length, &cursor, row); ++r) {
    i32 la = keys->column[latitudeKey], lo = keys->column[longitudeKey];
    i32 al = waypoints ? keys->column[KeyWaypointAltitude] : -1;
    // The first gap ends the list, and positions below it are not read.
    if (!cellPresent(data, row, la) || !cellPresent(data, row, lo) || (waypoints && !cellPresent(data, row, al))) {
      break;
    }
    FileWaypoint* p = &out[count++];
    p->position.latitude = readNumberCell(s, row, r, la, LatitudeRange);
    p->position.longitude = readNumberCell(s, row, r, lo, LongitudeRange);
    p->altitude = waypoints ? readNumberCell(s, row, r, al, AnyNumber) : 0;
    p->ignite = 0;
    i32 ig = keys->column[KeyIgnite];
    // Looks at the cell's first byte only. A missing or empty cell leaves the flag 0, so files
    // without this column load as well.
    if (waypoints && ig >= 0 && ig < row->count && row->length[ig] > 0) p->ignite = data[row->start[ig]] == '1';
  }
  return count;
}

static String problemMessage(const ReadState* s, const u8* data) {
  const CsvRow* header = s->header;
  i32 c = s->problemColumn;
  // The problem's column came from matching the header, so it is a valid header cell.
  i64 start = header->start[c], length = header->length[c];
  while (length > 0 && isBlank(data[start + length - 1])) --length;
  String name = stringFromUtf8Bytes(data + start, length);
  String out;
  void* arguments[3];
  // A problem in the first data row, index 0, is reported as row 2.
  i64 row = s->problemRow + 2;  // row 1 is the header
  i64 column = c + 1;
  arguments[0] = &row;
  arguments[1] = &column;
  arguments[2] = &name;
  static const u32 kinds[3] = {FormatArgInt, FormatArgInt, FormatArgStr};
  const char* pattern = s->problem == CellNotANumber
                            ? "Mission file not loaded: row @, column @ (@) is not a number"
                            : "Mission file not loaded: row @, column @ (@) is out of range";
  formatArgs(&out, pattern, arguments, kinds, 3);
  return out;
}

// The payload holds a range header followed directly by the waypoints, as replaceWaypointRange
// takes them. The vertices buffer serves the region and then the fence.
struct MissionFileScratch {
  FileWaypoint waypoints[WaypointCapacity];
  FileWaypoint region[PolygonVertexCapacity];
  FileWaypoint fence[PolygonVertexCapacity];
  u8 payload[sizeof(WaypointRangeHeader) + WaypointCapacity * sizeof(Waypoint)];
  MapPoint vertices[PolygonVertexCapacity];
};

static i32 toMapPoints(const FileWaypoint* in, i32 count, MapPoint* out) {
  for (i32 i = 0; i < count; ++i) {
    // The later vertices take the first one's x as reference, so a polygon with corners at 179 and
    // -179 degrees stays together instead of reaching around the globe.
    f64 reference = i == 0 ? 0 : out[0].x;
    out[i] = MapPoint{longitudeToMapX(in[i].position.longitude, reference), latitudeToMapY(in[i].position.latitude)};
  }
  return count;
}

// Returns an empty text on success, and also when there is no data; any other text is the reason
// the file was refused.
String parseMissionFile(const u8* data, i64 length, WaypointMissionEditor* editor, TransectRegion* region,
                        AurexGeofence* geofence, const ElevationMapLoader* elevationMaps, Preferences* preferences) {
  if (!data || length <= 0) return emptyString();
  // About 80 KB: the call's own fixed buffers.
  MissionFileScratch scratch;
  MissionFileScratch* m = &scratch;
  CsvRow header;
  i64 cursor = 0;
  if (!readCsvRow(data, length, &cursor, &header)) return emptyString();
  i64 firstRow = cursor;
  KeyColumns keys;
  matchHeader(data, &header, &keys);

  ReadState s = {data, &header, CellFine, 0, 0};
  FileSettings settings = {};
  CsvRow row;
  i64 rowCursor = firstRow;
  // Uses its own cursor, since firstRow must remain the start for the three lists.
  bool hasDataRow = readCsvRow(data, length, &rowCursor, &row);
  if (hasDataRow) readSettings(&s, &row, &keys, &settings);
  i32 waypoints = readPositions(&s, data, length, firstRow, &keys, KeyWaypointLatitude, KeyWaypointLongitude,
                                WaypointCapacity, m->waypoints, true);
  i32 vertices = readPositions(&s, data, length, firstRow, &keys, KeyRegionLatitude, KeyRegionLongitude,
                               PolygonVertexCapacity, m->region, false);
  i32 fence = readPositions(&s, data, length, firstRow, &keys, KeyGeofenceLatitude, KeyGeofenceLongitude,
                            PolygonVertexCapacity, m->fence, false);
  // Everything above only reads. From here on the preferences and the editors change.
  if (s.problem) return problemMessage(&s, data);

  if (hasDataRow) applySettings(&settings, preferences);

  // A list the file does not contain leaves the one in its editor as it is.
  if (waypoints > 0) {
    f32 e = lookUpElevation(elevationMaps, settings.reference, UnknownElevation);
    f64 shift = 0;
    if (e != UnknownElevation && editor->referenceElevation != UnknownElevation) {
      // Rebases altitudes from the file's reference to the editor's. With the file's ground at 100
      // and the editor's at 120, the shift is 20 and an altitude of 50 becomes 30, both 150 in
      // absolute height. If either elevation is unknown, altitudes are kept as written.
      shift = (f64)editor->referenceElevation - (f64)e;
    }
    // The range starts at 0 and spans the present waypoints, so the loaded ones replace them all.
    WaypointRangeHeader range = {WaypointRangeLoad, 0, (u32)(editor->waypointCount < 0 ? 0 : editor->waypointCount),
                                 0};
    memcpy(m->payload, &range, sizeof range);
    f64 referenceX = 0;
    for (i32 i = 0; i < waypoints; ++i) {
      const FileWaypoint* f = &m->waypoints[i];
      Waypoint w = {};
      w.point = MapPoint{longitudeToMapX(f->position.longitude, referenceX), latitudeToMapY(f->position.latitude)};
      // The first waypoint fixes the turn of the map for the rest, which keeps a path across the
      // 180 degree meridian short.
      if (i == 0) referenceX = w.point.x;
      w.altitude = f->altitude - shift;
      // Loaded waypoints get new ids that continue the editor's numbering.
      w.id = ++editor->lastId;
      w.ignitePreviousSegment = f->ignite;
      // Copied as bytes, since the payload is a byte array with no promised alignment for
      // Waypoint.
      memcpy(m->payload + sizeof range + (u64)i * sizeof(Waypoint), &w, sizeof w);
    }
    EditResult result;
    replaceWaypointRange(&result, editor, m->payload, sizeof range + (u64)waypoints * sizeof(Waypoint),
                         &editor->undo);
    // The redo steps belonged to the state just replaced. A refused edit keeps them.
    if (result.possible) emptyEditHistory(&editor->redo);
  }
  if (vertices > 0) {
    EditResult result;
    toMapPoints(m->region, vertices, m->vertices);
    // Region, fence and waypoints have separate histories, so loading one file can leave up to
    // three steps to undo.
    loadTransectRegionVertices(&result, region, m->vertices, (u64)vertices * sizeof(MapPoint), &region->undo);
    if (result.possible) emptyEditHistory(&region->redo);
  }
  if (fence > 0) {
    EditResult result;
    toMapPoints(m->fence, fence, m->vertices);
    // This edit also rebuilds the geofence record and writes it to the flight log.
    loadGeofenceVertices(&result, geofence, m->vertices, (u64)fence * sizeof(MapPoint), &geofence->undo);
    if (result.possible) emptyEditHistory(&geofence->redo);
  }
  return emptyString();
}
