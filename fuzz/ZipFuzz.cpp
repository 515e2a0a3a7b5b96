// Any bytes as a ZIP archive: the listing stays inside the buffer, every
// entry's data lies within it, no name is cut, and inflating a listed entry
// stays in bounds. The same bytes also become the names and contents of an
// archive we write: reading it back must give exactly those entries.
#include <cstdlib>
#include <cstring>

#include "Foundation/Inflate.h"
#include "Foundation/Zip.h"

static ZipDirectory directory;
static InflateState state;
static u8 out[1 << 16];
static u8 archive[1 << 18];

static void checkListing(const u8* bytes, size_t size) {
  if (directory.count < 0 || directory.count > ZipMaxEntries) abort();
  if (directory.error.length > StringCapacity) abort();
  for (i32 i = 0; i < directory.count; ++i) {
    const ZipEntry& e = directory.entries[i];
    if (e.name.length > StringCapacity || e.name.truncated) abort();
    // Unconfirmed entries come back only beside an error.
    if (!e.confirmed && directory.error.length == 0) abort();
    if (e.data != bytes + e.dataOffset || e.dataOffset + e.compressedSize > size) abort();
    if (e.method == 8) {
      memset(&state, 0, sizeof(state));
      state.output = out;
      state.capacity = e.uncompressedSize < sizeof(out) ? e.uncompressedSize : sizeof(out);
      i64 cursor = 0;
      inflate(e.data, &cursor, e.compressedSize, &state);
    }
  }
}

// Up to four entries cut from the input: a length byte for the name, two
// for the data, a method bit; the archive written, read back and compared.
static void roundTrip(const u8* data, size_t size) {
  struct Piece {
    String name;
    const u8* bytes;
    u64 length;
    i32 method;
  } pieces[4];
  i32 count = 0;
  size_t at = 0;
  bool deflated = false;
  while (count < 4 && size - at >= 3) {
    size_t nameLength = data[at] % 40;
    size_t dataLength = (size_t)(data[at + 1] | data[at + 2] << 8) % 3000;
    // One deflated entry at most: the deflate writer has its own target,
    // and its tree building would slow this one down.
    i32 method = (data[at] & 0x80) && !deflated ? 8 : 0;
    deflated = deflated || method == 8;
    at += 3;
    if (nameLength > size - at) break;
    pieces[count].name = stringFromBytes(data + at, (i64)nameLength);
    at += nameLength;
    if (dataLength > size - at) dataLength = size - at;
    pieces[count].bytes = data + at;
    pieces[count].length = dataLength;
    pieces[count].method = method;
    at += dataLength;
    ++count;
  }
  if (count == 0) return;

  ByteWriter w = makeByteWriter(archive, sizeof archive);
  ZipEntryRecord records[4];
  u64 counter = 0;
  for (i32 i = 0; i < count; ++i) {
    writeZipFileEntry(&records[i], pieces[i].method, &pieces[i].name, pieces[i].bytes, pieces[i].length, &counter, &w);
  }
  i64 directoryStart = w.position;
  for (i32 i = 0; i < count; ++i) writeZipCentralDirectoryEntry(&records[i], &w);
  writeZipEndOfCentralDirectory(count, directoryStart, &w);
  if (w.overflow) abort();

  readZipDirectory(&directory, archive, w.position);
  if (directory.error.length || directory.count != count) abort();
  for (i32 i = 0; i < count; ++i) {
    const ZipEntry& e = directory.entries[i];
    const Piece& p = pieces[i];
    if (!stringsEqual(e.name, p.name) || e.uncompressedSize != p.length) abort();
    if (e.method != (p.method == 8 ? 8 : 0)) abort();
    if (updateCrc32(0, p.bytes, (i64)p.length) != records[i].crc32) abort();
    const u8* flags = archive + e.localHeaderOffset + 6;
    bool ascii = true;
    for (i32 k = 0; k < p.name.length; ++k) ascii = ascii && p.name.text[k] < 0x80;
    if ((flags[0] | flags[1] << 8) != (ascii ? 0 : 0x800)) abort();
    if (e.method == 0) {
      if (e.compressedSize != p.length || memcmp(e.data, p.bytes, p.length) != 0) abort();
    } else {
      memset(&state, 0, sizeof(state));
      state.output = out;
      state.capacity = sizeof(out);
      i64 cursor = 0;
      if (inflate(e.data, &cursor, e.compressedSize, &state) != InflateDone) abort();
      if ((u64)state.position != p.length || memcmp(out, p.bytes, p.length) != 0) abort();
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  u8* exact = (u8*)malloc(size ? size : 1);
  memcpy(exact, data, size);
  readZipDirectory(&directory, exact, (i64)size);
  checkListing(exact, size);
  free(exact);
  roundTrip(data, size);
  return 0;
}
