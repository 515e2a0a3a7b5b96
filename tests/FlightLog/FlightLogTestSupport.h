#pragma once
// Support for the flight-log tests: the independent python reader and writer
// (tests/FlightLog/svlog3.py, crcmod's CRC), entries built byte by byte, and a
// logger with a real save queue writing into a temporary home, its clocks
// and time zone set by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/StatusText.h"
#include "Foundation/ByteReader.h"
#include "FlightLog/FlightLogIndex.h"
#include "FlightLog/FlightLogger.h"
#include "FlightLog/LoggedEvents.h"
#include "Foundation/DateTime.h"
#include "Network/CryptoTestSupport.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/PeerTools.h"
#include "Platform/PlatformTestSupport.h"
#include "Platform/StateBlock.h"

inline std::string svlog3Script() { return std::string(SORVANE_SOURCE_DIR) + "/tests/FlightLog/svlog3.py"; }

// Runs the python peer; its standard output, or fails the test.
inline std::string svlog3(const std::string& arguments, bool expectSuccess = true) {
  std::string out;
  bool ok = runPeer("/usr/bin/python3 '" + svlog3Script() + "' " + arguments, &out);
  if (expectSuccess) {
    EXPECT_TRUE(ok) << arguments << "\n" << out;
  }
  return out;
}

// One entry as the format defines it, framed here without the program's code
// but for the check value, which the python peer confirms separately.
inline std::string entryBytes(u8 type, i64 time, const std::string& payload, u16 check) {
  std::string e(1, (char)type);
  for (int i = 0; i < 8; ++i) e += (char)((u64)time >> (8 * i));
  e += (char)(payload.size() & 0xFF);
  e += (char)(payload.size() >> 8);
  e += payload;
  e += (char)(check & 0xFF);
  e += (char)(check >> 8);
  return e;
}

// A logger on a real save queue that the test services into a temporary
// home; program and wall clocks move only when the test moves them.
struct LoggerRig {
  static inline i64 programNow;
  static inline i64 wallNow;
  TemporaryHome home;
  HeapRecord<FlightLogger> logger;
  HeapRecord<SaveQueue> queue;
  HeapRecord<Platform> platform;
  HeapRecord<StatusTextRing> pilotTexts;
  Preferences preferences = defaultPreferences();
  u8 installationId[32];
  String documents;
  i32 settingsChanged = 0;

  // Local time 09:05:07 on 2026-03-14 in the time zone given (UTC+1 by default).
  explicit LoggerRig(const char* timeZone = "CET-1") {
    setenv("TZ", timeZone, 1);
    tzset();
    programNow = 20 * 1000000;
    wallNow = unixMsOf(2026, 3, 14, 8, 5, 7) + UnixEpochMsSince1601;
    programClock = [] { return programNow; };
    wallClock = [] { return wallNow; };
    logger->saveQueue = queue.get();
    logger->pilotTexts = pilotTexts.get();
    documents = stringFromCString(home.documents.c_str());
    for (int i = 0; i < 32; ++i) installationId[i] = (u8)(0xA0 + i);
    platform->osReleaseId = makeString("12");
    platform->osVersion = makeString("6.1.0-test");
    platform->biosMaker = makeString("Maker");
    platform->biosProduct = makeString("Tablet 9");
  }
  ~LoggerRig() {
    programClock = getMicrosecondsSinceStart;
    wallClock = getUtcTimeMs;
    unsetenv("TZ");
    tzset();
  }
  void advance(i64 microseconds) {
    programNow += microseconds;
    wallNow += microseconds / 1000;
  }
  void frame(i32 shouldLog, u32 forceLog = 0) {
    updateFlightLogRecorder(logger.get(), installationId, platform.get(), &preferences, shouldLog, forceLog,
                            settingsChanged);
  }
  // Runs the queued saves as the file thread would.
  void serviceFiles() { serviceSaveQueue(queue.get(), &documents); }
  std::string appPath(const std::string& relative) const { return home.appFolder + "/" + relative; }
  std::string openPath() { return std::string(cString(logger->path)); }
  // The lines the logger gave the pilot, oldest first.
  std::vector<std::string> linesToThePilot() {
    std::vector<std::string> lines;
    for (u8 i = pilotTexts->tail; i != pilotTexts->head; i = (u8)(i + 1)) {
      const StatusTextEntry& e = pilotTexts->entries[i];
      lines.push_back(std::string((const char*)e.text, e.length));
    }
    return lines;
  }
};

