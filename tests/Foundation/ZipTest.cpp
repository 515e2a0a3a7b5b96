#include "Foundation/Zip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/DeflateTestData.h"
#include "Foundation/Inflate.h"
#include "TestSupport.h"

using namespace deflatetest;

namespace {

struct Item {
  std::string name;
  std::vector<uint8_t> data;
  int method;
};

// Writes a whole archive: entries, central directory, end record.
std::vector<uint8_t> buildArchive(const std::vector<Item>& items, std::vector<ZipEntryRecord>* records = nullptr) {
  size_t total = 1024;
  for (const Item& it : items) total += it.data.size() + it.data.size() / 8 + 600;
  std::vector<uint8_t> out(total);
  ByteWriter w = makeByteWriter(out.data(), (i64)out.size());
  std::vector<ZipEntryRecord> recs(items.size());
  u64 counter = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    String name = stringFromBytes(items[k].name.data(), (i64)items[k].name.size());
    writeZipFileEntry(&recs[k], items[k].method, &name, items[k].data.data(), items[k].data.size(), &counter, &w);
  }
  i64 directoryStart = w.position;
  for (const ZipEntryRecord& r : recs) writeZipCentralDirectoryEntry(&r, &w);
  writeZipEndOfCentralDirectory((i32)recs.size(), directoryStart, &w);
  EXPECT_EQ(w.overflow, 0);
  out.resize((size_t)w.position);
  if (records) *records = recs;
  return out;
}

// The entry's bytes, inflated or copied.
std::vector<uint8_t> entryBytes(const ZipEntry& e) {
  if (e.method == 0) return std::vector<uint8_t>(e.data, e.data + e.compressedSize);
  std::vector<uint8_t> out(e.uncompressedSize);
  std::unique_ptr<InflateState> s(new InflateState());
  memset(s.get(), 0, sizeof(InflateState));
  s->output = out.data();
  s->capacity = (i64)out.size();
  i64 cursor = 0;
  EXPECT_EQ(inflate(e.data, &cursor, e.compressedSize, s.get()), InflateDone) << text(e.name);
  out.resize((size_t)s->position);
  return out;
}

std::string tempDir(const char* name) {
  std::string dir = std::string(SORVANE_BINARY_DIR) + "/ziptest-" + name;
  EXPECT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  return dir;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write((const char*)data.data(), (std::streamsize)data.size());
}

std::vector<Item> sampleItems() {
  return {
      {"doc.kml", makeText(40000, 51), 8},
      {"images/tile.bin", makeImageRows(30000, 52), 8},
      {"noise.bin", makeRandom(5000, 53), 0},
      {"empty.txt", {}, 8},
      {"ShapeFile.shx", makeText(700, 54), 0},
  };
}

std::unique_ptr<ZipDirectory> newDirectory() { return std::unique_ptr<ZipDirectory>(new ZipDirectory()); }

}  // namespace

TEST(Zip, OurArchivesPassUnzipAndPython) {
  const std::vector<Item> items = sampleItems();
  const std::vector<uint8_t> archive = buildArchive(items);
  std::string dir = tempDir("ours");
  writeFile(dir + "/ours.zip", archive);
  EXPECT_EQ(std::system(("unzip -tq '" + dir + "/ours.zip' > '" + dir + "/unzip.log' 2>&1").c_str()), 0);

  // python3's zipfile: CRCs check and every entry reads back.
  std::string script = "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "assert z.testzip() is None\n"
                       "for i in z.infolist():\n"
                       "    open(sys.argv[2] + '/' + i.filename.replace('/', '_'), 'wb').write(z.read(i))\n";
  writeFile(dir + "/check.py", std::vector<uint8_t>(script.begin(), script.end()));
  ASSERT_EQ(std::system(("python3 '" + dir + "/check.py' '" + dir + "/ours.zip' '" + dir + "'").c_str()), 0);
  for (const Item& it : items) {
    std::string flat = it.name;
    for (char& c : flat) c = c == '/' ? '_' : c;
    EXPECT_TRUE(readFile(dir + "/" + flat) == it.data) << it.name;
  }

  // And our reader lists them with their data.
  auto d = newDirectory();
  readZipDirectory(d.get(), archive.data(), (i64)archive.size());
  EXPECT_EQ(text(d->error), "");
  ASSERT_EQ(d->count, (i32)items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    const ZipEntry& e = d->entries[k];
    EXPECT_EQ(text(e.name), items[k].name);
    EXPECT_EQ(e.method, items[k].method == 8 ? 8 : 0);
    EXPECT_EQ(e.uncompressedSize, items[k].data.size());
    EXPECT_EQ(e.data, archive.data() + e.dataOffset);
    EXPECT_TRUE(entryBytes(e) == items[k].data) << items[k].name;
  }
}

