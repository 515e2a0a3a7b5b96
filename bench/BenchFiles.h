#pragma once
// Input files that outside tools make for a benchmark (GDAL's tools, python
// with numpy), made once under the build folder and kept there, as the map
// tests keep theirs: a pass of scripts/bench makes a file only when it is
// missing, instead of spending its minutes on the same bytes every run. A
// file's name carries the CRC-32 of the script that makes it, so a changed
// script makes a new file instead of finding the old one. Inputs a benchmark
// makes itself and its peers read from a file are kept the same way, named
// by the CRC-32 of their bytes.
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Foundation/Zip.h"

// SORVANE_BINARY_DIR/<folder>/<name> with the key before the name's
// extension; the folder is made when missing.
inline std::string keyedBenchPath(const std::string& folder, const std::string& name, u32 crc) {
  std::string directory = std::string(SORVANE_BINARY_DIR) + "/" + folder;
  mkdir(directory.c_str(), 0755);
  char key[16];
  snprintf(key, sizeof key, "-%08x", crc);
  size_t dot = name.rfind('.');
  std::string keyed = dot == std::string::npos ? name + key : name.substr(0, dot) + key + name.substr(dot);
  return directory + "/" + keyed;
}

// The path with "part-" before the file name: a file is written there and
// renamed when whole, so that a run stopped halfway leaves no file that looks
// made.
inline std::string partPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + "part-" + path.substr(slash + 1);
}

// SORVANE_BINARY_DIR/<folder>/<name> with the script's CRC-32 before the
// name's extension, made by a bash script that writes "$OUT"; empty when the
// script failed.
inline std::string madeBenchFile(const std::string& folder, const std::string& name, const std::string& script) {
  std::string path = keyedBenchPath(folder, name, updateCrc32(0, (const u8*)script.data(), (i64)script.size()));
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return path;
  std::string temporary = partPath(path);
  std::string file = temporary + ".sh";
  std::ofstream(file) << "set -e\nOUT='" << temporary << "'\n" << script << "\n";
  if (std::system(("bash '" + file + "' > /dev/null 2>&1").c_str()) != 0) return std::string();
  std::remove(file.c_str());
  std::rename(temporary.c_str(), path.c_str());
  return path;
}

// Bytes a benchmark makes itself, as a file for the peers that read them:
// SORVANE_BINARY_DIR/<folder>/<name> with the bytes' CRC-32 before the
// extension, written only when missing. Kept in the build folder like the
// files above, not in /tmp, where a run stopped before its end left them;
// empty when the file could not be written.
inline std::string keptBenchFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::string path = keyedBenchPath(folder, name, updateCrc32(0, (const u8*)bytes.data(), (i64)bytes.size()));
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (size_t)st.st_size == bytes.size()) return path;
  std::string temporary = partPath(path);
  FILE* f = fopen(temporary.c_str(), "wb");
  if (!f) return std::string();
  bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return std::string();
  }
  return path;
}
