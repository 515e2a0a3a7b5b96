#pragma once
// Folders under /tmp that a test makes for itself and that go away with
// everything in them when the record does: a plain folder, and a home folder
// set as HOME so that nothing touches the real one.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

struct TemporaryFolder {
  std::string path;  // empty when no folder could be made

  // Made as /tmp/sorvane-<purpose>-XXXXXX, so that a folder a crashed test
  // leaves behind says whose it was.
  explicit TemporaryFolder(const char* purpose = "test") {
    std::string pattern = std::string("/tmp/sorvane-") + purpose + "-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  std::string at(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
};

struct TemporaryHome {
  TemporaryFolder folder{"test"};
  std::string home = folder.path;
  std::string documents = home + "/Documents";
  std::string appFolder = documents + "/Sorvane";

  TemporaryHome() {
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(documents);
  }
};
