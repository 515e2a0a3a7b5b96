#pragma once
// Small TIFF and BigTIFF files written byte by byte for the refusal tables:
// every tag, type, count and offset as the case needs it, in either byte
// order. Also a reader of a classic file's first IFD, to patch fixtures that
// GDAL wrote.
#include <cstring>
#include <string>
#include <vector>

#include "Foundation/Types.h"

namespace tiff_builder {

struct Entry {
  u16 tag;
  u16 type;
  u64 count;
  std::vector<u8> values;  // already in the file's byte order
  i32 blobOffsets;  // >= 0: the values are the offsets of blobs 0.. (count of them), written at build time
};

struct Ifd {
  std::vector<Entry> entries;
  i64 nextOverride = -1;  // >= 0: written as the next-IFD offset instead of the chain's
};

struct Builder {
  bool bigEndian = false;
  bool bigTiff = false;
  std::vector<std::vector<u8>> blobs;  // strip or tile data, placed after the header
  std::vector<Ifd> ifds = std::vector<Ifd>(1);

  void put(std::vector<u8>* out, u64 v, int bytes) const {
    for (int i = 0; i < bytes; ++i) {
      int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      out->push_back((u8)(v >> shift));
    }
  }
  std::vector<u8> encode(const std::vector<u64>& values, int bytes) const {
    std::vector<u8> out;
    for (u64 v : values) put(&out, v, bytes);
    return out;
  }
  Entry& add(u16 tag, u16 type, u64 count, std::vector<u8> values, i32 ifd = 0) {
    ifds[ifd].entries.push_back(Entry{tag, type, count, std::move(values), -1});
    return ifds[ifd].entries.back();
  }
  void shorts(u16 tag, const std::vector<u64>& v, i32 ifd = 0) { add(tag, 3, v.size(), encode(v, 2), ifd); }
  void longs(u16 tag, const std::vector<u64>& v, i32 ifd = 0) { add(tag, 4, v.size(), encode(v, 4), ifd); }
  void long8s(u16 tag, const std::vector<u64>& v, i32 ifd = 0) { add(tag, 16, v.size(), encode(v, 8), ifd); }
  void doubles(u16 tag, const std::vector<double>& v, i32 ifd = 0) {
    std::vector<u64> bits;
    for (double d : v) {
      u64 b;
      memcpy(&b, &d, 8);
      bits.push_back(b);
    }
    add(tag, 12, v.size(), encode(bits, 8), ifd);
  }
  void ascii(u16 tag, const std::string& text, i32 ifd = 0) {
    std::vector<u8> v(text.begin(), text.end());
    v.push_back(0);
    add(tag, 2, v.size(), v, ifd);
  }
  // The offsets of blobs first .. first + count - 1, of the given type.
  void blobOffsets(u16 tag, u16 type, i32 first, i32 count, i32 ifd = 0) {
    Entry& e = add(tag, type, (u64)count, {}, ifd);
    e.blobOffsets = first;
  }
  void remove(u16 tag, i32 ifd = 0) {
    std::vector<Entry>& list = ifds[ifd].entries;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].tag == tag) {
        list.erase(list.begin() + (long)i);
        return;
      }
    }
  }

  static int typeSize(u16 type) {
    switch (type) {
      case 3: case 8: return 2;
      case 4: case 9: case 11: return 4;
      case 5: case 10: case 12: case 16: case 17: case 18: return 8;
      default: return 1;
    }
  }

  std::vector<u8> build() const {
    std::vector<u8> file;
    file.push_back(bigEndian ? 'M' : 'I');
    file.push_back(bigEndian ? 'M' : 'I');
    put(&file, bigTiff ? 43 : 42, 2);
    if (bigTiff) {
      put(&file, 8, 2);
      put(&file, 0, 2);
      put(&file, 0, 8);
    } else {
      put(&file, 0, 4);
    }
    std::vector<u64> blobAt;
    for (const std::vector<u8>& b : blobs) {
      blobAt.push_back(file.size());
      file.insert(file.end(), b.begin(), b.end());
    }
    int fieldSize = bigTiff ? 8 : 4;
    std::vector<u64> ifdAt;
    std::vector<u64> nextFieldAt;
    for (const Ifd& ifd : ifds) {
      // Values too large for their field go before the IFD.
      std::vector<std::vector<u8>> values;
      std::vector<u64> valueAt;
      for (const Entry& e : ifd.entries) {
        std::vector<u8> v = e.values;
        if (e.blobOffsets >= 0) {
          std::vector<u64> offsets;
          for (u64 i = 0; i < e.count; ++i) offsets.push_back(blobAt[e.blobOffsets + i]);
          v = encode(offsets, typeSize(e.type));
        }
        values.push_back(v);
        if ((i64)v.size() > fieldSize) {
          if (file.size() % 2) file.push_back(0);
          valueAt.push_back(file.size());
          file.insert(file.end(), v.begin(), v.end());
        } else {
          valueAt.push_back(0);
        }
      }
      if (file.size() % 2) file.push_back(0);
      ifdAt.push_back(file.size());
      put(&file, ifd.entries.size(), bigTiff ? 8 : 2);
      for (size_t i = 0; i < ifd.entries.size(); ++i) {
        const Entry& e = ifd.entries[i];
        put(&file, e.tag, 2);
        put(&file, e.type, 2);
        put(&file, e.count, bigTiff ? 8 : 4);
        if ((i64)values[i].size() > fieldSize) {
          put(&file, valueAt[i], fieldSize);
        } else {
          std::vector<u8> field = values[i];
          field.resize((size_t)fieldSize, 0);
          file.insert(file.end(), field.begin(), field.end());
        }
      }
      nextFieldAt.push_back(file.size());
      put(&file, 0, fieldSize);
    }
    auto patch = [&](u64 at, u64 v, int bytes) {
      std::vector<u8> b;
      put(&b, v, bytes);
      memcpy(file.data() + at, b.data(), (size_t)bytes);
    };
    patch(bigTiff ? 8 : 4, ifdAt.empty() ? 0 : ifdAt[0], fieldSize);
    for (size_t i = 0; i < ifds.size(); ++i) {
      u64 next = i + 1 < ifds.size() ? ifdAt[i + 1] : 0;
      if (ifds[i].nextOverride >= 0) next = (u64)ifds[i].nextOverride;
      patch(nextFieldAt[i], next, fieldSize);
    }
    return file;
  }
};

