#pragma once
// Running the command-line peers (proj, GDAL, python3 with numpy and shapely)
// the maths tests compare against. Inputs go to files under the build folder;
// the peer's standard output comes back as text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace maths_peer {

inline std::string workFile(const std::string& name) {
  return std::string(SORVANE_BINARY_DIR) + "/maths-peer-" + std::to_string(getpid()) + "-" + name;
}

inline bool writeText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// Runs a shell command line built only from fixed texts and our own file
// names; returns its standard output, or sets ok to false when it fails.
inline std::string run(const std::string& command, bool* ok) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *ok = false;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  *ok = pclose(p) == 0;
  return out;
}

// The system interpreter, which has the Debian numpy and shapely.
inline std::string python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline std::string script(const char* name) { return std::string(SORVANE_SOURCE_DIR) + "/tests/Foundation/" + name; }

}  // namespace maths_peer
