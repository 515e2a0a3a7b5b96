/*
 * Decodes a PNG into a caller's pixel buffer, using caller-supplied scratch memory. A first walk
 * over the chunks checks their bounds and gathers the header, palette and transparency; a second
 * feeds the IDAT data through one inflater into the scratch. Each row is then unfiltered in place
 * there and converted to the requested channels. The second walk relies on the bounds proved by
 * the first, and rows must go from top to bottom, since a filter may refer to the row above. A
 * failure stores its text in the result and ends the decoding.
 */
#include "Foundation/PngReader.h"

#include <cstring>

#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Foundation/Inflate.h"
#include "Foundation/Profiler.h"

namespace {

// A chunk type is its four ASCII letters read as one big-endian number, so 'I' 'H' 'D' 'R' is 49
// 48 44 52 in hexadecimal and compares directly with a loaded word.
enum : u32 {
  ChunkIHDR = 0x49484452,
  ChunkIDAT = 0x49444154,
  ChunkPLTE = 0x504C5445,
  ChunkTRNS = 0x74524E53,
};

// Expects a color type that has already been checked, since the default case accepts 8 and 16 for
// whatever else comes in.
bool depthAllowed(u32 colorType, u32 depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default: return depth == 8 || depth == 16;
  }
}

// What the first walk learns about the image. samples is what the file stores per pixel and
// channels what the output gets; a palette image has 1 sample but may have 4 channels.
struct PngImage {
  u32 width;
  u32 height;
  u32 depth;
  u32 colorType;
  u32 samples;  // per pixel
  u32 channels;
  i32 paletteCount;
  u8 palette[256 * 3];
  u8 transparency[256];
  u8 paletteOut[256][4];  // each entry as the output channels write it
};

// The output pixel of each palette entry, made once per image.
void makePaletteOutput(PngImage* im) {
  // Needs the final channel count as well as the full palette. Gray is the plain mean of the three
  // colors: (10, 20, 60) becomes 30.
  for (u32 i = 0; i < 256; ++i) {
    const u8* p = im->palette + 3 * i;
    u8 gray = (u8)((p[0] + p[1] + p[2]) / 3), a = im->transparency[i];
    u8* o = im->paletteOut[i];
    if (im->channels <= 2) {
      o[0] = gray;
      o[1] = a;
      o[2] = o[3] = 0;
    } else {
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
      o[3] = a;
    }
  }
}

// A run of palette indices to output pixels through the table; false when an
// index lies beyond the palette (the caller's slow path then names it).
// Pixels are written as four bytes while that stays inside the run, the
// spare ones overwritten by the next pixels; the last few exactly.
typedef u8 IndexLanes __attribute__((vector_size(16)));

// The whole run is checked before the first write, so a false result leaves the output untouched.
// An empty palette fails here for any index.
bool expandPaletteRun(const PngImage* im, const u8* indices, u32 count, u8* out) {
  // The highest index, sixteen lanes at a time.
  IndexLanes lanes = {};
  u32 x = 0;
  for (; x + 16 <= count; x += 16) {
    IndexLanes v;
    memcpy(&v, indices + x, 16);
    // The comparison works lane by lane, so each lane keeps its own running maximum.
    lanes = lanes > v ? lanes : v;
  }
  u8 highest = 0;
  for (u32 k = 0; k < 16; ++k) highest = lanes[k] > highest ? lanes[k] : highest;
  for (; x < count; ++x) highest = indices[x] > highest ? indices[x] : highest;
  if (highest >= im->paletteCount) return false;
  u32 channels = im->channels;
  u64 end = (u64)count * channels;
  // With 5 pixels of 3 channels, end is 15: pixels 0 to 3 are written as four bytes, the last of
  // them ending at 13, while pixel 4 would reach 16 and is left to the exact loop.
  for (x = 0; (u64)x * channels + 4 <= end; ++x) memcpy(out + (u64)x * channels, im->paletteOut[indices[x]], 4);
  for (; x < count; ++x) memcpy(out + (u64)x * channels, im->paletteOut[indices[x]], channels);
  return true;
}

// A palette row: eight-bit indices straight from the row, narrower ones
// unpacked a stretch at a time.
bool expandPaletteRow(const PngImage* im, const u8* row, u8* out) {
  u32 width = im->width, depth = im->depth;
  if (depth == 8) return expandPaletteRun(im, row, width, out);
  u8 indices[256];
  u32 perByte = 8 / depth, mask = (1u << depth) - 1;
  for (u32 x = 0; x < width; x += 256) {
    u32 count = width - x < 256 ? width - x : 256;
    for (u32 k = 0; k < count; ++k) {
      // Pixels are packed from the high bits down. At depth 2, pixel 5 is in byte 1 with bit = 2,
      // so a shift by 4 brings it to the bottom.
      u32 bit = (x + k) % perByte * depth;
      indices[k] = (u8)((row[(x + k) / perByte] >> (8 - depth - bit)) & mask);
    }
    if (!expandPaletteRun(im, indices, count, out + (u64)x * im->channels)) return false;
  }
  return true;
}

