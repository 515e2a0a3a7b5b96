#include "Foundation/Zip.h"

#include <cstring>

#include "Foundation/Deflate.h"
#include "Foundation/Formatter.h"

enum : u32 {
  LocalHeaderSignature = 0x04034B50,
  CentralRecordSignature = 0x02014B50,
  EndRecordSignature = 0x06054B50,
  DataDescriptorSignature = 0x08074B50,
};
enum : i64 {
  LocalHeaderSize = 30,
  CentralRecordSize = 46,
  EndRecordSize = 22,
  DataDescriptorSize = 16,
};
static const u16 LocalHeaderTime = 0x5F5A;    // 11:58:52
static const u16 CentralRecordTime = 0x74F1;  // 14:39:34
static const u16 ArchiveDate = 0x5794;        // 2023-12-20

struct Crc32Table {
  u32 v[256];
};
static constexpr Crc32Table makeCrc32Table() {
  Crc32Table t = {};
  for (u32 n = 0; n < 256; ++n) {
    u32 c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.v[n] = c;
  }
  return t;
}
static constexpr Crc32Table crc32Table = makeCrc32Table();

u32 updateCrc32(u32 crc, const u8* data, i64 length) {
  u32 c = crc ^ 0xFFFFFFFFu;
  for (i64 i = 0; i < length; ++i) c = crc32Table.v[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

static inline u16 readU16(const u8* p) { return (u16)(p[0] | (p[1] << 8)); }
static inline u32 readU32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }

static ZipDirectory* failWalk(ZipDirectory* out, String error) {
  out->error = error;
  return out;
}

static ZipDirectory* truncatedRecord(ZipDirectory* out, i64 offset) {
  String error;
  formatInt(&error, "Truncated ZIP record at offset @", offset);
  return failWalk(out, error);
}

static ZipDirectory* missingData(ZipDirectory* out, String name) {
  String error;
  formatStr(&error, "Could not find data for @", name);
  return failWalk(out, error);
}

ZipDirectory* readZipDirectory(ZipDirectory* out, const u8* bytes, i64 length) {
  out->count = 0;
  out->error = emptyString();
  if (!bytes || length < 8) return out;

  i64 cursor = 0;
  while (length - cursor >= 4) {
    const u8* p = bytes + cursor;
    u32 signature = readU32(p);
    if (signature == LocalHeaderSignature) {
      if (length - cursor < LocalHeaderSize) return truncatedRecord(out, cursor);
      u16 flags = readU16(p + 6);
      u16 method = readU16(p + 8);
      u32 compressedSize = readU32(p + 18);
      u32 uncompressedSize = readU32(p + 22);
      i64 nameLength = readU16(p + 26);
      i64 extraLength = readU16(p + 28);
      if (length - cursor - LocalHeaderSize < nameLength + extraLength) return truncatedRecord(out, cursor);
      String name = stringFromBytes(p + LocalHeaderSize, nameLength);
      i64 dataStart = cursor + LocalHeaderSize + nameLength + extraLength;
      i64 next;
      // Sizes deferred to a data descriptor: both zero, or (as Info-ZIP
      // writes when streaming) flag bit 3 with a zero compressed size.
      bool deferred = compressedSize == 0 && (uncompressedSize == 0 || (flags & 8));
      if (deferred) {
        i64 at = dataStart;
        while (length - at >= 4) {
          u32 s = readU32(bytes + at);
          if (s == LocalHeaderSignature || s == CentralRecordSignature) break;
          ++at;
        }
        if (length - at <= 8) return missingData(out, name);
        if (at == dataStart) {
          // An empty entry with no descriptor: the next record follows at once.
          compressedSize = 0;
          uncompressedSize = 0;
        } else {
          if (at - dataStart < 8) return missingData(out, name);
          compressedSize = readU32(bytes + at - 8);
          uncompressedSize = readU32(bytes + at - 4);
          if ((i64)compressedSize > at - 8 - dataStart) return missingData(out, name);
        }
        next = at;
      } else {
        if ((i64)compressedSize > length - dataStart) return missingData(out, name);
        next = dataStart + compressedSize;
      }
      if (out->count < ZipMaxEntries) {
        ZipEntry* e = &out->entries[out->count++];
        e->name = name;
        e->data = bytes + dataStart;
        e->compressedSize = compressedSize;
        e->uncompressedSize = uncompressedSize;
        e->localHeaderOffset = (u64)cursor;
        e->dataOffset = (u64)dataStart;
        e->method = method;
        e->confirmed = 0;
      }
      cursor = next;
    } else if (signature == CentralRecordSignature) {
      if (length - cursor < CentralRecordSize) return truncatedRecord(out, cursor);
      u64 localOffset = readU32(p + 42);
      for (i32 i = 0; i < out->count; ++i) {
        if (out->entries[i].localHeaderOffset == localOffset) out->entries[i].confirmed = 1;
      }
      cursor += CentralRecordSize + readU16(p + 28) + readU16(p + 30) + readU16(p + 32);
    } else if (signature == EndRecordSignature) {
      // A cut-off end record after a complete directory loses nothing.
      if (length - cursor < EndRecordSize) break;
      cursor += EndRecordSize + readU16(p + 20);
    } else if (signature == DataDescriptorSignature) {
      // A descriptor after data whose sizes the local header already gave.
      cursor += DataDescriptorSize;
    } else {
      return failWalk(out, makeString("Can not find next header"));
    }
  }

  i32 kept = 0;
  for (i32 i = 0; i < out->count; ++i) {
    if (out->entries[i].confirmed) out->entries[kept++] = out->entries[i];
  }
  out->count = kept;
  return out;
}

// Sizes and offsets past 32 bits cannot be written without ZIP64: such an
// archive would be corrupt, so it is refused like a full writer.
static void refuseIfOver32Bits(u64 value, ByteWriter* writer) {
  if (value > 0xFFFFFFFFu) writer->overflow = 1;
}

ZipEntryRecord* writeZipFileEntry(ZipEntryRecord* out, i32 method, const String* name, const u8* data, u64 size,
                                  u64* counter, ByteWriter* writer) {
  memset(out, 0, sizeof(*out));
  out->localHeaderOffset = writer->position;
  out->uncompressedSize = size;
  out->name = *name;
  out->method = method == 8 ? 8 : 0;
  refuseIfOver32Bits((u64)writer->position, writer);
  refuseIfOver32Bits(size, writer);

  writeU32Le(LocalHeaderSignature, writer);
  writeU16Le(10, writer);  // version needed to extract
  writeU16Le(0, writer);   // flags
  writeU16Le(out->method, writer);
  writeU16Le(LocalHeaderTime, writer);
  writeU16Le(ArchiveDate, writer);
  if (writer->buffer) out->crc32 = updateCrc32(0, data, (i64)size);
  writeU32Le(out->crc32, writer);
  LengthFieldMark compressedField = reserveLengthField(LengthFieldU32Le, writer);
  writeU32Le((u32)size, writer);
  writeU16Le(name->length, writer);
  writeU16Le(0, writer);  // extra field length
  writeBytes(name->text, name->length, writer);

  i64 dataStart = writer->position;
  if (out->method == 8) {
    BitWriter bits = makeBitWriter(writer);
    writeDeflateBlock(data, (i64)size, 1, &bits);
  } else {
    writeBytes(data, (i64)size, writer);
  }
  out->compressedSize = writer->position - dataStart;
  refuseIfOver32Bits((u64)out->compressedSize, writer);
  patchLengthField(&compressedField, (u64)out->compressedSize);
  if (counter) *counter += 50 + name->length;
  return out;
}

void writeZipCentralDirectoryEntry(const ZipEntryRecord* record, ByteWriter* writer) {
  writeU32Le(CentralRecordSignature, writer);
  writeU16Le(63, writer);  // version made by
  writeU16Le(10, writer);  // version needed to extract
  writeU16Le(0, writer);   // flags
  writeU16Le(record->method, writer);
  writeU16Le(CentralRecordTime, writer);
  writeU16Le(ArchiveDate, writer);
  writeU32Le(record->crc32, writer);
  writeU32Le((u32)record->compressedSize, writer);
  writeU32Le((u32)record->uncompressedSize, writer);
  writeU16Le(record->name.length, writer);
  writeU16Le(0, writer);  // extra field length
  writeU16Le(0, writer);  // comment length
  writeU16Le(0, writer);  // disk number start
  writeU16Le(0, writer);  // internal attributes
  writeU32Le(0, writer);  // external attributes
  writeU32Le((u32)record->localHeaderOffset, writer);
  writeBytes(record->name.text, record->name.length, writer);
}

void writeZipEndOfCentralDirectory(i32 entryCount, i64 directoryStart, ByteWriter* writer) {
  i64 directoryEnd = writer->position;
  refuseIfOver32Bits((u64)directoryEnd, writer);
  if (entryCount > 0xFFFF) writer->overflow = 1;
  writeU32Le(EndRecordSignature, writer);
  writeU16Le(0, writer);  // this disk
  writeU16Le(0, writer);  // disk of the central directory
  writeU16Le((u16)entryCount, writer);
  writeU16Le((u16)entryCount, writer);
  writeU32Le((u32)(directoryEnd - directoryStart), writer);
  writeU32Le((u32)directoryStart, writer);
  writeU16Le(0, writer);  // comment length
}
