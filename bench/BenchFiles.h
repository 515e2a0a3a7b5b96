#pragma once
// Input files that outside tools make for a benchmark (GDAL's tools, python
// with numpy), made once under the build folder and kept there, as the map
// tests keep theirs: a pass of scripts/bench makes a file only when it is
// missing, instead of spending its minutes on the same bytes every run. A
// file's name carries the CRC-32 of the script that makes it, so a changed
// script makes a new file instead of finding the old one.
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Foundation/Zip.h"

// SORVANE_BINARY_DIR/<folder>/<name> with the script's CRC-32 before the
// name's extension, made by a bash script that writes "$OUT"; empty when the
// script failed.
inline std::string madeBenchFile(const std::string& folder, const std::string& name, const std::string& script) {
  std::string directory = std::string(SORVANE_BINARY_DIR) + "/" + folder;
  mkdir(directory.c_str(), 0755);
  char key[16];
  snprintf(key, sizeof key, "-%08x", updateCrc32(0, (const u8*)script.data(), (i64)script.size()));
  size_t dot = name.rfind('.');
  std::string keyed = dot == std::string::npos ? name + key : name.substr(0, dot) + key + name.substr(dot);
  std::string path = directory + "/" + keyed;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return path;
  // Made under another name and renamed when whole: a run stopped halfway
  // leaves no file that looks made.
  std::string temporary = directory + "/part-" + keyed;
  std::string file = temporary + ".sh";
  std::ofstream(file) << "set -e\nOUT='" << temporary << "'\n" << script << "\n";
  if (std::system(("bash '" + file + "' > /dev/null 2>&1").c_str()) != 0) return std::string();
  std::remove(file.c_str());
  std::rename(temporary.c_str(), path.c_str());
  return path;
}