TEST(Zip, InfoZipArchivesAreRead) {
  std::string dir = tempDir("infozip");
  std::vector<Item> files = {
      {"a.txt", makeText(20000, 61), 0}, {"b.bin", makeRandom(3000, 62), 0},
      {"c.raw", makeImageRows(25000, 63), 0}, {"e.txt", {}, 0}};
  for (const Item& f : files) writeFile(dir + "/" + f.name, f.data);
  struct Case {
    const char* what;
    const char* command;
  } cases[] = {
      {"deflated", "zip -q -X deflated.zip a.txt b.bin c.raw e.txt"},
      {"stored", "zip -q -X -0 stored.zip a.txt b.bin c.raw e.txt"},
      {"data descriptors", "zip -q -fd descriptors.zip a.txt b.bin c.raw e.txt"},
      {"streamed", "zip -q - a.txt b.bin c.raw e.txt | cat > streamed.zip"},
  };
  const char* archives[] = {"deflated.zip", "stored.zip", "descriptors.zip", "streamed.zip"};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(cases[k].what);
    ASSERT_EQ(std::system(("cd '" + dir + "' && " + cases[k].command).c_str()), 0);
    std::vector<uint8_t> archive = readFile(dir + "/" + archives[k]);
    auto d = newDirectory();
    readZipDirectory(d.get(), archive.data(), (i64)archive.size());
    EXPECT_EQ(text(d->error), "");
    ASSERT_EQ(d->count, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(text(d->entries[i].name), files[i].name);
      EXPECT_EQ(d->entries[i].uncompressedSize, files[i].data.size());
      EXPECT_TRUE(entryBytes(d->entries[i]) == files[i].data) << files[i].name;
    }
  }
}

// An archive after a program stub, as a self-extracting archive is laid out:
// offsets count from the archive's own start, unless Info-ZIP's zip -A made
// them count from the file's. python3's zipfile and unzip read both (unzip
// warns of the stub), and so do we, every entry with its bytes.
TEST(Zip, ArchivesAfterAStubAreRead) {
  const std::vector<Item> items = sampleItems();
  std::vector<uint8_t> stub = makeRandom(3000, 60);
  stub[0] = 'M', stub[1] = 'Z';
  std::vector<uint8_t> sfx = stub;
  std::vector<uint8_t> archive = buildArchive(items);
  sfx.insert(sfx.end(), archive.begin(), archive.end());
  std::string dir = tempDir("stub");
  writeFile(dir + "/sfx.zip", sfx);
  ASSERT_EQ(std::system(("cd '" + dir + "' && cp sfx.zip adjusted.zip && zip -qA adjusted.zip && "
                         "{ unzip -tq sfx.zip > unzip.log 2>&1; [ $? -le 1 ]; } && unzip -tq adjusted.zip >> unzip.log 2>&1 && "
                         "python3 -c 'import sys, zipfile\nfor a in sys.argv[1:]: assert zipfile.ZipFile(a).testzip() "
                         "is None' sfx.zip adjusted.zip")
                            .c_str()),
            0);
  for (const char* name : {"sfx.zip", "adjusted.zip"}) {
    std::vector<uint8_t> file = readFile(dir + "/" + name);
    auto d = newDirectory();
    readZipDirectory(d.get(), file.data(), (i64)file.size());
    EXPECT_EQ(text(d->error), "") << name;
    ASSERT_EQ(d->count, (i32)items.size()) << name;
    for (size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(text(d->entries[k].name), items[k].name) << name;
      EXPECT_TRUE(entryBytes(d->entries[k]) == items[k].data) << name << ' ' << items[k].name;
    }
  }
}

