#pragma once
// A temporary home folder for each test, so nothing touches the real one,
// and small helpers to drive the file service without its thread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "TemporaryFolder.h"
#include "TestSupport.h"

inline void writeWholeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

// Unix milliseconds of a UTC calendar date and time.
inline i64 unixMsOf(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return (i64)timegm(&t) * 1000;
}

inline u32 modeBits(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return 0xFFFFFFFF;
  return info.st_mode & 0777;
}

// A zeroed file service in pages (it is a few megabytes).
struct FileServiceFixture : ::testing::Test {
  TemporaryHome temporaryHome;
  FileService* service = nullptr;
  void SetUp() override {
    service = (FileService*)osAllocatePages(sizeof(FileService));
    ASSERT_NE(service, nullptr);
    String documents = stringFromCString(temporaryHome.documents.c_str());
    service->documentsPath = documents;
  }
  void TearDown() override { osFreePages(service); }
  FileRequestTable* documentsTable() { return &service->documentsTable; }
  FileRequestTable* assetTable() { return &service->assetTable; }
  void runPass() { runFileServicePass(service); }
  std::string appPath(const std::string& relative) { return temporaryHome.appFolder + "/" + relative; }
};
