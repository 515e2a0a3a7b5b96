#pragma once
// Command-line peers (sox, pdftoppm, gdal_translate): run with arguments
// that the test builds from its own temporary paths, output captured.
#include <stdio.h>
#include <stdlib.h>

#include <string>

// Runs a command line, standard error with standard output; false when it
// does not exit with 0.
inline bool runPeer(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return status == 0;
}

// The number after a "Name:" line of a report such as sox's stat.
inline double reportValue(const std::string& report, const std::string& name) {
  size_t at = report.find(name);
  if (at == std::string::npos) return -1e300;
  return atof(report.c_str() + at + name.size());
}
