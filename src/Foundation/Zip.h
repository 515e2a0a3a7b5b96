#pragma once
// ZIP archives (no ZIP64, no encryption): listing the entries of an archive
// held in memory, and writing entries and central-directory records through
// a ByteWriter. Entries are not decompressed here: callers inflate method 8
// and copy method 0. Sizes and offsets come from the central directory; an
// archive after other bytes (a self-extracting stub) is read from where it
// begins. An entry that cannot be located, a name longer than a String or
// more than ZipMaxEntries entries are errors, never a silently shorter listing.
#include "Foundation/String.h"

enum { ZipMaxEntries = 200 };

struct ZipEntry {
  String name;
  const u8* data;  // into the caller's archive buffer
  u32 compressedSize;
  u32 uncompressedSize;
  u64 localHeaderOffset;
  u64 dataOffset;
  u16 method;  // as stored: 0 stored, 8 deflated, others passed through
  u32 confirmed;  // a central-directory record names this local header
};

struct ZipDirectory {
  ZipEntry entries[ZipMaxEntries];
  i32 count;
  String error;  // empty on success
  u32 notAnArchive;  // no end record, and no ZIP record at the start either
};

// What the central-directory record of a written entry needs.
struct ZipEntryRecord {
  i64 compressedSize;
  u64 uncompressedSize;
  String name;
  i64 localHeaderOffset;
  u32 crc32;
  u16 method;  // 8 or 0
};

ZipDirectory* readZipDirectory(ZipDirectory* out, const u8* bytes, i64 length);

// Method 8 deflates, anything else stores. Adds 50 plus the name's length to
// *counter.
ZipEntryRecord* writeZipFileEntry(ZipEntryRecord* out, i32 method, const String* name, const u8* data, u64 size,
                                  u64* counter, ByteWriter* writer);
void writeZipCentralDirectoryEntry(const ZipEntryRecord* record, ByteWriter* writer);
// The end record after the central directory, which began at directoryStart
// and ends at the writer's position.
void writeZipEndOfCentralDirectory(i32 entryCount, i64 directoryStart, ByteWriter* writer);

// CRC-32 of ZIP and PNG: pass 0 to start, the previous result to continue.
u32 updateCrc32(u32 crc, const u8* data, i64 length);
