#pragma once
// The georeferenced maps of a PDF held in memory (the ISO 32000 geospatial
// measures): objects are found by scanning the file line by line, deflated
// object streams are opened, and the page list, page media boxes, viewports
// and GEO measures are linked into one grid of map positions per page. The
// cross-reference table is never used and nothing is rendered.
#include "Foundation/GeoCoordinates.h"
#include "Foundation/LinearSolver.h"
#include "Foundation/String.h"

enum : u32 {
  GeoPdfMapCapacity = 20,
  GeoPdfGridCapacity = 400,
  GeoPdfTableCapacity = 20,
  GeoPdfPointCapacity = 4,
};
enum : u64 { GeoPdfObjectStreamMaxBytes = 100000000 };

struct GeoPdfMap {
  u32 page;  // 0-based position in the page list
  u32 columns;
  u32 rows;
  f64 viewportArea;
  // Row by row from the page's top edge; column 0 is its left edge.
  MapPoint grid[GeoPdfGridCapacity];
};

struct GeoPdfMaps {
  String error;  // empty on success; else no map is valid
  i32 count;
  GeoPdfMap maps[GeoPdfMapCapacity];
};

// Object ids: the object number in the low 32 bits, the generation above.
inline u64 makePdfObjectId(u32 number, u32 generation) { return (u64)generation << 32 | number; }

struct PdfPageEntry {
  u64 id;
  f64 mediaBox[4];  // x0, y0, x1, y1 as written
  i32 index;        // position in the page list, -1 until known
};

struct PdfViewportEntry {
  u64 id;
  u64 measure;  // the /Measure reference; PdfNoObject when inline or absent
  f64 box[4];
  PdfPageEntry* page;
};

struct PdfViewportReference {
  u64 viewport;
  PdfPageEntry* page;
};

struct PdfGeoMeasure {
  u64 id;
  u32 pointCount;        // /LPTS pairs read, also those not stored
  u32 geoPointCount;     // /GPTS pairs read
  Double2 pagePoints[GeoPdfPointCapacity];  // /LPTS, in the viewport's unit square
  Double2 geoPoints[GeoPdfPointCapacity];   // /GPTS as longitude, latitude
  PdfViewportEntry* viewport;
};

struct PdfPagesRecord {
  u64 id;
  u32 found;
  u32 kidCount;
  u64 kids[GeoPdfTableCapacity];
};

enum : u64 { PdfNoObject = ~(u64)0 };

// The working tables, filled by the object readers and linked afterwards.
struct GeoPdfParseState {
  u8 pageCount;
  u8 viewportCount;
  u8 referenceCount;
  u8 measureCount;
  PdfPageEntry pages[GeoPdfTableCapacity];
  PdfViewportEntry viewports[GeoPdfTableCapacity];
  PdfViewportReference references[GeoPdfTableCapacity];
  PdfGeoMeasure measures[GeoPdfTableCapacity];
  PdfPagesRecord pageList;
};

// The whole file in memory. Fills the result completely; a message in error
// means failure.
void parsePdf(const u8* data, u64 length, GeoPdfMaps* result);

// "12 0 R" at the cursor (spaces skipped before the numbers, spaces or tabs
// before the R): 0 with the reference stored and the cursor past the R;
// otherwise 1, and neither changes.
i32 parsePdfReference(const u8* text, i64 length, i64* cursor, u64* reference);

// The readers of one dictionary's text; failures only set the error.
void readPdfGeoMeasure(u64 id, PdfViewportEntry* owner, const u8* text, i64 length, GeoPdfParseState* state,
                       String* error);
void readPdfPage(u64 id, const u8* text, i64 length, GeoPdfParseState* state, String* error);
void readPdfPagesKids(u64 id, const u8* text, i64 length, GeoPdfParseState* state, String* error);
void readPdfViewport(u64 id, PdfPageEntry* owner, const u8* text, i64 length, GeoPdfParseState* state,
                     String* error);
