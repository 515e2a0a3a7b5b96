#pragma once
// Reading a fuzz input as typed fields, and the files a target loads once.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "Foundation/String.h"

// The input read front to back; past its end every byte reads as zero, so
// a short input still fills every field.
struct FuzzByteSource {
  const u8* data;
  size_t size, at;
  void take(void* out, size_t n) {
    u8* o = (u8*)out;
    for (size_t i = 0; i < n; i += 1) o[i] = at < size ? data[at++] : 0;
  }
  template <typename T>
  T get() {
    T value;
    take(&value, sizeof value);
    return value;
  }
  // A length byte and that many bytes.
  String text() {
    u8 length = get<u8>();
    u8 bytes[255];
    take(bytes, length);
    return stringFromBytes(bytes, length);
  }
};

// A whole file (the font metrics the text layout needs); empty when it
// cannot be read.
inline std::vector<u8> loadFuzzFile(const char* path) {
  std::vector<u8> data;
  FILE* f = fopen(path, "rb");
  if (!f) return data;
  u8 chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
  fclose(f);
  return data;
}
