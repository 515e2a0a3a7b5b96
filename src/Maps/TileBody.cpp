/*
 * Decides whether a downloaded tile may be saved, and as which bytes. The first two bytes pick the
 * parser, a complete decode into the caller's scratch area must succeed, and then the wanted file
 * type either passes the body through unchanged or has a JPEG's pixels encoded as PNG into pages
 * of their own. A failure returns at once with an error text and no bytes.
 */
#include "Maps/TileBody.h"

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/JpegReader.h"
#include "Foundation/PngReader.h"
#include "Foundation/PngWriter.h"
#include "OsLayer/PageAllocation.h"

TileBodyCheck checkDownloadedTile(const u8* body, i64 length, u32 saveAs, u8* decodeArea) {
  TileBodyCheck check = {};
  u32 png = length >= 2 && body[0] == 0x89 && body[1] == 'P';
  u32 jpeg = length >= 2 && body[0] == 0xFF && body[1] == 0xD8;
  ImageDecodeResult image = {};
  // Decoded with the tile loader's limits, rows aligned to 4 bytes and, for
  // what is saved as PNG, the loader's PNG capacity: an image the loader
  // cannot hold would be saved, found corrupt at every load, deleted and
  // downloaded again.
  if (png) {
    // Pixels may fill the first 786432 bytes, which 512 by 512 texels of three bytes do exactly.
    parsePng(&image, body, length, decodeArea, TilePngPixelCapacity, 3, 4, decodeArea + TilePngPixelCapacity,
             TileDecodeAreaSize - TilePngPixelCapacity);
  } else if (jpeg) {
    parseJpeg(&image, body, length, decodeArea, saveAs == 1 ? (i64)TileDecodeAreaSize : (i64)TilePngPixelCapacity, 3,
              4);
  } else {
    u8 start[2] = {length > 0 ? body[0] : (u8)0, length > 1 ? body[1] : (u8)0};
    String bytes = stringFromHexBytes(start, length < 2 ? (length < 0 ? 0 : length) : 2);
    String inner;
    formatStr(&inner, "Unrecognized start bytes: @", bytes);
    formatStr(&check.error, "Failed to parse download: @", inner);
    return check;
  }
  if (image.error.length) {
    formatStr(&check.error, "Failed to parse download: @", image.error);
    return check;
  }
  if (saveAs == 1) {
    if (png) {
      check.error = makeString("Converting from png to jpeg isn't supported");
      return check;
    }
    // bytes still points into the caller's body and converted stays null, so the body has to
    // outlive the save.
    check.bytes = body, check.size = (u32)length, check.mimeType = "image/jpeg";
    return check;
  }
  check.mimeType = "image/png";
  if (png) {
    check.bytes = body, check.size = (u32)length;
    return check;
  }
  // The encoder runs twice over the same pixels: the first pass only counts, so that the second
  // can write into an allocation of that size.
  ByteWriter measure = makeCountingWriter();
  String error;
  writePng(&error, image.pixels, (i32)image.width, image.height, 4, 3, 3, &measure);
  if (error.length || measure.overflow) {
    formatStr(&check.error, "Failed to convert to png: @", error);
    return check;
  }
  u8* buffer = measure.position <= INT32_MAX ? (u8*)allocatePages((i32)measure.position) : nullptr;
  if (!buffer) {
    formatStr(&check.error, "Failed to allocate @ of memory", formatByteCount(measure.position));
    return check;
  }
  ByteWriter out = makeByteWriter(buffer, measure.position);
  writePng(&error, image.pixels, (i32)image.width, image.height, 4, 3, 3, &out);
  if (error.length || out.overflow) {
    // converted is not set yet, so the caller could not free these pages.
    freePages(buffer);
    formatStr(&check.error, "Failed to convert to png: @", error);
    return check;
  }
  check.converted = buffer;
  check.bytes = buffer;
  check.size = (u32)out.position;
  return check;
}
