#pragma once
// What the benches measured beside a node-mavlink script share: the script
// run to its end with the installed packages, a number of its one-line JSON
// answer, and the median of a side's three runs.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

// node tests/peers/<script> <arguments>; answers what it printed.
inline std::string runNodeBenchScript(const char* script, const std::string& arguments) {
  std::string command = "NODE_PATH='" SORVANE_NODE_PEERS_DIR "/node_modules' node '" SORVANE_SOURCE_DIR
                        "/tests/peers/" + std::string(script) + "' " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char line[4096];
  while (pipe && fgets(line, sizeof line, pipe)) out += line;
  if (pipe) pclose(pipe);
  return out;
}

// A number after "key": in the node side's one-line answer (the index-th
// of an array).
inline double nodeAnswerField(const std::string& json, const std::string& key, size_t index = 0) {
  size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return 0;
  at += key.size() + 3;
  if (json[at] == '[') {
    at++;
    for (size_t i = 0; i < index; i++) at = json.find(',', at) + 1;
  }
  return atof(json.c_str() + at);
}

inline double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