TEST(Zip, WalkEdgeCases) {
  const std::vector<uint8_t> archive = buildArchive(sampleItems());
  auto d = newDirectory();

  // Local headers only, no central directory: nothing listed, no error.
  std::vector<ZipEntryRecord> recs;
  std::vector<uint8_t> full = buildArchive(sampleItems(), &recs);
  std::vector<uint8_t> localsOnly(full.begin(), full.begin() + (long)(recs.back().localHeaderOffset + 30 +
                                                                       recs.back().name.length +
                                                                       recs.back().compressedSize));
  readZipDirectory(d.get(), localsOnly.data(), (i64)localsOnly.size());
  EXPECT_EQ(d->count, 0);
  EXPECT_EQ(text(d->error), "");

  // A central record naming an offset with no local header: the entry
  // cannot be located, and the listing says which one.
  std::vector<uint8_t> moved = full;
  size_t central = (size_t)(recs.back().localHeaderOffset + 30 + recs.back().name.length + recs.back().compressedSize);
  size_t lastCentral = full.size() - 22 - 46 - recs.back().name.length;
  moved[lastCentral + 42] ^= 1;
  readZipDirectory(d.get(), moved.data(), (i64)moved.size());
  EXPECT_EQ(text(d->error), "Could not find data for ShapeFile.shx");
  EXPECT_EQ(d->count, 4);
  // Without the end record the walk from the front confirms nothing there.
  readZipDirectory(d.get(), moved.data(), (i64)moved.size() - 22);
  EXPECT_EQ(text(d->error), "");
  EXPECT_EQ(d->count, 4);
  EXPECT_EQ(text(d->entries[0].name), "doc.kml");

  EXPECT_EQ(d->notAnArchive, 0u);  // cut short, but an archive

  // Unknown bytes at the start: no archive at all.
  std::vector<uint8_t> junk = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  readZipDirectory(d.get(), junk.data(), (i64)junk.size());
  EXPECT_EQ(text(d->error), "Can not find next header");
  EXPECT_EQ(d->count, 0);
  EXPECT_EQ(d->notAnArchive, 1u);
  readZipDirectory(d.get(), junk.data(), 7);
  EXPECT_EQ(text(d->error), "");
  EXPECT_EQ(d->notAnArchive, 1u);
  readZipDirectory(d.get(), archive.data(), (i64)archive.size());
  EXPECT_EQ(d->notAnArchive, 0u);

  // Sizes past the end of the archive, in the central record (which gives
  // the sizes) and, without an end record, in the local header.
  std::vector<uint8_t> big = archive;
  big[central + 20 + 2] = 0x7F;  // compressed size of the first entry
  readZipDirectory(d.get(), big.data(), (i64)big.size());
  EXPECT_EQ(text(d->error), "Could not find data for doc.kml");
  big = archive;
  big[18 + 2] = 0x7F;
  readZipDirectory(d.get(), big.data(), (i64)big.size());
  EXPECT_EQ(text(d->error), "");
  readZipDirectory(d.get(), big.data(), (i64)big.size() - 22);
  EXPECT_EQ(text(d->error), "Could not find data for doc.kml");

  // Cut at every length: never a read outside, entries always inside.
  for (size_t cut = 0; cut <= archive.size(); cut += (cut < 200 || archive.size() - cut < 300) ? 1 : 97) {
    std::vector<uint8_t> part(archive.begin(), archive.begin() + (long)cut);
    readZipDirectory(d.get(), part.data(), (i64)part.size());
    for (i32 i = 0; i < d->count; ++i) {
      EXPECT_LE(d->entries[i].dataOffset + d->entries[i].compressedSize, cut);
    }
  }
}

