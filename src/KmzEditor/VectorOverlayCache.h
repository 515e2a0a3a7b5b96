#pragma once
// The ".kmlbin"/".kmzbin" cache of a parsed overlay: a 37-byte header with the
// source's write time and the table counts, the warning, the tables record by
// record (little-endian, no padding) and a 64 x 64 PNG preview. The format has
// no version field, so its layout is the check: a reader validates every
// count, length, index and coordinate and refuses the file whole.
#include "Maps/VectorOverlay.h"

enum : i32 {
  VectorOverlayCacheHeaderBytes = 37,
  VectorOverlayPreviewSize = 64,
};

// Writes the whole file; a short buffer shows in the writer's overflow flag.
// A counting writer measures it first.
void writeVectorOverlayCache(const VectorOverlay* overlay, ByteWriter* writer, u64 sourceTime);

// Fills an overlay from a cache: empty on success, else "Truncated file" or
// "Corrupted file", and then the overlay is left empty. Icons come back
// loaded without textures.
String readVectorOverlayCache(const u8* bytes, u64 length, VectorOverlay* overlay);

// Where the preview PNG lies, found by stepping over the records as the
// counts and lengths say; false when the file has no usable preview.
bool findVectorOverlayCachePreview(const u8* bytes, u64 length, u64* offset, u64* size);
// The source's write time (milliseconds since 1601) from the header; 0 when
// the file is too short.
u64 readVectorOverlayCacheSourceTime(const u8* bytes, u64 length);
