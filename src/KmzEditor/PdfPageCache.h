#pragma once
// The ".pdfbin" page cache: one rendered page of a GeoPDF with its source
// name, page index, source time, four corners, a thumbnail and the page
// image as PNG, every number big-endian. The reader checks every length
// against the file and builds the page's mesh from its corners.
#include "KmzEditor/GeoPdf.h"

enum : u32 {
  PdfPageCacheMinBytes = 80,
  PdfThumbnailMaxBytes = 262144,
};
// Milliseconds from 1601-01-01 to 1970-01-01.
enum : u64 { UnixEpochInFileTime = 11644473600000ull };

// Columns and rows of a cached page's mesh for its aspect (map height over
// width), never more than 400 points.
void chooseRasterMeshSize(f64 aspect, u32* columns, u32* rows);
// The thumbnail's size for a page of width x height: at most 65,536 pixels
// and 262,144 bytes of RGBA, with the page's aspect.
void choosePdfThumbnailSize(u32 width, u32 height, u32* thumbnailWidth, u32* thumbnailHeight);

// The ".pdfbin" of a rendered RGBA page; thumbnail is a scratch of
// PdfThumbnailMaxBytes. Returns the PNG writer's failure text, empty on
// success (a full writer is told by its overflow flag).
String writePdfPageCache(const String& sourceName, u32 page, u64 sourceUnixMs, const GeoPdfMap* map,
                         const u8* rgba, u32 width, u32 height, u8* thumbnail, ByteWriter* w);

// Reads a ".pdfbin" named name: the map of its corners and the page image
// decoded as RGB rows aligned to 4 bytes. The message on failure, else empty.
String readPdfPageCache(const String& name, const u8* data, u64 size, GeoPdfMap* map, u8* pixels,
                        u64 pixelCapacity, u32* width, u32* height, u8* scratch, u64 scratchSize);