TEST(Zip, DeferredSizesFromTheDataDescriptor) {
  // A local header with both sizes 0, the data, a descriptor, a central
  // record and the end record, written by hand.
  std::vector<uint8_t> payload = makeText(500, 71);
  std::vector<uint8_t> a(4096);
  ByteWriter w = makeByteWriter(a.data(), (i64)a.size());
  writeU32Le(0x04034B50, &w);
  writeU16Le(20, &w);
  writeU16Le(8, &w);
  writeU16Le(0, &w);
  writeU32Le(0, &w);
  writeU32Le(0, &w);
  writeU32Le(0, &w);
  writeU32Le(0, &w);
  writeU16Le(5, &w);
  writeU16Le(0, &w);
  writeCString("x.txt", &w);
  writeBytes(payload.data(), (i64)payload.size(), &w);
  writeU32Le(0x08074B50, &w);
  writeU32Le(updateCrc32(0, payload.data(), (i64)payload.size()), &w);
  writeU32Le((u32)payload.size(), &w);
  writeU32Le((u32)payload.size(), &w);
  ZipEntryRecord r = {};
  r.compressedSize = (i64)payload.size();
  r.uncompressedSize = payload.size();
  r.name = makeString("x.txt");
  r.crc32 = updateCrc32(0, payload.data(), (i64)payload.size());
  i64 start = w.position;
  writeZipCentralDirectoryEntry(&r, &w);
  writeZipEndOfCentralDirectory(1, start, &w);
  auto d = newDirectory();
  for (i64 end : {w.position, w.position - 22}) {  // from the central directory, then by the walk
    readZipDirectory(d.get(), a.data(), end);
    EXPECT_EQ(text(d->error), "");
    ASSERT_EQ(d->count, 1);
    EXPECT_EQ(d->entries[0].compressedSize, payload.size());
    EXPECT_EQ(d->entries[0].uncompressedSize, payload.size());
    EXPECT_TRUE(entryBytes(d->entries[0]) == payload);
  }

  // With the descriptor cut off there is nothing after the data to find.
  readZipDirectory(d.get(), a.data(), start - 12);
  EXPECT_EQ(text(d->error), "Could not find data for x.txt");

  // A descriptor that disagrees with the central record: CRC, then sizes.
  const size_t descriptor = (size_t)start - 16;
  for (size_t field : {descriptor + 4, descriptor + 8, descriptor + 12}) {
    std::vector<uint8_t> damaged(a.begin(), a.begin() + w.position);
    damaged[field] ^= 1;
    readZipDirectory(d.get(), damaged.data(), (i64)damaged.size());
    EXPECT_EQ(text(d->error), "Could not find data for x.txt") << field;
  }
}

TEST(Zip, PythonStreamedArchivesKeepEveryByte) {
  // Written through an unseekable stream, every entry has its sizes in a
  // data descriptor; the stored zip inside begins with a local header
  // signature, and another entry holds descriptor and central signatures.
  std::string dir = tempDir("python-streamed");
  ASSERT_EQ(std::system(("/usr/bin/python3 '" SORVANE_SOURCE_DIR "/tests/Foundation/zip_python.py' stream '" + dir +
                         "'").c_str()),
            0);
  const char* names[] = {"inner.zip", "doc.kml", "\xE5\x90\x8D" "0.kml", "empty.txt", "noise.bin", "tricky.bin"};
  std::vector<uint8_t> archive = readFile(dir + "/streamed.zip");
  auto d = newDirectory();
  for (i64 end : {(i64)archive.size(), (i64)archive.size() - 22}) {  // central directory, then the walk
    SCOPED_TRACE(end);
    readZipDirectory(d.get(), archive.data(), end);
    EXPECT_EQ(text(d->error), "");
    ASSERT_EQ(d->count, 6);
    for (int i = 0; i < 6; ++i) {
      std::vector<uint8_t> expected = readFile(dir + "/" + std::to_string(i) + ".bin");
      EXPECT_EQ(text(d->entries[i].name), names[i]);
      EXPECT_EQ(d->entries[i].uncompressedSize, expected.size()) << names[i];
      EXPECT_TRUE(entryBytes(d->entries[i]) == expected) << names[i];
    }
  }
  // The zip inside lists its own entries.
  auto inner = newDirectory();
  readZipDirectory(inner.get(), d->entries[0].data, d->entries[0].compressedSize);
  EXPECT_EQ(text(inner->error), "");
  ASSERT_EQ(inner->count, 2);
  EXPECT_EQ(text(inner->entries[1].name), "files/tile.png");
}