// Counts of the entry types in a file the python peer reads whole.
inline std::string pythonCheck(const std::string& path) { return svlog3("check '" + path + "'"); }

// The entries the python peer finds in a file (resynchronising over damage).
struct PythonEntry {
  i64 offset;
  u32 type;
  i64 time;
  std::vector<u8> payload;
};
struct PythonScan {
  std::vector<PythonEntry> entries;
  i64 skipped = 0;
  std::vector<u32> types() const {
    std::vector<u32> t;
    for (const PythonEntry& e : entries) t.push_back(e.type);
    return t;
  }
};
inline PythonScan pythonDump(const std::string& path) {
  PythonScan scan;
  std::string out = svlog3("dump '" + path + "'");
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    Json j = JsonParser(line).parse();
    if (j.has("skipped")) {
      scan.skipped = j["skipped"].integer();
      continue;
    }
    scan.entries.push_back(PythonEntry{j["offset"].integer(), (u32)j["type"].integer(),
                                       (i64)std::stoll(line.substr(line.find("\"time\": ") + 8)),
                                       fromHex(j["payload"].str())});
  }
  return scan;
}

const i64 T0 = 1773475507000;  // 2026-03-14 08:05:07 UTC

// An entry for the python writer: JSON with the payload in hex.
struct PlannedEntry {
  u32 type;
  i64 time;
  std::vector<u8> payload;
  std::string raw;  // bytes written as they are (damage), instead of an entry
};

inline PlannedEntry entry(u32 type, i64 time, std::vector<u8> payload = {}) { return PlannedEntry{type, time, std::move(payload), ""}; }
inline PlannedEntry damage(const std::string& bytes) { return PlannedEntry{0, 0, {}, bytes}; }
inline std::vector<u8> filled(size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (u8)(seed + i * 7);
  return v;
}
inline std::vector<u8> editPayload(u64 dropTime) {
  std::vector<u8> p(18, 0);
  for (int i = 0; i < 8; ++i) p[1 + i] = (u8)(dropTime >> (8 * i));
  p[17] = 1;
  return p;
}

// The python writer's file for these plannedEntries.
inline std::string writeWithPython(const TemporaryHome& home, const std::vector<PlannedEntry>& plannedEntries, const char* name) {
  std::string json;
  for (const PlannedEntry& s : plannedEntries) {
    if (!s.raw.empty()) {
      json += "{\"raw\":\"" + toHex((const u8*)s.raw.data(), s.raw.size()) + "\"}\n";
    } else {
      json += "{\"type\":" + std::to_string(s.type) + ",\"time\":" + std::to_string(s.time) + ",\"payload\":\"" +
              toHex(s.payload.data(), s.payload.size()) + "\"}\n";
    }
  }
  std::string jsonPath = home.home + "/" + name + ".json";
  writeWholeFile(jsonPath, json);
  std::string path = home.home + "/" + name;
  svlog3("write '" + path + "' < '" + jsonPath + "'");
  return path;
}

// A file in an 8-aligned page block, as the file service reads it.
struct LoadedLog {
  u8* data = nullptr;
  i64 size = 0;
  FlightLogIndex index = {};
  // room: kept from one log to the next, as the log job keeps it.
  explicit LoadedLog(const std::string& bytes, FlightLogIndexRoom* room = nullptr) {
    size = (i64)bytes.size();
    data = (u8*)allocatePages((i32)(size + 8));
    memcpy(data, bytes.data(), bytes.size());
    index = optimizeFlightLogFile(data, size, room);
  }
  LoadedLog(const LoadedLog&) = delete;
  ~LoadedLog() { freePages(data); }
  std::vector<u32> types() const {
    std::vector<u32> t;
    for (i64 i = 0; i < index.entryCount; ++i) t.push_back(index.entryTypes[i]);
    return t;
  }
  std::vector<i64> times() const {
    std::vector<i64> t;
    for (i64 i = 0; i < index.entryCount; ++i) t.push_back(flightLogEntryTime(&index, i));
    return t;
  }
  std::vector<u8> payload(i64 i) const {
    return std::vector<u8>(flightLogEntryPayload(&index, i),
                           flightLogEntryPayload(&index, i) + flightLogEntryLength(&index, i));
  }
};

