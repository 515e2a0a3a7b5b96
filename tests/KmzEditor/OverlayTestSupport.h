#pragma once
// Overlay fixtures made in the run: a scratch folder, files written and read
// back, shell commands (GDAL, zip, Debian's python3) run inside it, and one
// overlay record allocated for the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KmzEditor/KmlReader.h"
#include "OsLayer/OsLayer.h"
#include "TemporaryFolder.h"

struct ScratchFolder : TemporaryFolder {
  ScratchFolder() : TemporaryFolder("overlay") {}
  std::vector<u8> read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }
  // Runs the command inside the folder; its status.
  int run(const std::string& command) const { return std::system(("cd '" + path + "' && " + command).c_str()); }
  // Runs a Debian python3 script written to the folder.
  int python(const std::string& script) const {
    write("script.py", script);
    return run("/usr/bin/python3 script.py");
  }
};

// The reader's record is large (its tables hold about 190 MB): allocated
// zeroed once per test, the way the application's pages arrive.
struct OverlayBox {
  VectorOverlay* o = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  ~OverlayBox() { free(o); }
  OverlayBox() = default;
  OverlayBox(const OverlayBox&) = delete;
  VectorOverlay* operator->() { return o; }
};

inline String parseKmlText(const std::string& text, VectorOverlay* o) {
  return parseKml((const u8*)text.data(), text.size(), o);
}

inline std::string str(const String& s) { return std::string((const char*)s.text, s.length); }

// Area of the overlay's triangles in map units.
inline f64 triangleArea(const VectorOverlay* o) {
  f64 total = 0;
  for (i32 t = 0; t < o->triangleCount; ++t) {
    MapPoint a = o->vertices[o->triangles[t].vertex[0]], b = o->vertices[o->triangles[t].vertex[1]],
             c = o->vertices[o->triangles[t].vertex[2]];
    total += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
  }
  return total;
}

// A record in fresh zeroed pages of its own (free with osFreePages).
template <typename T>
T* zeroedPages() {
  T* p = (T*)osAllocatePages(sizeof(T));
  EXPECT_NE(p, nullptr);
  return p;
}
