/*
 * Builds the four parts of a point shapefile in memory, packs them into a ZIP and hands that to
 * the save queue. Each buffer is sized by running its writer twice, first into a counting writer
 * and then into pages of exactly that size, so a writer must produce the same bytes both times.
 * The extent measured at the start carries the number of kept points, which the headers and the
 * index rely on.
 */
#include "FlightLog/ShapefileZip.h"

#include <cmath>
#include <cstring>

#include "FlightLog/FlightLogger.h"
#include "Foundation/DateTime.h"
#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"
#include "Foundation/OsTime.h"
#include "Foundation/Zip.h"
#include "Platform/FileService.h"
#include "OsLayer/PageAllocation.h"

namespace {

enum : i32 {
  ShapeFileCode = 9994,
  ShapeFileVersion = 1000,
  ShapeTypePoint = 1,
  ShapeHeaderBytes = 100,
  PointRecordWords = 10,  // shape type and X, Y: 20 bytes
  // An 8-byte record header, then 20 bytes of content: 28 in total.
  PointRecordBytes = 8 + 2 * PointRecordWords,
  // 32 bytes of fixed header, two field descriptors of 32 bytes and one terminator byte. Adding a
  // field changes this and the record size.
  DbfHeaderBytes = 97,
  // One flag byte and two number cells of 24.
  DbfRecordBytes = 49,
  DbfNumberWidth = 24,
  DbfDecimals = 15,
};

// 9,000 times 1e15 still fits an i64; beyond that the table's integer would not.
const f64 CoordinateLimit = 9000.0;

const char* const ProjectionText =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// measure, writeMainFile and writeTableFile must all filter with this same test, or the counts in
// the headers would disagree with the records that follow.
bool keepPoint(const LngLat& p) {
  return std::isfinite(p.longitude) && std::isfinite(p.latitude) && std::fabs(p.longitude) < CoordinateLimit &&
         std::fabs(p.latitude) < CoordinateLimit;
}

void writeF64Le(f64 value, ByteWriter* w) {
  u64 bits;
  memcpy(&bits, &value, 8);
  writeU64Le(bits, w);
}

struct Extent {
  f64 xMin, yMin, xMax, yMax;
  i32 kept;
};

// The box starts inside out, so the first point within the geographic range sets all four sides.
// kept stays 0 when no point passes.
Extent measure(const ShapefilePoints* points) {
  Extent e{180.0, 90.0, -180.0, -90.0, 0};
  for (i32 i = 0; i < points->count; ++i) {
    const LngLat& p = points->points[i];
    if (!keepPoint(p)) continue;
    e.xMin = p.longitude < e.xMin ? p.longitude : e.xMin;
    e.yMin = p.latitude < e.yMin ? p.latitude : e.yMin;
    e.xMax = p.longitude > e.xMax ? p.longitude : e.xMax;
    e.yMax = p.latitude > e.yMax ? p.latitude : e.yMax;
    e.kept++;
  }
  return e;
}

// The format mixes byte orders: the file code and length are big-endian, the rest little-endian.
// The length counts 16-bit words, so two points give (100 + 56) / 2 = 78 in the main file.
void writeShapeHeader(const Extent& e, i64 totalBytes, ByteWriter* w) {
  writeU32Be((u32)ShapeFileCode, w);
  for (int i = 0; i < 5; ++i) writeU32Be(0, w);
  writeU32Be((u32)(totalBytes / 2), w);
  writeI32Le(ShapeFileVersion, w);
  writeI32Le(ShapeTypePoint, w);
  writeF64Le(e.xMin, w);
  writeF64Le(e.yMin, w);
  writeF64Le(e.xMax, w);
  writeF64Le(e.yMax, w);
  for (int i = 0; i < 4; ++i) writeF64Le(0.0, w);  // Z and M ranges
}

void writeMainFile(const ShapefilePoints* points, const Extent& e, ByteWriter* w) {
  writeShapeHeader(e, ShapeHeaderBytes + (i64)e.kept * PointRecordBytes, w);
  u32 record = 1;
  for (i32 i = 0; i < points->count; ++i) {
    const LngLat& p = points->points[i];
    if (!keepPoint(p)) continue;
    writeU32Be(record++, w);
    writeU32Be(PointRecordWords, w);
    writeI32Le(ShapeTypePoint, w);
    writeF64Le(p.longitude, w);
    writeF64Le(p.latitude, w);
  }
}

// Needs no points, since the records have a fixed size and the count is enough. Offsets are in
// 16-bit words: 50 for the first record, (100 + 28) / 2 = 64 for the second.
void writeIndexFile(const Extent& e, ByteWriter* w) {
  writeShapeHeader(e, ShapeHeaderBytes + (i64)e.kept * 8, w);
  for (i32 i = 0; i < e.kept; ++i) {
    writeU32Be((u32)((ShapeHeaderBytes + (i64)i * PointRecordBytes) / 2), w);
    writeU32Be(PointRecordWords, w);
  }
}

// The name is copied without a length check, so it must fit the 11 bytes. Shorter names are padded
// with zeros.
void writeFieldDescriptor(const char* name, ByteWriter* w) {
  u8 padded[11] = {};
  memcpy(padded, name, strlen(name));
  writeBytes(padded, 11, w);
  writeByte('N', w);
  writeU32Le(0, w);  // field address
  writeByte(DbfNumberWidth, w);
  writeByte(DbfDecimals, w);
  u8 reserved[14] = {};
  writeBytes(reserved, 14, w);
}

void writeNumberCell(f64 value, ByteWriter* w) {
  u8 text[32];
  ByteWriter cell = makeByteWriter(text, sizeof text);
  writeFixedPoint((i64)(value * 1e15), DbfDecimals, &cell);
  writeTextRightAligned(&cell, w->position + DbfNumberWidth, w);  // the column counts from the writer's start
}

void writeTableFile(const ShapefilePoints* points, const Extent& e, const DateTime& now, ByteWriter* w) {
  writeByte(3, w);
  // The year takes one byte counted from 1900, so 2025 is stored as 125.
  writeByte((u8)(now.year - 1900), w);
  writeByte(now.month, w);
  writeByte(now.day, w);
  writeU32Le((u32)e.kept, w);
  writeU16Le(DbfHeaderBytes, w);
  writeU16Le(DbfRecordBytes, w);
  u8 reserved[20] = {};
  writeBytes(reserved, 20, w);
  writeFieldDescriptor("Latitude", w);
  writeFieldDescriptor("Longitude", w);
  writeByte(0x0D, w);
  for (i32 i = 0; i < points->count; ++i) {
    const LngLat& p = points->points[i];
    if (!keepPoint(p)) continue;
    // The leading flag byte of a row. A space marks it as not deleted.
    writeByte(' ', w);
    writeNumberCell(p.latitude, w);
    writeNumberCell(p.longitude, w);
  }
  writeByte(0x1A, w);
}

enum ShapeFileKind : i32 { ShapeMain = 0, ShapeIndex = 1, ShapeTable = 2, ShapeProjection = 3, ShapeFileKinds = 4 };

// Indexed by ShapeFileKind. The parts share one base name because readers find the companions of
// the .shp file by it.
const char* const ShapeFileNames[ShapeFileKinds] = {"ShapeFile.shp", "ShapeFile.shx", "ShapeFile.dbf",
                                                    "ShapeFile.prj"};

void writeShapeFile(i32 kind, const ShapefilePoints* points, const Extent& e, const DateTime& now, ByteWriter* w) {
  switch (kind) {
    case ShapeMain: writeMainFile(points, e, w); break;
    case ShapeIndex: writeIndexFile(e, w); break;
    case ShapeTable: writeTableFile(points, e, now, w); break;
    default: writeCString(ProjectionText, w); break;
  }
}

// The first loop fills the records that the central directory is written from, and the directory's
// offset has to be taken between the two loops.
void writeArchive(ByteWriter files[ShapeFileKinds], ByteWriter* w) {
  ZipEntryRecord records[ShapeFileKinds];
  for (i32 i = 0; i < ShapeFileKinds; ++i) {
    String name = makeString(ShapeFileNames[i]);
    writeZipFileEntry(&records[i], 0, &name, files[i].buffer, (u64)files[i].position, nullptr, w);
  }
  i64 directoryStart = w->position;
  for (i32 i = 0; i < ShapeFileKinds; ++i) writeZipCentralDirectoryEntry(&records[i], w);
  writeZipEndOfCentralDirectory(ShapeFileKinds, directoryStart, w);
}

void releaseFiles(ByteWriter files[ShapeFileKinds]) {
  for (i32 i = 0; i < ShapeFileKinds; ++i) {
    freePages(files[i].buffer);
    // Leaves no writer pointing at freed pages.
    files[i] = ByteWriter{};
  }
}

}  // namespace

