#pragma once
// The check of a downloaded tile before it is saved under "Tile Maps/".
#include "Foundation/String.h"

enum : i32 {
  // The decode area in the Platform: a PNG into its front, inflating behind.
  TileDecodeAreaSize = 20000000,
  TilePngPixelCapacity = 786432,
};

// What a downloaded body becomes before it is saved: checked as PNG or JPEG
// and, for a png basemap, a JPEG re-encoded as PNG. bytes and size are what
// to save (the body itself, or converted points at a page allocation that the
// caller owns); error is the request log's text when it is not to be saved.
struct TileBodyCheck {
  String error;
  const u8* bytes;
  u32 size;
  u8* converted;
  const char* mimeType;
};
TileBodyCheck checkDownloadedTile(const u8* body, i64 length, u32 saveAs, u8* decodeArea);
