/*
 * Passes the lines through a temporary file, which is deleted once the script has run.
 */
#pragma once
// Runs tests/Foundation/check_numbers.py over lines the test produced.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

// Returns -1 if the file cannot be created, otherwise the raw status of std::system, so compare it
// with 0 only. The process id keeps test programs running at once apart.
inline int runPythonCheck(const char* mode, const std::vector<std::string>& lines) {
  std::string path = std::string(SORVANE_BINARY_DIR) + "/check_" + mode + "_" + std::to_string(getpid()) + ".txt";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return -1;
  for (const std::string& line : lines) {
    fwrite(line.data(), 1, line.size(), f);
    fputc('\n', f);
  }
  fclose(f);
  std::string command = std::string("python3 '") + SORVANE_SOURCE_DIR + "/tests/Foundation/check_numbers.py' " + mode +
                        " '" + path + "'";
  int status = std::system(command.c_str());
  remove(path.c_str());
  return status;
}
