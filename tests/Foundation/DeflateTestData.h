#pragma once
// Sample data and zlib helpers shared by the inflate, deflate and ZIP tests.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace deflatetest {

// Word-like text with repeats at all distances.
inline std::vector<uint8_t> makeText(size_t size, uint32_t seed) {
  static const char* words[] = {"altitude", "waypoint", "heading", "battery", "mission", "return", "home",
                                "the",      "drone",    "link",    "signal",  "camera",  "gimbal", "of",
                                "and",      "map",      "tile",    "geofence", "speed",  "climb"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    std::string w = words[rng() % 20];
    if (rng() % 7 == 0) w += std::to_string(rng() % 1000);
    w += (rng() % 11 == 0) ? ".\n" : " ";
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}

// Filtered image rows as a PNG writer produces them: smooth gradients, flat
// areas and some noise.
inline std::vector<uint8_t> makeImageRows(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  const int width = 256 * 3;
  int row = 0;
  while (out.size() < size) {
    out.push_back((uint8_t)(row % 5));
    for (int x = 0; x < width; ++x) {
      int region = ((x / 96) + (row / 32)) % 4;
      uint8_t v = region == 0 ? 0 : region == 1 ? (uint8_t)(x + row) : region == 2 ? (uint8_t)(rng() % 4) : 200;
      out.push_back(v);
    }
    ++row;
  }
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> makeRandom(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = (uint8_t)rng();
  return out;
}

// Raw DEFLATE (no zlib wrapper) by zlib.
inline std::vector<uint8_t> zlibDeflateRaw(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream z = {};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
  z.next_in = (Bytef*)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's inflate of a raw stream; false when zlib rejects it or it does not
// end exactly at the end of the input.
inline bool zlibInflateRaw(const uint8_t* data, size_t size, std::vector<uint8_t>* out, size_t expected) {
  z_stream z = {};
  inflateInit2(&z, -15);
  out->assign(expected + 16, 0);
  z.next_in = (Bytef*)data;
  z.avail_in = (uInt)size;
  z.next_out = out->data();
  z.avail_out = (uInt)out->size();
  int r = inflate(&z, Z_FINISH);
  out->resize(z.total_out);
  bool ok = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

}  // namespace deflatetest