TEST(Zip, WriterFields) {
  std::vector<ZipEntryRecord> recs;
  std::vector<Item> items = sampleItems();
  std::vector<uint8_t> archive = buildArchive(items, &recs);
  // Local header time 0x5F5A, central record time 0x74F1, date 0x5794.
  EXPECT_EQ(archive[10] | archive[11] << 8, 0x5F5A);
  EXPECT_EQ(archive[12] | archive[13] << 8, 0x5794);
  size_t central = (size_t)(recs.back().localHeaderOffset + 30 + recs.back().name.length + recs.back().compressedSize);
  EXPECT_EQ(archive[central + 12] | archive[central + 13] << 8, 0x74F1);
  EXPECT_EQ(archive[central + 4], 63);
  EXPECT_EQ(recs[0].crc32, (u32)crc32(0, items[0].data.data(), (uInt)items[0].data.size()));

  // A counting pass gives the same sizes and offsets, CRC 0.
  ByteWriter c = makeCountingWriter();
  u64 counter = 0, realCounter = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    ZipEntryRecord r;
    String name = stringFromBytes(items[k].name.data(), (i64)items[k].name.size());
    writeZipFileEntry(&r, items[k].method, &name, items[k].data.data(), items[k].data.size(), &counter, &c);
    EXPECT_EQ(r.compressedSize, recs[k].compressedSize);
    EXPECT_EQ(r.localHeaderOffset, recs[k].localHeaderOffset);
    EXPECT_EQ(r.crc32, 0u);
    realCounter += 50 + items[k].name.size();
  }
  EXPECT_EQ(counter, realCounter);

  // A size that needs ZIP64 is refused like a full writer.
  ByteWriter huge = makeCountingWriter();
  ZipEntryRecord r;
  String name = makeString("big.bin");
  writeZipFileEntry(&r, 0, &name, nullptr, (u64)5 << 30, nullptr, &huge);
  EXPECT_EQ(huge.overflow, 1);
}

// One stored entry named by raw bytes, its central record and the end record,
// written by hand so that names past what a String holds can be made.
std::vector<uint8_t> archiveWithName(const std::string& name) {
  std::vector<uint8_t> b(2048);
  ByteWriter v = makeByteWriter(b.data(), (i64)b.size());
  u32 crc = updateCrc32(0, (const u8*)"abc", 3);
  writeU32Le(0x04034B50, &v);
  writeU16Le(10, &v);
  writeU16Le(0, &v);
  writeU16Le(0, &v);
  writeU32Le(0, &v);
  writeU32Le(crc, &v);
  writeU32Le(3, &v);
  writeU32Le(3, &v);
  writeU16Le((u16)name.size(), &v);
  writeU16Le(0, &v);
  writeBytes(name.data(), (i64)name.size(), &v);
  writeCString("abc", &v);
  i64 start = v.position;
  writeU32Le(0x02014B50, &v);
  writeU16Le(63, &v);
  writeU16Le(10, &v);
  writeU16Le(0, &v);
  writeU16Le(0, &v);
  writeU32Le(0, &v);
  writeU32Le(crc, &v);
  writeU32Le(3, &v);
  writeU32Le(3, &v);
  writeU16Le((u16)name.size(), &v);
  for (int k = 0; k < 4; ++k) writeU16Le(0, &v);
  writeU32Le(0, &v);
  writeU32Le(0, &v);
  writeBytes(name.data(), (i64)name.size(), &v);
  writeZipEndOfCentralDirectory(1, start, &v);
  EXPECT_EQ(v.overflow, 0);
  return std::vector<uint8_t>(b.begin(), b.begin() + v.position);
}

