#pragma once
// Elevation fixtures made by the map tests with GDAL's tools, libgeotiff's
// applygeo and python3, kept under the build folder and shared by the test
// processes: each file is made once, into a temporary name renamed into
// place, so parallel tests never see half a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/MathsPeer.h"
#include "Maps/ElevationMaps.h"
#include "OsLayer/OsLayer.h"
#include "TestSupport.h"

namespace maps_fixtures {

using maths_peer::python;
using maths_peer::run;
using maths_peer::writeText;

inline std::string fixtureDirectory() {
  std::string dir = std::string(SORVANE_BINARY_DIR) + "/maps-fixtures";
  mkdir(dir.c_str(), 0755);
  return dir;
}

inline std::string scriptPath(const char* name) { return std::string(SORVANE_SOURCE_DIR) + "/tests/Maps/" + name; }

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file of the fixture folder made by `command`, a bash script in which
// "$OUT" names the file to write. Empty when the command fails (the test then
// reports the log).
inline std::string makeFixture(const std::string& name, const std::string& command, std::string* log = nullptr) {
  std::string path = fixtureDirectory() + "/" + name;
  if (exists(path)) return path;
  // The extension stays last: GDAL picks its driver by it.
  std::string temporary = fixtureDirectory() + "/part" + std::to_string(getpid()) + "-" + name;
  std::string script = fixtureDirectory() + "/part" + std::to_string(getpid()) + "-" + name + ".sh";
  writeText(script, "set -e\nOUT='" + temporary + "'\n" + command + "\n");
  bool ok = true;
  std::string out = run("bash '" + script + "' 2>&1", &ok);
  std::remove(script.c_str());
  if (log) *log = out;
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return path;
  // A folder cannot be renamed over one that another test process made
  // meanwhile: theirs is as good as ours.
  bool removed = true;
  run("rm -rf '" + temporary + "'", &removed);
  return ok && exists(path) ? path : std::string();
}

inline std::string workFile(const std::string& name) {
  return fixtureDirectory() + "/work-" + std::to_string(getpid()) + "-" + name;
}

// Runs a peer with a file of input lines on its standard input; the output's
// whitespace-separated numbers.
inline std::vector<double> runWithLines(const std::string& command, const std::string& lines, bool* ok,
                                        std::string* text = nullptr) {
  std::string in = workFile("input.txt");
  writeText(in, lines);
  std::string out = run("cat '" + in + "' | " + command, ok);
  std::remove(in.c_str());
  if (text) *text = out;
  std::vector<double> numbers;
  std::istringstream s(out);
  std::string word;
  while (s >> word) numbers.push_back(strtod(word.c_str(), nullptr));
  return numbers;
}

// The texel of an image at output column x and row y, as f64.
inline double texelAt(const ElevationImage& image, i64 x, i64 y) {
  const u8* p = image.texels + y * (i64)image.rowStride;
  switch (image.colorFormat) {
    case ElevationTexelI16: {
      i16 v;
      memcpy(&v, p + 2 * x, 2);
      return v;
    }
    case ElevationTexelU16: {
      u16 v;
      memcpy(&v, p + 2 * x, 2);
      return v;
    }
    default: {
      f32 v;
      memcpy(&v, p + 4 * x, 4);
      return v;
    }
  }
}

// `gdalinfo -mm`'s computed minimum and maximum.
inline bool gdalMinMax(const std::string& file, double* minimum, double* maximum) {
  bool ok = true;
  std::string out = run("gdalinfo -mm '" + file + "'", &ok);
  size_t at = out.find("Computed Min/Max=");
  if (!ok || at == std::string::npos) return false;
  return sscanf(out.c_str() + at, "Computed Min/Max=%lf,%lf", minimum, maximum) == 2;
}

// Releases an image's texels when the test is done with it.
struct ImageHolder {
  ElevationImage image = {};
  ~ImageHolder() { osFreePages(image.texels); }
};

// What the elevation manager does when it stores an image in a slot, enough
// for the lookups: texels copied into the slot's window, header fields
// copied, the slot marked loaded.
inline void storeInSlot(ElevationMapLoader* loader, i64 slot, const ElevationImage& image) {
  u8* texels = elevationSlotTexels(loader, slot);
  i64 bytes = (i64)image.rowStride * image.height;
  ASSERT_LE(bytes, elevationSlotCapacity(slot));
  memcpy(texels, image.texels, (size_t)bytes);
  describeElevationSlot(&loader->slots[slot], &image);
  loader->loadedMask |= (u64)1 << slot;
}

struct LoaderHolder {
  ElevationMapLoader* loader = (ElevationMapLoader*)osAllocatePages(sizeof(ElevationMapLoader));
  ~LoaderHolder() { osFreePages(loader); }
};

}  // namespace maps_fixtures