// Returns the neighbour (a left, b above, c above left) closest to a + b - c. For 10, 20, 12 the
// estimate is 18, the distances are 8, 2 and 6, and the result is 20. Ties must go to a, then b,
// then c, as the encoder made the same choice.
inline u8 paethPredictor(i32 a, i32 b, i32 c) {
  i32 p = a + b - c;
  i32 pa = p > a ? p - a : a - p;
  i32 pb = p > b ? p - b : b - p;
  i32 pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return (u8)a;
  return (u8)(pb <= pc ? b : c);
}

// Undoes the row's filter in place; `up` is the unfiltered row above or null.
bool unfilterRow(u8 type, u8* row, const u8* up, u64 count, u32 distance) {
  switch (type) {
    case 0: return true;
    case 1:
      for (u64 i = distance; i < count; ++i) row[i] = (u8)(row[i] + row[i - distance]);
      return true;
    case 2:
      if (up)
        for (u64 i = 0; i < count; ++i) row[i] = (u8)(row[i] + up[i]);
      return true;
    case 3:
      if (up) {
        for (u64 i = 0; i < distance && i < count; ++i) row[i] = (u8)(row[i] + (up[i] >> 1));
        // The two bytes are added as int, so the carry survives until the halving: 255 and 255
        // give 255.
        for (u64 i = distance; i < count; ++i) row[i] = (u8)(row[i] + ((row[i - distance] + up[i]) >> 1));
      } else {
        for (u64 i = distance; i < count; ++i) row[i] = (u8)(row[i] + (row[i - distance] >> 1));
      }
      return true;
    case 4:
      if (up) {
        // The first pixel has nothing to its left, so the predictor reduces to the byte above.
        for (u64 i = 0; i < distance && i < count; ++i) row[i] = (u8)(row[i] + up[i]);
        for (u64 i = distance; i < count; ++i)
          row[i] = (u8)(row[i] + paethPredictor(row[i - distance], up[i], up[i - distance]));
      } else {
        // With no row above, Paeth always picks the left neighbour.
        for (u64 i = distance; i < count; ++i) row[i] = (u8)(row[i] + row[i - distance]);
      }
      return true;
    default: return false;
  }
}

// Samples narrower than a byte start at its high bits: at depth 4, index 3 begins at bit 12, which
// is the low half of byte 1. A 16-bit sample comes back in full and is scaled by the caller.
inline u32 readSample(const u8* row, u64 index, u32 depth) {
  if (depth == 8) return row[index];
  if (depth == 16) return loadU16Be(row + 2 * index);
  u64 bit = index * depth;
  return (u32)(row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// Takes components already scaled to 0 to 255. One or two channels receive the mean of r, g and b,
// so a gray source passes through unchanged.
inline void writePixel(u8* out, u32 channels, u32 r, u32 g, u32 b, u32 a) {
  switch (channels) {
    case 1: out[0] = (u8)((r + g + b) / 3); break;
    case 2:
      out[0] = (u8)((r + g + b) / 3);
      out[1] = (u8)a;
      break;
    case 3:
      out[0] = (u8)r;
      out[1] = (u8)g;
      out[2] = (u8)b;
      break;
    default:
      out[0] = (u8)r;
      out[1] = (u8)g;
      out[2] = (u8)b;
      out[3] = (u8)a;
      break;
  }
}

// Converts one unfiltered row to the output channels; false after storing
// the failure text.
bool convertRow(const PngImage* im, const u8* row, u8* out, ImageDecodeResult* result) {
  u32 width = im->width, channels = im->channels, depth = im->depth;
  if (depth == 8 && im->colorType != 3) {
    // Equal counts also mean equal order here, since palette images are excluded: gray, gray with
    // alpha, RGB and RGBA rows are copied as they stand.
    if (im->samples == channels) {
      memcpy(out, row, (size_t)width * channels);
      return true;
    }
    if (im->colorType == 2 && channels == 4) {
      for (u32 x = 0; x < width; ++x, row += 3, out += 4) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
        out[3] = 255;
      }
      return true;
    }
    if (im->colorType == 6 && channels == 3) {
      for (u32 x = 0; x < width; ++x, row += 4, out += 3) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
      }
      return true;
    }
  }
  // On a bad index the run fails without saying which one it was; the loop below then repeats the
  // row pixel by pixel and stops at the first such index to report it.
  if (im->colorType == 3 && channels > 0 && expandPaletteRow(im, row, out)) return true;
  u32 maxValue = (1u << depth) - 1;
  for (u32 x = 0; x < width; ++x, out += channels) {
    u64 first = (u64)x * im->samples;
    if (im->colorType == 3) {
      u32 index = readSample(row, first, depth);
      if ((i32)index >= im->paletteCount) {
        formatIntInt(&result->error, "Palette index @ is beyond palette length @", index, im->paletteCount);
        return false;
      }
      const u8* p = im->palette + 3 * index;
      writePixel(out, channels, p[0], p[1], p[2], im->transparency[index]);
      continue;
    }
    u32 s[4];
    for (u32 k = 0; k < im->samples; ++k) {
      u32 v = readSample(row, first + k, depth);
      // Stretches the sample range to 0 to 255, rounding down: at depth 4, 9 becomes 9 * 255 / 15
      // = 153. At depth 16 the largest product, 65535 * 255, still fits 32 bits.
      s[k] = depth == 8 ? v : v * 255 / maxValue;
    }
    switch (im->colorType) {
      case 0: writePixel(out, channels, s[0], s[0], s[0], 255); break;
      case 2: writePixel(out, channels, s[0], s[1], s[2], 255); break;
      case 4: writePixel(out, channels, s[0], s[0], s[0], s[1]); break;
      default: writePixel(out, channels, s[0], s[1], s[2], s[3]); break;
    }
  }
  return true;
}

}  // namespace

