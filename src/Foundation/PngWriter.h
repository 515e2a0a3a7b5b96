#pragma once
// 8-bit pixels to a PNG file: IHDR, one IDAT (a zlib stream of one dynamic
// DEFLATE block per batch of Sub-filtered rows), IEND. A writer with a null
// buffer measures the file first.
#include "Foundation/String.h"

// Colour formats are channel counts: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
// Source row r starts at r x (width x colorFormat rounded up to a multiple of
// rowAlignment). Returns out: empty on success, else the failure text; a full
// writer is told by its overflow flag.
String* writePng(String* out, const u8* pixels, i32 width, u32 height, i32 rowAlignment, u32 colorFormat,
                 i32 saveAsColorFormat, ByteWriter* writer);
