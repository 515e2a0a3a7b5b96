#pragma once
// The desktop's link opener replaced on PATH, so tests see what the program
// asks to open without a browser starting.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Cameras/H264StreamPeers.h"  // TemporaryFolder

// xdg-open, the desktop's opener SDL calls, replaced by a script that
// appends its argument to a file.
struct StandInOpener {
  TemporaryFolder folder;
  std::string record;
  std::string oldPath;
  StandInOpener() {
    record = folder.path + "/opened.txt";
    std::string script = folder.path + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
    chmod(script.c_str(), 0755);
    const char* path = getenv("PATH");
    oldPath = path ? path : "";
    setenv("PATH", (folder.path + ":" + oldPath).c_str(), 1);
  }
  ~StandInOpener() { setenv("PATH", oldPath.c_str(), 1); }
  std::string opened() {
    std::ifstream in(record);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The opener runs in a process of its own: wait for its line.
  bool waitForLine(const std::string& line) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (opened().find(line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};
