/*
 * Builds a PNG byte stream in memory order: signature, header, one image chunk, end chunk. Rows
 * are converted to the saved channel count, Sub-filtered and gathered in a 64 KiB batch; a full
 * batch becomes one DEFLATE block, and the same bytes feed the running Adler-32. One BitWriter
 * spans the batches, because a block may end in the middle of a byte. Later refusals come after
 * bytes have been written, so a caller must check the returned text before using the output.
 */
#include "Foundation/PngWriter.h"

#include "Foundation/Deflate.h"
#include "Foundation/Formatter.h"

namespace {

struct Crc32Table {
  u32 entries[256];
};

Crc32Table makeCrc32Table() {
  Crc32Table t;
  for (u32 n = 0; n < 256; ++n) {
    u32 c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.entries[n] = c;
  }
  return t;
}

// Filled during static initialisation, so code run from another file's static initialiser cannot
// count on it.
const Crc32Table Crc32 = makeCrc32Table();

struct Adler32 {
  u32 a = 1;
  u32 b = 0;
};

void updateAdler32(Adler32* adler, const u8* data, i64 length) {
  while (length > 0) {
    // 5552 bytes is the most that cannot overflow the sums before the modulo.
    i64 n = length < 5552 ? length : 5552;
    for (i64 i = 0; i < n; ++i) {
      adler->a += data[i];
      adler->b += adler->a;
    }
    adler->a %= 65521;
    adler->b %= 65521;
    data += n;
    length -= n;
  }
}

// Starts from all ones and inverts at the end, as PNG's CRC-32 demands.
u32 chunkCrc32(const u8* data, i64 length) {
  u32 crc = 0xFFFFFFFFu;
  for (i64 i = 0; i < length; ++i) crc = Crc32.entries[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The CRC of the chunk type and data written since `start` (the type's
// offset); a counting pass or a full writer gets a placeholder of 0.
void writeChunkCrc(i64 start, ByteWriter* w) {
  u32 crc = 0;
  if (w->buffer && !w->overflow) crc = chunkCrc32(w->buffer + start, w->position - start);
  writeU32Be(crc, w);
}

}  // namespace

String* writePng(String* out, const u8* pixels, i32 width, u32 height, i32 rowAlignment, u32 colorFormat,
                 i32 saveAsColorFormat, ByteWriter* writer) {
  *out = emptyString();
  // An image without pixels has no valid PNG form; refuse before writing.
  if (width < 1 || height < 1) {
    formatIntInt(out, "Png width and height must be at least 1 (was @x@)", width, height);
    return out;
  }
  if (rowAlignment < 1) {
    formatInt(out, "Unsupported rowAlignment @", rowAlignment);
    return out;
  }
  static const u8 Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  // Indexed by channel count: 2 (grey and alpha) gives type 4, 3 (RGB) gives type 2.
  static const u8 ColorTypes[5] = {0, 0, 4, 2, 6};
  writeBytes(Signature, 8, writer);
  writeU32Be(13, writer);
  // Taken after the length field, since a chunk's CRC covers its type and data but not its length.
  i64 chunkStart = writer->position;
  writeCString("IHDR", writer);
  writeU32Be((u32)width, writer);
  writeU32Be(height, writer);
  writeByte(8, writer);
  writeByte(saveAsColorFormat >= 1 && saveAsColorFormat <= 4 ? ColorTypes[saveAsColorFormat] : 0, writer);
  writeByte(0, writer);
  writeByte(0, writer);
  writeByte(0, writer);
  writeChunkCrc(chunkStart, writer);
  if (saveAsColorFormat < 1 || saveAsColorFormat > 4) {
    formatInt(out, "Unsupported saveAsColorFormat @", saveAsColorFormat);
    return out;
  }

  LengthFieldMark length = reserveLengthField(LengthFieldU32Be, writer);
  chunkStart = writer->position;
  writeCString("IDAT", writer);
  writeByte(0x78, writer);
  writeByte(0x9C, writer);
  BitWriter bits = makeBitWriter(writer);

  u32 channels = (u32)saveAsColorFormat;
  // The extra byte holds the row's filter type. A 100 pixel RGBA row takes 401 bytes, so 163 rows
  // fit in a batch.
  i64 rowBytes = (i64)width * channels + 1;
  i64 rowsPerBatch = 65536 / rowBytes;
  // A row must fit in one batch whole: RGBA allows 16383 pixels (65533 bytes), while 16384 would
  // need 65537.
  if (rowsPerBatch == 0) {
    formatIntInt(out, "Png is too wide. Can't be more than @ (was @).", 65535 / saveAsColorFormat, width);
    return out;
  }
  if (colorFormat < 1 || colorFormat > 4) {
    formatInt(out, "Unsupported colorFormat @", colorFormat);
    return out;
  }
  i64 sourceStride = ((i64)width * colorFormat + rowAlignment - 1) / rowAlignment * rowAlignment;
  u8 batch[65536];
  Adler32 adler;
  for (u32 firstRow = 0; firstRow < height; firstRow += (u32)rowsPerBatch) {
    u32 rows = height - firstRow < (u64)rowsPerBatch ? height - firstRow : (u32)rowsPerBatch;
    u8* p = batch;
    for (u32 r = 0; r < rows; ++r) {
      const u8* source = pixels + (u64)(firstRow + r) * (u64)sourceStride;
      *p++ = 1;  // Sub
      // Sub predicts from the pixel to the left, taken as zero at the start of a row. Differences
      // wrap modulo 256: 250 followed by 4 is stored as 250, 10.
      u8 previous[4] = {0, 0, 0, 0};
      for (i32 x = 0; x < width; ++x, source += colorFormat) {
        u8 px[4];
        switch (colorFormat) {
          case 4: px[0] = source[0], px[1] = source[1], px[2] = source[2], px[3] = source[3]; break;
          case 3: px[0] = source[0], px[1] = source[1], px[2] = source[2], px[3] = 255; break;
          case 2: px[0] = px[1] = px[2] = source[0], px[3] = source[1]; break;
          default: px[0] = px[1] = px[2] = source[0], px[3] = 255; break;
        }
        u8 v[4];
        switch (channels) {
          case 4: v[0] = px[0], v[1] = px[1], v[2] = px[2], v[3] = px[3]; break;
          case 3: v[0] = px[0], v[1] = px[1], v[2] = px[2]; break;
          // Grey is the plain mean, rounded down: 10, 20, 40 gives 23.
          case 2: v[0] = (u8)((px[0] + px[1] + px[2]) / 3), v[1] = px[3]; break;
          default: v[0] = (u8)((px[0] + px[1] + px[2]) / 3); break;
        }
        for (u32 c = 0; c < channels; ++c) {
          *p++ = (u8)(v[c] - previous[c]);
          previous[c] = v[c];
        }
      }
    }
    i64 size = p - batch;
    // The last-block flag must be set on exactly the batch that reaches the final row, or a
    // decoder would stop early or read on.
    writeDeflateBlock(batch, size, firstRow + rows >= height ? 1 : 0, &bits);
    updateAdler32(&adler, batch, size);
  }
  // Goes straight to the writer, past the BitWriter, so the final block must have put out its last
  // bits by now.
  writeU32Be(adler.b << 16 | adler.a, writer);
  // The compressed size is known only here, hence the field reserved earlier.
  patchLengthField(&length, (u64)(writer->position - length.position - 4));
  writeChunkCrc(chunkStart, writer);
  writeU32Be(0, writer);
  chunkStart = writer->position;
  writeCString("IEND", writer);
  writeChunkCrc(chunkStart, writer);
  return out;
}
