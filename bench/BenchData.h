#pragma once
// The ~10 MB sample the inflate and deflate benchmarks share: word-like text
// and filtered rows of generated map tiles (roads, water, land, labels), as
// the PNG reader and writer see them.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace benchdata {

inline void appendText(std::vector<uint8_t>* out, size_t size, uint32_t seed) {
  static const char* words[] = {"altitude", "waypoint", "heading", "battery", "mission", "return", "home",
                                "the",      "drone",    "link",    "signal",  "camera",  "gimbal", "of",
                                "and",      "map",      "tile",    "geofence", "speed",  "climb"};
  std::mt19937 rng(seed);
  size_t end = out->size() + size;
  while (out->size() < end) {
    std::string w = words[rng() % 20];
    if (rng() % 5 == 0) w += std::to_string(rng() % 100000);
    w += (rng() % 11 == 0) ? ".\n" : " ";
    out->insert(out->end(), w.begin(), w.end());
  }
  out->resize(end);
}

// One 256x256 RGB tile, each row prefixed with a filter byte (sub filter on
// flat areas, none elsewhere) as a PNG writer emits it.
inline void appendTile(std::vector<uint8_t>* out, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(256 * 256 * 3);
  int roadX = (int)(rng() % 256), riverY = (int)(rng() % 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t r = 238, g = 234, b = 226;  // land
      if ((x * 7 + y * 3 + (int)seed) % 97 < 30) r = 205, g = 230, b = 190;  // parks
      if (std::abs(y - riverY - (x / 8) % 5) < 6) r = 170, g = 211, b = 223;  // water
      if (std::abs(x - roadX) < 3 || std::abs(x + y - 300) < 2) r = 255, g = 255, b = 255;  // roads
      if ((x / 4 + y / 4) % 61 == 0) r = g = b = (uint8_t)(60 + rng() % 40);  // label pixels
      uint8_t* p = &px[(y * 256 + x) * 3];
      p[0] = r, p[1] = g, p[2] = b;
    }
  }
  for (int y = 0; y < 256; ++y) {
    out->push_back(1);
    uint8_t prev[3] = {0, 0, 0};
    for (int x = 0; x < 256; ++x) {
      for (int c = 0; c < 3; ++c) {
        uint8_t v = px[(y * 256 + x) * 3 + c];
        out->push_back((uint8_t)(v - prev[c]));
        prev[c] = v;
      }
    }
  }
}

inline std::vector<uint8_t> makeText() {
  std::vector<uint8_t> data;
  appendText(&data, 10u * 1000 * 1000, 99);
  return data;
}

inline std::vector<uint8_t> makeMix() {
  std::vector<uint8_t> data;
  uint32_t seed = 1;
  while (data.size() < 10u * 1000 * 1000) {
    appendText(&data, 1000000, seed);
    for (int t = 0; t < 8; ++t) appendTile(&data, seed * 31 + t);
    ++seed;
  }
  return data;
}

}  // namespace benchdata