// Returns the result it was given in all cases; the error text tells failure from success.
// Channels 0 asks for the image's own layout. The scratch must hold the whole inflated image with
// one filter byte per row: an 8-bit RGB image of 100 x 50 needs (300 + 1) * 50 = 15050 bytes.
ImageDecodeResult* parsePng(ImageDecodeResult* result, const u8* bytes, i64 length, u8* pixels,
                            i64 imageBufferCapacity, u32 channels, u8 rowAlignment, u8* scratch,
                            u64 scratchCapacity) {
  ProfilingScope profilingScope("Parse PNG");
  memset(result, 0, sizeof *result);
  result->channels = channels;
  result->pixels = pixels;
  if (!bytes) {
    result->error = makeString("PNG bytes pointer was NULL");
    return result;
  }
  // 20 bytes are the signature and one chunk without data (8 + 12).
  if (length < 20) {
    formatInt(&result->error, "PNG was too small (@ bytes)", length);
    return result;
  }
  static const u8 Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (memcmp(bytes, Signature, 8) != 0) {
    i64 found[8];
    void* arguments[8];
    u32 kinds[8];
    for (int i = 0; i < 8; ++i) {
      found[i] = bytes[i];
      arguments[i] = &found[i];
      kinds[i] = FormatArgInt;
    }
    formatArgs(&result->error,
               "PNG does not begin with the correct 8-byte sequence. Found: @ @ @ @ @ @ @ @, Expected 137 80 78 71 "
               "13 10 26 10",
               arguments, kinds, 8);
    return result;
  }
  if (channels > 4) {
    formatInt(&result->error, "Unsupported channel count @ (expected 0 to 4)", channels);
    return result;
  }
  // The alignment is a divisor in the stride computation, so 0 must not get through.
  if (rowAlignment < 1) {
    result->error = makeString("Row alignment must be at least 1");
    return result;
  }

  PngImage im;
  memset(&im, 0, sizeof im);
  // Palette entries that a short or absent tRNS chunk does not cover stay opaque.
  memset(im.transparency, 255, sizeof im.transparency);
  bool seenHeader = false, seenTransparency = false;
  i64 afterHeader = 0;
  for (i64 offset = 8; offset < length;) {
    // Twelve bytes are the chunk's length, type and CRC. The first test makes the length readable;
    // the second makes sure data and CRC fit. With 20 bytes left, the data may have at most 8.
    // Comparing with what remains avoids adding an unchecked length to the offset.
    if (length - offset < 12 || (i64)loadU32Be(bytes + offset) > length - offset - 12) {
      formatInt(&result->error, "PNG terminated unexpectedly (@ bytes)", length);
      return result;
    }
    u32 chunkLength = loadU32Be(bytes + offset);
    u32 type = loadU32Be(bytes + offset + 4);
    const u8* data = bytes + offset + 8;
    // Only the first IHDR is read, so a later one cannot change the dimensions after they have
    // been checked.
    if (type == ChunkIHDR && !seenHeader) {
      if (chunkLength < 13) {
        formatInt(&result->error, "IHDR Chunk is too small (@ bytes)", chunkLength);
        return result;
      }
      im.width = result->width = loadU32Be(data);
      im.height = result->height = loadU32Be(data + 4);
      if (im.width == 0 || im.height == 0) {
        formatIntInt(&result->error, "Width or height is 0 (@x@)", im.width, im.height);
        return result;
      }
      im.depth = data[8];
      im.colorType = data[9];
      if (data[11] != 0) {
        formatInt(&result->error, "Unsupported PNG filter method (@)", data[11]);
        return result;
      }
      if (data[12] != 0) {
        formatInt(&result->error, "Unsupported PNG interlace method (@)", data[12]);
        return result;
      }
      if (data[10] != 0) {
        formatInt(&result->error, "Unsupported PNG compression method (@)", data[10]);
        return result;
      }
      // Must come before the depth check and the table lookup below, which has seven entries
      // indexed by the color type.
      if (im.colorType > 6 || im.colorType == 1 || im.colorType == 5) {
        formatInt(&result->error, "Unsupported color type (@)", im.colorType);
        return result;
      }
      if (!depthAllowed(im.colorType, im.depth)) {
        formatIntInt(&result->error, "Unsupported bit depth @ for color type @", im.depth, im.colorType);
        return result;
      }
      static const u32 SamplesOfType[7] = {1, 0, 3, 1, 2, 0, 4};
      im.samples = SamplesOfType[im.colorType];
      seenHeader = true;
      // The second walk starts here. The chunk's real length is used, since more than 13 bytes are
      // accepted.
      afterHeader = offset + 12 + chunkLength;
    } else if (type == ChunkPLTE) {
      if (chunkLength > sizeof im.palette) {
        formatInt(&result->error, "PLTE chunk is too large (@ bytes, at most 768)", chunkLength);
        return result;
      }
      // An incomplete last entry is not counted: 10 bytes make 3 entries.
      im.paletteCount = (i32)(chunkLength / 3);
      memcpy(im.palette, data, chunkLength);
    } else if (type == ChunkTRNS) {
      if (chunkLength > sizeof im.transparency) {
        formatInt(&result->error, "tRNS chunk is too large (@ bytes, at most 256)", chunkLength);
        return result;
      }
      seenTransparency = true;
      memcpy(im.transparency, data, chunkLength);
    }
    // Tested after the chunk has been handled, so the first chunk passes only if it was the header
    // itself.
    if (!seenHeader) {
      formatHex(&result->error, "IHDR Chunk was not the first chunk (found @)", type, 8);
      return result;
    }
    offset += 12 + (i64)chunkLength;
  }

  // Chosen after the walk, because a palette image gets a fourth channel only if a tRNS chunk
  // turned up.
  if (channels == 0) {
    static const u32 StoredChannels[7] = {1, 0, 3, 3, 2, 0, 4};
    channels = StoredChannels[im.colorType];
    if (im.colorType == 3 && seenTransparency) channels = 4;
  }
  im.channels = result->channels = channels;
  // Rounds the row up to the alignment: 5 pixels of 3 channels take 15 bytes, which alignment 4
  // makes (15 + 3) / 4 * 4 = 16.
  u64 stride = ((u64)channels * im.width + rowAlignment - 1) / rowAlignment * rowAlignment;
  // The result's field saturates at 32 bits, while the size check and the row addresses use the
  // 64-bit value. Dimensions, channels and stride are stored before the size check, so they can be
  // read even when the buffer is too small.
  result->stride = stride > UINT32_MAX ? UINT32_MAX : (u32)stride;
  i64 required = imageBytesRequired(stride, im.height);
  i64 capacity = pixels ? imageBufferCapacity : 0;
  if (!imageFitsCapacity(required, capacity)) {
    formatIntIntIntIntIntInt(&result->error,
                             "@x@ image with @ channels and with rows starting on multiples of @ bytes requires @ "
                             "bytes of memory. imageBufferCapacity was only @",
                             im.width, im.height, channels, rowAlignment, required, imageBufferCapacity);
    return result;
  }

  // Second walk: the IDAT chunks form one zlib stream.
  InflateState inflater;
  memset(&inflater, 0, sizeof inflater);
  inflater.output = scratch;
  // Without scratch memory the capacity is 0. A size beyond the signed range is clamped, as the
  // cast would otherwise turn it negative.
  inflater.capacity = scratch ? (scratchCapacity > (u64)INT64_MAX ? INT64_MAX : (i64)scratchCapacity) : 0;
  // Starting as unfinished lets a file without any IDAT chunk fail the check after the walk.
  i32 inflated = InflateNeedInput;
  u8 zlibHeader[2];
  i32 headerBytes = 0;
  bool headerChecked = false;
  i64 cursor = 0, trailing = 0;
  // No bounds are tested here because the first walk has covered these same chunks. Other chunk
  // types are passed over, even between IDAT chunks.
  for (i64 offset = afterHeader; offset < length;) {
    u32 chunkLength = loadU32Be(bytes + offset);
    i64 start = offset + 8, end = start + chunkLength;
    if (loadU32Be(bytes + offset + 4) == ChunkIDAT) {
      cursor = start;
      // The two header bytes may be split over tiny chunks.
      while (headerBytes < 2 && cursor < end) zlibHeader[headerBytes++] = bytes[cursor++];
      if (headerBytes == 2 && !headerChecked) {
        headerChecked = true;
        // The low half of the first byte is the method and the high half the window size, as a
        // power of two less 8. For 0x78 these are 8 and 7, a window of 2^15 = 32768 bytes.
        if ((zlibHeader[0] & 15) != 8) {
          formatInt(&result->error, "Invalid Zlib compression method (found @, should be 8)", zlibHeader[0] & 15);
          return result;
        }
        if ((zlibHeader[0] >> 4) > 7) {
          formatInt(&result->error, "PNG spec forbids LZ77 window sizes greater than 32768 (CINFO was @)",
                    zlibHeader[0] >> 4);
          return result;
        }
        if (zlibHeader[1] & 0x20) {
          formatHex(&result->error, "PNG spec forbids Zlib dictionaries (FLAGS was 0x@)", zlibHeader[1], 2);
          return result;
        }
      }
      // Once the stream has ended, the data of further IDAT chunks is only counted, for the
      // checksum length test below.
      if (inflated == InflateDone) {
        trailing += end - cursor;
      } else if (headerBytes == 2) {
        // The state carries over from chunk to chunk, so a DEFLATE block may be split anywhere.
        // The cursor moves on to the first unread byte, from which the trailing bytes are counted.
        inflated = inflate(bytes, &cursor, end, &inflater);
        if (inflated == InflateOutputFull) {
          result->error = makeString("Inflated data didn't fit in the scratch memory");
          return result;
        }
        if (inflated == InflateMalformed) {
          result->error = makeString("Deflated data was incorrectly formatted");
          return result;
        }
        if (inflated == InflateDone) trailing += end - cursor;
      }
    }
    // Steps over the CRC to the next chunk.
    offset = end + 4;
  }
  if (inflated != InflateDone) {
    result->error = makeString("Reached the end of the deflated data, but there were still more IDAT chunks");
    return result;
  }
  // What follows the last DEFLATE block must be the Adler-32 alone, which
  // writers may split over further IDAT chunks.
  if (trailing != 4) {
    result->error = makeString("Reached the end of the deflated data, but there were still more bytes before the Zlib crc");
    return result;
  }

  // Rows start on whole bytes: 10 pixels at depth 1 need (10 + 7) / 8 = 2 bytes. The extra byte in
  // needed is the filter type ahead of each row.
  u64 rowBytes = ((u64)im.depth * im.width * im.samples + 7) / 8;
  u64 needed = (rowBytes + 1) * im.height;
  // Checked before any row is touched, so the loop below reads only inflated bytes. Surplus output
  // is accepted.
  if ((u64)inflater.position < needed) {
    formatIntInt(&result->error, "PNG image data is too short (@ bytes, the rows need @)", inflater.position,
                 (i64)needed);
    return result;
  }
  if (im.colorType == 3) makePaletteOutput(&im);
  // One whole pixel in bytes, 6 for 16-bit RGB, or 1 when several pixels share a byte.
  u32 distance = im.depth >= 8 ? im.depth / 8 * im.samples : 1;
  const u8* above = nullptr;
  for (u32 y = 0; y < im.height; ++y) {
    u8* row = scratch + (u64)y * (rowBytes + 1);
    if (!unfilterRow(row[0], row + 1, above, rowBytes, distance)) {
      formatInt(&result->error, "Unsupported row filter type @", row[0]);
      return result;
    }
    if (!convertRow(&im, row + 1, pixels + (u64)y * stride, result)) return result;
    // Points into the scratch and not the output, because filters work on the stored bytes and not
    // on the converted pixels.
    above = row + 1;
  }
  result->pixels = pixels;
  return result;
}
