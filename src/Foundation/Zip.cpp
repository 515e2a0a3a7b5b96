#include "Foundation/Zip.h"

#include <cstring>

#include "Foundation/ByteReader.h"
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

struct ZipCrc32Table {
  u32 v[256];
};
static constexpr ZipCrc32Table makeZipCrc32Table() {
  ZipCrc32Table t = {};
  for (u32 n = 0; n < 256; ++n) {
    u32 c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.v[n] = c;
  }
  return t;
}
static constexpr ZipCrc32Table crc32Table = makeZipCrc32Table();

u32 updateCrc32(u32 crc, const u8* data, i64 length) {
  u32 c = crc ^ 0xFFFFFFFFu;
  for (i64 i = 0; i < length; ++i) c = crc32Table.v[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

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

// A cut name would open or write a different file than the archive means.
static ZipDirectory* nameTooLong(ZipDirectory* out, const u8* name, i64 nameLength) {
  String error;
  formatIntIntStr(&error, "ZIP entry name of @ bytes is longer than @: @", nameLength, StringCapacity,
                  stringFromBytes(name, nameLength));
  return failWalk(out, error);
}

static ZipDirectory* tooManyEntries(ZipDirectory* out, i64 total) {
  String error;
  formatIntInt(&error, "The ZIP archive has @ entries, more than the @ that can be read", total, ZipMaxEntries);
  return failWalk(out, error);
}

static void storeEntry(ZipDirectory* out, String name, const u8* bytes, i64 localOffset, i64 dataStart,
                       u32 compressedSize, u32 uncompressedSize, u16 method, u32 confirmed) {
  ZipEntry* e = &out->entries[out->count++];
  e->name = name;
  e->data = bytes + dataStart;
  e->compressedSize = compressedSize;
  e->uncompressedSize = uncompressedSize;
  e->localHeaderOffset = (u64)localOffset;
  e->dataOffset = (u64)dataStart;
  e->method = method;
  e->confirmed = confirmed;
}

// Where the central directory lies, from the end record, and where the
// archive begins in the buffer: offsets in the archive count from there.
struct CentralDirectory {
  i64 start;
  i64 end;
  i64 archiveStart;
};

static bool directoryBeginsAt(const u8* bytes, i64 start, i64 size) {
  return size == 0 || (size >= 4 && loadU32Le(bytes + start) == CentralRecordSignature);
}

// The end record is searched from the back, past a comment of up to 64 KB;
// a candidate counts only when the directory it names lies before it and
// begins with a central record, so a comment holding the signature is
// passed over. An archive after other bytes (a self-extracting program's
// stub) keeps offsets from its own start: its directory is then found right
// before the end record, and the difference is where the archive begins.
static bool findCentralDirectory(const u8* bytes, i64 length, CentralDirectory* out) {
  i64 lowest = length - EndRecordSize - 0xFFFF;
  if (lowest < 0) lowest = 0;
  for (i64 at = length - EndRecordSize; at >= lowest; --at) {
    const u8* p = bytes + at;
    if (loadU32Le(p) != EndRecordSignature) continue;
    if (at + EndRecordSize + loadU16Le(p + 20) > length) continue;
    i64 size = loadU32Le(p + 12);
    i64 start = loadU32Le(p + 16);
    if (start + size <= at && directoryBeginsAt(bytes, start, size)) {
      *out = CentralDirectory{start, start + size, 0};
      return true;
    }
    // Only an end record that ends the file (with its comment) can be such an
    // archive's: a zip stored inside another has its end record inside too.
    i64 shift = at - size - start;
    bool last = at + EndRecordSize + loadU16Le(p + 20) == length;
    if (last && size <= at && shift > 0 && directoryBeginsAt(bytes, at - size, size)) {
      *out = CentralDirectory{at - size, at, shift};
      return true;
    }
  }
  return false;
}

// A data descriptor at data's end ("PK" 7 8 optional, then CRC-32 and the
// two sizes) that agrees with the central record.
static bool descriptorMatches(const u8* bytes, i64 length, i64 at, u32 crc, u32 compressedSize,
                              u32 uncompressedSize) {
  for (i64 skip = 0; skip <= 4; skip += 4) {
    if (skip && (length - at < 4 || loadU32Le(bytes + at) != DataDescriptorSignature)) break;
    i64 d = at + skip;
    if (length - d < 12) continue;
    if (loadU32Le(bytes + d) == crc && loadU32Le(bytes + d + 4) == compressedSize &&
        loadU32Le(bytes + d + 8) == uncompressedSize) {
      return true;
    }
  }
  return false;
}

// Each central record gives an entry's name, sizes, method and local header;
// the local header only tells where the data begins. Data is never searched
// for, so bytes inside an entry (a zip stored in a zip) cannot cut it short.
static ZipDirectory* readFromCentralDirectory(ZipDirectory* out, const u8* bytes, i64 length, CentralDirectory cd) {
  i64 total = 0;
  i64 at = cd.start;
  while (cd.end - at >= 4 && loadU32Le(bytes + at) == CentralRecordSignature) {
    const u8* p = bytes + at;
    if (cd.end - at < CentralRecordSize) return truncatedRecord(out, at);
    i64 nameLength = loadU16Le(p + 28);
    i64 recordSize = CentralRecordSize + nameLength + loadU16Le(p + 30) + loadU16Le(p + 32);
    if (cd.end - at < recordSize) return truncatedRecord(out, at);
    ++total;
    at += recordSize;
    if (out->count == ZipMaxEntries) continue;  // counted for the error below
    const u8* name = p + CentralRecordSize;
    if (nameLength > StringCapacity) return nameTooLong(out, name, nameLength);
    String entryName = stringFromBytes(name, nameLength);
    u16 method = loadU16Le(p + 10);
    u32 crc = loadU32Le(p + 16);
    u32 compressedSize = loadU32Le(p + 20);
    u32 uncompressedSize = loadU32Le(p + 24);
    i64 localOffset = loadU32Le(p + 42) + cd.archiveStart;
    if (length - localOffset < LocalHeaderSize) return missingData(out, entryName);
    const u8* local = bytes + localOffset;
    if (loadU32Le(local) != LocalHeaderSignature) return missingData(out, entryName);
    i64 dataStart = localOffset + LocalHeaderSize + loadU16Le(local + 26) + loadU16Le(local + 28);
    if (dataStart > length || (i64)compressedSize > length - dataStart) return missingData(out, entryName);
    if ((loadU16Le(local + 6) & 8) &&
        !descriptorMatches(bytes, length, dataStart + compressedSize, crc, compressedSize, uncompressedSize)) {
      return missingData(out, entryName);
    }
    storeEntry(out, entryName, bytes, localOffset, dataStart, compressedSize, uncompressedSize, method, 1);
  }
  if (total > ZipMaxEntries) return tooManyEntries(out, total);
  return out;
}

// Without an end record (an archive cut short) the records are walked from
// the front, and only entries that a central record names are kept.
static ZipDirectory* walkLocalHeaders(ZipDirectory* out, const u8* bytes, i64 length) {
  i64 total = 0;
  i64 cursor = 0;
  while (length - cursor >= 4) {
    const u8* p = bytes + cursor;
    u32 signature = loadU32Le(p);
    if (signature == LocalHeaderSignature) {
      if (length - cursor < LocalHeaderSize) return truncatedRecord(out, cursor);
      u16 flags = loadU16Le(p + 6);
      u16 method = loadU16Le(p + 8);
      u32 compressedSize = loadU32Le(p + 18);
      u32 uncompressedSize = loadU32Le(p + 22);
      i64 nameLength = loadU16Le(p + 26);
      i64 extraLength = loadU16Le(p + 28);
      if (length - cursor - LocalHeaderSize < nameLength + extraLength) return truncatedRecord(out, cursor);
      if (nameLength > StringCapacity) return nameTooLong(out, p + LocalHeaderSize, nameLength);
      String name = stringFromBytes(p + LocalHeaderSize, nameLength);
      i64 dataStart = cursor + LocalHeaderSize + nameLength + extraLength;
      i64 next;
      // Sizes deferred to a data descriptor: both zero, or (as Info-ZIP
      // writes when streaming) flag bit 3 with a zero compressed size.
      bool deferred = compressedSize == 0 && (uncompressedSize == 0 || (flags & 8));
      if (deferred) {
        // The data ends at a descriptor whose compressed size is the
        // distance from the data's start; a signature inside the data has
        // none, and the search goes on past it.
        i64 at = dataStart;
        bool found = false;
        for (; length - at >= 4; ++at) {
          u32 s = loadU32Le(bytes + at);
          if (s != LocalHeaderSignature && s != CentralRecordSignature) continue;
          if (length - at <= 8) break;
          if (at == dataStart && !(flags & 8)) {
            // An empty entry with no descriptor: the next record follows at once.
            compressedSize = 0;
            uncompressedSize = 0;
            found = true;
            break;
          }
          i64 size = at - dataStart;
          u32 described = size >= 12 ? loadU32Le(bytes + at - 8) : 0xFFFFFFFFu;
          bool plain = size >= 12 && (i64)described == size - 12;
          bool withSignature = size >= 16 && (i64)described == size - 16 &&
                               loadU32Le(bytes + at - 16) == DataDescriptorSignature;
          if (plain || withSignature) {
            compressedSize = described;
            uncompressedSize = loadU32Le(bytes + at - 4);
            found = true;
            break;
          }
        }
        if (!found) return missingData(out, name);
        next = at;
      } else {
        if ((i64)compressedSize > length - dataStart) return missingData(out, name);
        next = dataStart + compressedSize;
      }
      ++total;
      if (out->count < ZipMaxEntries) {
        storeEntry(out, name, bytes, cursor, dataStart, compressedSize, uncompressedSize, method, 0);
      }
      cursor = next;
    } else if (signature == CentralRecordSignature) {
      if (length - cursor < CentralRecordSize) return truncatedRecord(out, cursor);
      u64 localOffset = loadU32Le(p + 42);
      for (i32 i = 0; i < out->count; ++i) {
        if (out->entries[i].localHeaderOffset == localOffset) out->entries[i].confirmed = 1;
      }
      cursor += CentralRecordSize + loadU16Le(p + 28) + loadU16Le(p + 30) + loadU16Le(p + 32);
    } else if (signature == EndRecordSignature) {
      // A cut-off end record after a complete directory loses nothing.
      if (length - cursor < EndRecordSize) break;
      cursor += EndRecordSize + loadU16Le(p + 20);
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
  if (total > ZipMaxEntries) return tooManyEntries(out, total);
  return out;
}

static bool isZipRecordAt(const u8* bytes, i64 length, i64 at) {
  if (length - at < 4) return false;
  u32 signature = loadU32Le(bytes + at);
  return signature == LocalHeaderSignature || signature == CentralRecordSignature ||
         signature == EndRecordSignature || signature == DataDescriptorSignature;
}

ZipDirectory* readZipDirectory(ZipDirectory* out, const u8* bytes, i64 length) {
  out->count = 0;
  out->error = emptyString();
  out->notAnArchive = 0;
  CentralDirectory cd;
  if (bytes && length >= EndRecordSize && findCentralDirectory(bytes, length, &cd)) {
    return readFromCentralDirectory(out, bytes, length, cd);
  }
  out->notAnArchive = !bytes || !isZipRecordAt(bytes, length, 0);
  if (!bytes || length < 8) return out;
  return walkLocalHeaders(out, bytes, length);
}

// Sizes and offsets past 32 bits cannot be written without ZIP64: such an
// archive would be corrupt, so it is refused like a full writer.
static void refuseIfOver32Bits(u64 value, ByteWriter* writer) {
  if (value > 0xFFFFFFFFu) writer->overflow = 1;
}

// Flag bit 11 tells readers the name is UTF-8; without it they take any byte
// above 127 as code page 437. Plain ASCII names keep flags 0.
static u16 nameFlags(const String* name) {
  for (i32 i = 0; i < name->length; ++i) {
    if (name->text[i] >= 0x80) return 0x800;
  }
  return 0;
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
  writeU16Le(nameFlags(name), writer);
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
  writeU16Le(nameFlags(&record->name), writer);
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