struct GeoKey {
  u16 id, location, count, value;
};

// Tags 34735 to 34737 from a key list, the doubles and the text they use.
inline void geoKeys(Builder* b, const std::vector<GeoKey>& keys, const std::vector<double>& doubleParams = {},
                    const std::string& asciiParams = "", i32 ifd = 0) {
  std::vector<u64> directory = {1, 1, 0, keys.size()};
  for (const GeoKey& k : keys) {
    directory.push_back(k.id);
    directory.push_back(k.location);
    directory.push_back(k.count);
    directory.push_back(k.value);
  }
  b->shorts(34735, directory, ifd);
  if (!doubleParams.empty()) b->doubles(34736, doubleParams, ifd);
  if (!asciiParams.empty()) b->ascii(34737, asciiParams, ifd);
}

// A 4 x 3 signed 16-bit, uncompressed, equirectangular GeoTIFF whose texels
// are 100 x row + column; the base the refusal cases change.
inline Builder smallGeoTiff(bool bigEndian = false, bool bigTiff = false) {
  Builder b;
  b.bigEndian = bigEndian;
  b.bigTiff = bigTiff;
  std::vector<u64> samples;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) samples.push_back((u64)(100 * r + c));
  b.blobs.push_back(b.encode(samples, 2));
  b.shorts(256, {4});
  b.shorts(257, {3});
  b.shorts(258, {16});
  b.shorts(259, {1});
  b.shorts(262, {1});
  b.blobOffsets(273, 4, 0, 1);
  b.shorts(277, {1});
  b.shorts(278, {3});
  b.longs(279, {24});
  b.shorts(339, {2});
  b.doubles(33550, {0.5, 0.25, 0});
  b.doubles(33922, {0, 0, 0, -120, 40, 0});
  geoKeys(&b, {{1024, 0, 1, 2}, {1025, 0, 1, 2}, {2048, 0, 1, 4326}, {2052, 0, 1, 9001}, {3075, 0, 1, 17}});
  return b;
}