void convertCsvToShapefileZip(const ShapefilePoints* points, SaveQueue* saves, SaveResult* result) {
  *result = SaveResult{};
  // The flight logs' wall clock, so that a test can set the time the name carries.
  i64 utc = wallClock();
  // Adds the local offset to the UTC milliseconds and splits the sum, so the fields read as local
  // time.
  DateTime now = dateTimeFromMilliseconds(utc + osLocalOffsetMinutes(utc) * 60000);
  Extent extent = measure(points);

  ByteWriter files[ShapeFileKinds] = {};
  for (i32 i = 0; i < ShapeFileKinds; ++i) {
    ByteWriter counter = makeCountingWriter();
    writeShapeFile(i, points, extent, now, &counter);
    // The allocator takes an i32 size, so a larger count is reported as a failed allocation.
    void* block = counter.position <= INT32_MAX ? allocatePages((i32)counter.position) : nullptr;
    if (!block) {
      releaseFiles(files);
      result->status = FileStatusAllocationFailed;
      return;
    }
    files[i] = makeByteWriter(block, counter.position);
    writeShapeFile(i, points, extent, now, &files[i]);
  }

  ByteWriter counter = makeCountingWriter();
  writeArchive(files, &counter);
  void* block = counter.position <= INT32_MAX ? allocatePages((i32)counter.position) : nullptr;
  if (!block) {
    releaseFiles(files);
    result->status = FileStatusAllocationFailed;
    return;
  }
  // The packed copy is complete after this second pass, so the four part buffers can go. Until
  // then writeArchive still reads them.
  ByteWriter zip = makeByteWriter(block, counter.position);
  writeArchive(files, &zip);
  releaseFiles(files);

  String path;
  formatIntIntIntIntCStrCStr(&path, "@_@_@_@_@_@.zip", now.year, now.month, now.day, now.hour, now.minuteText,
                             now.secondText);
  // The page block passes to the queue when it accepts the save. If it refuses, the block still
  // belongs to this function and is freed here.
  if (!queueFileSave(&path, "application/vnd.google-earth.zip", (u8*)block, (u32)zip.position, (u32)zip.capacity, 1,
                     SaveModeOverwrite, saves, result)) {
    freePages(block);
  }
}