TEST(Zip, LongNamesAndManyEntriesAreRefusedNotCut) {
  // A cut name would name another file, and entries past the capacity would
  // vanish: both are errors, in the central directory and in the walk.
  struct NameCase {
    size_t length;
    const char* error;
  } names[] = {
      {253, ""},
      {254, "ZIP entry name of 254 bytes is longer than 253: "},
      {300, "ZIP entry name of 300 bytes is longer than 253: "},
  };
  auto d = newDirectory();
  for (const NameCase& c : names) {
    std::vector<uint8_t> archive = archiveWithName(std::string(c.length, 'n'));
    for (i64 end : {(i64)archive.size(), (i64)archive.size() - 22}) {
      SCOPED_TRACE(std::to_string(c.length) + " bytes, archive of " + std::to_string(end));
      readZipDirectory(d.get(), archive.data(), end);
      std::string error = text(d->error);
      EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
      if (*c.error) {
        EXPECT_EQ(d->count, 0);
        EXPECT_EQ(error.back(), 'n');
      } else {
        EXPECT_EQ(error, "");
        ASSERT_EQ(d->count, 1);
        EXPECT_EQ(d->entries[0].name.length, 253);
        EXPECT_EQ(d->entries[0].name.truncated, 0);
        EXPECT_EQ(std::string((const char*)d->entries[0].data, 3), "abc");
      }
    }
  }

  struct CountCase {
    int entries;
    const char* error;
  } counts[] = {
      {200, ""},
      {201, "The ZIP archive has 201 entries, more than the 200 that can be read"},
      {250, "The ZIP archive has 250 entries, more than the 200 that can be read"},
  };
  for (const CountCase& c : counts) {
    std::vector<Item> many;
    for (int i = 0; i < c.entries; ++i) many.push_back({"f" + std::to_string(i), {(uint8_t)i}, 0});
    std::vector<uint8_t> archive = buildArchive(many);
    for (i64 end : {(i64)archive.size(), (i64)archive.size() - 22}) {
      SCOPED_TRACE(std::to_string(c.entries) + " entries, archive of " + std::to_string(end));
      readZipDirectory(d.get(), archive.data(), end);
      EXPECT_EQ(text(d->error), c.error);
      ASSERT_EQ(d->count, 200);
      EXPECT_EQ(text(d->entries[199].name), "f199");
    }
  }
}

TEST(Zip, NonAsciiNamesAreMarkedUtf8) {
  // Bit 11 of the flags, in the local header and the central record, only
  // for names that are not plain ASCII.
  const std::vector<Item> items = {
      {"\xE5\x90\x8D" "0.kml", makeText(3000, 81), 8},
      {"doc.kml", makeText(2000, 82), 8},
      {"caf\xC3\xA9/photo.jpg", makeRandom(500, 83), 0},
  };
  std::vector<ZipEntryRecord> recs;
  const std::vector<uint8_t> archive = buildArchive(items, &recs);
  size_t central = (size_t)(recs.back().localHeaderOffset + 30 + recs.back().name.length + recs.back().compressedSize);
  const int expectedFlags[] = {0x800, 0, 0x800};
  for (size_t k = 0; k < items.size(); ++k) {
    size_t local = (size_t)recs[k].localHeaderOffset;
    EXPECT_EQ(archive[local + 6] | archive[local + 7] << 8, expectedFlags[k]) << items[k].name;
    EXPECT_EQ(archive[central + 8] | archive[central + 9] << 8, expectedFlags[k]) << items[k].name;
    central += 46 + items[k].name.size();
  }

  // python3 reads the names as written, with the same flags; unzip tests it.
  std::string dir = tempDir("utf8");
  writeFile(dir + "/names.zip", archive);
  EXPECT_EQ(std::system(("unzip -tq '" + dir + "/names.zip' > '" + dir + "/unzip.log' 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("/usr/bin/python3 '" SORVANE_SOURCE_DIR "/tests/Foundation/zip_python.py' check '" + dir +
                         "/names.zip' > '" + dir + "/names.txt'").c_str()),
            0);
  std::vector<uint8_t> listed = readFile(dir + "/names.txt");
  EXPECT_EQ(std::string(listed.begin(), listed.end()),
            "800 \xE5\x90\x8D" "0.kml\n0 doc.kml\n800 caf\xC3\xA9/photo.jpg\n");
}