// A TIFF LZW stream that decodes to `count` zero bytes, as compact as the
// code can be: after a clear, each code is the previous string plus one byte,
// so a table's worth of codes (5.6 KB) yields 7.4 MB. The code widths follow
// the decoder's table count, one code early as TIFF writers do.
inline std::vector<u8> lzwOfZeros(u64 count) {
  std::vector<u8> out;
  u64 bits = 0;
  int pending = 0;
  int tableCount = 258;
  auto put = [&](int code) {
    int width = tableCount < 511 ? 9 : tableCount < 1023 ? 10 : tableCount < 2047 ? 11 : 12;
    bits = bits << width | (u64)code;
    pending += width;
    while (pending >= 8) {
      out.push_back((u8)(bits >> (pending - 8)));
      pending -= 8;
    }
  };
  u64 left = count;
  while (left > 0) {
    put(256);
    tableCount = 258;
    put(0);  // one zero; no entry yet
    left--;
    u64 length = 1;  // of the last string
    while (left > 0 && tableCount < 4096) {
      // The next code repeats the last string and one more zero; a shorter
      // remainder is an entry already made.
      if (left >= length + 1) {
        put(tableCount);
        length++;
      } else {
        put(left == 1 ? 0 : (int)(256 + left));
        length = left;
      }
      left -= length;
      tableCount++;
    }
  }
  put(257);
  if (pending) out.push_back((u8)(bits << (8 - pending)));
  return out;
}

// Tag values of the first IFD of a classic TIFF, for patching GDAL's files.
struct FoundTag {
  u16 type = 0;
  u32 count = 0;
  u64 valuePosition = 0;  // of the values, in place or at their offset
  u64 fieldPosition = 0;  // of the entry's 4-byte value field
};

inline u32 readValue(const std::vector<u8>& f, u64 at, int bytes) {
  bool be = f[0] == 'M';
  u32 v = 0;
  for (int i = 0; i < bytes; ++i) v |= (u32)f[at + i] << (be ? 8 * (bytes - 1 - i) : 8 * i);
  return v;
}

inline void writeValue(std::vector<u8>* f, u64 at, u32 v, int bytes) {
  bool be = (*f)[0] == 'M';
  for (int i = 0; i < bytes; ++i) (*f)[at + i] = (u8)(v >> (be ? 8 * (bytes - 1 - i) : 8 * i));
}

inline FoundTag findTag(const std::vector<u8>& f, u16 tag) {
  u64 ifd = readValue(f, 4, 4);
  u32 count = readValue(f, ifd, 2);
  for (u32 i = 0; i < count; ++i) {
    u64 at = ifd + 2 + 12 * (u64)i;
    if (readValue(f, at, 2) != tag) continue;
    FoundTag t;
    t.type = (u16)readValue(f, at + 2, 2);
    t.count = readValue(f, at + 4, 4);
    t.fieldPosition = at + 8;
    t.valuePosition = (u64)t.count * Builder::typeSize(t.type) <= 4 ? at + 8 : readValue(f, at + 8, 4);
    return t;
  }
  return FoundTag{};
}

// Value i of an array tag of SHORT or LONG type.
inline u32 tagValue(const std::vector<u8>& f, const FoundTag& t, u32 i) {
  int size = Builder::typeSize(t.type);
  return readValue(f, t.valuePosition + (u64)i * size, size);
}

inline void setTagValue(std::vector<u8>* f, const FoundTag& t, u32 i, u32 v) {
  int size = Builder::typeSize(t.type);
  writeValue(f, t.valuePosition + (u64)i * size, v, size);
}

}  // namespace tiff_builder
