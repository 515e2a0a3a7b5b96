#pragma once
// A temporary home folder for a benchmark that runs the program or its
// start-up, so its app folder lands there and not in the user's home. The
// folder is removed when the benchmark program ends, after whatever still
// writes into it (the program's own threads) has been stopped.
#include <stdlib.h>

#include <filesystem>
#include <string>

struct BenchHome {
  std::string path;
  void (*stopWriters)();
};

inline BenchHome& benchHome() {
  static BenchHome home;
  return home;
}

inline void removeBenchHome() {
  BenchHome& home = benchHome();
  if (home.stopWriters) home.stopWriters();
  std::error_code ignored;
  if (!home.path.empty()) std::filesystem::remove_all(home.path, ignored);
}

// Makes /tmp/sorvane-<name>-XXXXXX with its Documents folder and points HOME
// at it, once per process; empty when no folder could be made.
inline const std::string& makeBenchHome(const char* name, void (*stopWriters)() = nullptr) {
  BenchHome& home = benchHome();
  if (!home.path.empty()) return home.path;
  std::string pattern = std::string("/tmp/sorvane-") + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return home.path;
  home.path = pattern;
  home.stopWriters = stopWriters;
  std::filesystem::create_directories(home.path + "/Documents");
  setenv("HOME", home.path.c_str(), 1);
  atexit(removeBenchHome);
  return home.path;
}
