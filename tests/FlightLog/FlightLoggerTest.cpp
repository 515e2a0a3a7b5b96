// The flight logger on a real save queue into a temporary home, clocks and
// time zone set by the test; every file it writes is read back by the
// independent python reader.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "DroneLink/MavlinkIds.h"
#include "FlightLog/FlightLogTestSupport.h"
#include "Foundation/DisplayUnits.h"
#include "Platform/FileService.h"

namespace {

i32 loggedSettingCount() {
  i32 n = 0;
  for (const PreferenceDescriptor& d : preferenceDescriptors) n += d.notLogged == 0;
  return n;
}

// An AUTOPILOT_VERSION frame kept as the drone link keeps it.
struct KeptAutopilotVersion {
  std::vector<u8> wire;
  PendingLogEntry entry = {};
  KeptAutopilotVersion(u16 vendor, u16 product, u64 uid, const std::vector<u8>& uid2, i64 time) {
    PayloadBytes p(78);
    p.put<u64>(8, uid).put<u16>(32, vendor).put<u16>(34, product);
    for (size_t i = 0; i < uid2.size(); ++i) p.put<u8>(60 + i, uid2[i]);
    wire = makeFrame(2, 0, 1 << 8 | 1, AutopilotVersionId, p.bytes);
    entry.time = time;
    entry.writer = makeByteWriter(wire.data(), (i64)wire.size());
    entry.writer.position = (i64)wire.size();
    entry.type = FlightLogKeptMavlink;
  }
};

// A SYSTEM_TIME frame kept as the drone link keeps it.
struct KeptSystemTime {
  std::vector<u8> wire;
  PendingLogEntry entry = {};
  KeptSystemTime(u64 unixMicroseconds, i64 time) {
    PayloadBytes p(12);
    p.put<u64>(0, unixMicroseconds).put<u32>(8, 123456);
    wire = makeFrame(2, 0, 1 << 8 | 1, SystemTimeId, p.bytes);
    entry.time = time;
    entry.writer = makeByteWriter(wire.data(), (i64)wire.size());
    entry.writer.position = (i64)wire.size();
    entry.type = FlightLogKeptMavlink;
  }
};

}  // namespace

TEST(FlightLogger, ForcingALogWithoutADroneNamesItByTheLocalSecond) {
  LoggerRig rig;
  rig.frame(0, 1);
  EXPECT_EQ(rig.openPath(), "Flight Logs/flight_log_2026_3_14_9_05_07.svlog3");
  rig.frame(0, 0);
  EXPECT_EQ(rig.logger->path.length, 0);
  rig.serviceFiles();
  PythonScan scan = pythonDump(rig.appPath("Flight Logs/flight_log_2026_3_14_9_05_07.svlog3"));
  EXPECT_EQ(scan.skipped, 0);
  // Every logged setting, then the Header (the pad is absent: nothing of it).
  std::vector<u32> expected((size_t)loggedSettingCount(), FlightLogPreference);
  expected.push_back(FlightLogHeader);
  EXPECT_EQ(scan.types(), expected);
  EXPECT_EQ(scan.entries.back().time, unixMsOf(2026, 3, 14, 8, 5, 7));
  std::string header = svlog3("header '" + rig.appPath("Flight Logs/flight_log_2026_3_14_9_05_07.svlog3") + "'");
  EXPECT_NE(header.find("\"shift\": 60"), std::string::npos) << header;
  EXPECT_NE(header.find("\"installationId\": \"a0a1a2a3a4a5a6a7\""), std::string::npos) << header;
  EXPECT_NE(header.find("\"release\": \"12\""), std::string::npos) << header;
  EXPECT_NE(header.find("\"device\": \"Tablet 9\""), std::string::npos) << header;
}

// The vehicle id comes from the kept AUTOPILOT_VERSION: uid2's last 8 bytes
// when any is set, else uid; the built-in simulator's marker names it
// "simulator" and opens a log only when asked to.
TEST(FlightLogger, TheVehicleIdAndTheSimulatedFlightRule) {
  struct Case {
    const char* what;
    u16 vendor, product;
    u64 uid;
    std::vector<u8> uid2;
    u32 logSimulated;
    u32 force;
    const char* name;  // null: no log opens
  } cases[] = {
      {"uid", 0x26AC, 0x11, 0x0123456789ABCDEFull, {}, 0, 0, "flight_log_2026_3_14_9_05_07_6789ABCDEF.svlog3"},
      {"uid2",
       0x26AC,
       0x11,
       0x0123456789ABCDEFull,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
       0,
       0,
       "flight_log_2026_3_14_9_05_07_4455667788.svlog3"},
      {"simulator, not logged", 0xB7B7, 0xB7B7, 1, {}, 0, 0, nullptr},
      {"simulator, logged", 0xB7B7, 0xB7B7, 1, {}, 1, 0, "flight_log_2026_3_14_9_05_07_simulator.svlog3"},
      {"simulator, forced", 0xB7B7, 0xB7B7, 1, {}, 0, 1, "flight_log_2026_3_14_9_05_07_simulator.svlog3"},
  };
  for (const Case& c : cases) {
    LoggerRig rig;
    rig.preferences.logSimulatedFlights = c.logSimulated;
    KeptAutopilotVersion kept(c.vendor, c.product, c.uid, c.uid2, LoggerRig::programNow - 3000000);
    ASSERT_EQ(pushPendingLogEntry(rig.logger.get(), &kept.entry), 1u);
    rig.frame(1, c.force);
    EXPECT_EQ(rig.logger->pendingCount, 0) << c.what << ": never carried into the next frame";
    if (!c.name) {
      EXPECT_EQ(rig.logger->path.length, 0) << c.what;
      continue;
    }
    EXPECT_EQ(rig.openPath(), std::string("Flight Logs/") + c.name) << c.what;
    rig.frame(0);
    rig.serviceFiles();
    PythonScan scan = pythonDump(rig.appPath(std::string("Flight Logs/") + c.name));
    // The kept frame after the settings, 3 s before the Header.
    std::vector<u32> types = scan.types();
    ASSERT_EQ(std::count(types.begin(), types.end(), (u32)FlightLogKeptMavlink), 1) << c.what;
    const PythonEntry& frame =
        scan.entries[(size_t)(std::find(types.begin(), types.end(), (u32)FlightLogKeptMavlink) - types.begin())];
    EXPECT_EQ(frame.payload, kept.wire) << c.what;
    EXPECT_EQ(frame.time, scan.entries.back().time - 3000) << c.what;
    EXPECT_EQ(scan.entries.back().type, (u32)FlightLogHeader) << c.what;
  }
}

// A station whose clock reads 1970 (no clock battery, no network time)
// writes no entry a reader would refuse: the log takes the vehicle's time
// from its SYSTEM_TIME, brought forward from when it came, or does not open
// until the vehicle sends one, and the pilot reads one line either way.
TEST(FlightLogger, AStationClockIn1970TakesTheVehiclesTimeOrWaitsForIt) {
  const i64 vehicleUnixMs = unixMsOf(2026, 3, 14, 8, 5, 7) + 250;
  const char* stationLine = "Flight log timed by the vehicle's clock: the station's clock reads 1970-01-01";
  const char* refusal = "Flight log not started: the station's clock reads 1970-01-01 and the vehicle has not sent the time";
  struct Case {
    const char* what;
    bool stationClockRight;
    bool kept;                // a SYSTEM_TIME kept from before the log
    u64 vehicleMicroseconds;  // its time; 0: the vehicle does not know it
    u64 laterMicroseconds;    // a SYSTEM_TIME that comes five frames later (0: none)
    std::vector<std::string> lines;
    const char* name;  // null: no log opens
  } cases[] = {
      {"the station's clock is right", true, true, (u64)vehicleUnixMs * 1000 + 77000000000, 0, {},
       "flight_log_2026_3_14_9_05_07.svlog3"},
      {"the vehicle's time", false, true, (u64)vehicleUnixMs * 1000, 0, {stationLine},
       "flight_log_2026_3_14_9_05_09.svlog3"},
      {"no time yet", false, false, 0, 0, {refusal}, nullptr},
      {"a vehicle that does not know the time either", false, true, 0, 0, {refusal}, nullptr},
      {"the vehicle's time comes later", false, false, 0, (u64)vehicleUnixMs * 1000, {refusal, stationLine},
       "flight_log_2026_3_14_9_05_09.svlog3"},
  };
  for (const Case& c : cases) {
    LoggerRig rig;
    if (!c.stationClockRight) rig.wallNow = UnixEpochMsSince1601 + 38 * 1000;  // 1970-01-01 00:00:38
    // Received two seconds before the log opens.
    KeptSystemTime now(c.vehicleMicroseconds, LoggerRig::programNow - 2000000);
    KeptSystemTime later(c.laterMicroseconds, LoggerRig::programNow + 5 * 16667 - 2000000);
    for (int frame = 0; frame < 10; ++frame) {
      if (c.kept) pushPendingLogEntry(rig.logger.get(), &now.entry);
      if (c.laterMicroseconds != 0 && frame >= 5) pushPendingLogEntry(rig.logger.get(), &later.entry);
      rig.frame(1);
      rig.advance(16667);
    }
    EXPECT_EQ(rig.linesToThePilot(), c.lines) << c.what;
    if (!c.name) {
      EXPECT_EQ(rig.logger->path.length, 0) << c.what;
      continue;
    }
    EXPECT_EQ(rig.openPath(), std::string("Flight Logs/") + c.name) << c.what;
    rig.frame(0);
    rig.serviceFiles();
    std::string path = rig.appPath(std::string("Flight Logs/") + c.name);
    PythonScan scan = pythonDump(path);
    const PythonEntry& header = scan.entries.back();
    ASSERT_EQ(header.type, (u32)FlightLogHeader) << c.what;
    EXPECT_EQ(header.time, c.stationClockRight ? unixMsOf(2026, 3, 14, 8, 5, 7) : vehicleUnixMs + 2000) << c.what;
    LoadedLog log(readWholeFile(path));
    EXPECT_EQ(log.index.skippedBytes, 0) << c.what;
    EXPECT_EQ(log.index.entryCount, (i64)scan.entries.size()) << c.what;
    EXPECT_EQ(log.index.startTime, header.time) << c.what;
  }
}

// Kept entries, the held keys and the pad at the moment of opening come before
// the Header; afterwards the controller only logs changes.
TEST(FlightLogger, OpeningWritesThePictureOfTheStateWithTheHeaderLast) {
  LoggerRig rig;
  u8 positionBytes[36] = {1, 2, 3};
  PendingLogEntry position = {LoggerRig::programNow - 1500000, makeByteWriter(positionBytes, 36),
                              FlightLogAugmentedPosition};
  position.writer.position = 36;
  GamePadState* pad = &rig.platform->input.gamePad;
  pad->padKind = 2;
  pad->name = makeString("Pad X");
  pad->axes[1] = 0.5f;
  rig.platform->input.keyboard.keyDown[3] = 1ull << 31;  // key 223, held
  pushPendingLogEntry(rig.logger.get(), &position);
  rig.frame(1);
  rig.frame(0);
  rig.serviceFiles();
  PythonScan scan = pythonDump(rig.appPath("Flight Logs/flight_log_2026_3_14_9_05_07.svlog3"));
  std::vector<u32> types = scan.types();
  size_t settings = (size_t)loggedSettingCount();
  ASSERT_EQ(types.size(), settings + 5);
  EXPECT_EQ(std::vector<u32>(types.begin() + (long)settings, types.end()),
            (std::vector<u32>{FlightLogAugmentedPosition, FlightLogControllerAxes, FlightLogControllerModel,
                              FlightLogButtonPressed, FlightLogHeader}));
  EXPECT_EQ(scan.entries[settings].time, scan.entries.back().time - 1500);
  EXPECT_EQ(scan.entries[settings + 2].payload, std::vector<u8>({'P', 'a', 'd', ' ', 'X'}));
  EXPECT_EQ(scan.entries[settings + 3].payload, std::vector<u8>({223, 0}));
}

// Settings go in whole at opening, then only as changes; a change and its
// undoing between two frames write nothing, and a change while no log is
// open shows only in the next log's opening values.
TEST(FlightLogger, SettingsAreLoggedWholeAtOpeningThenAsChanges) {
  LoggerRig rig;
  rig.preferences.lowAltitudeWarningM = 17;  // while closed
  rig.frame(1);
  rig.settingsChanged = 1;
  rig.preferences.lowAltitudeWarningM = 18;
  rig.preferences.lowAltitudeWarningM = 17;
  rig.advance(16000);
  rig.frame(1);
  rig.preferences.units = 2;
  rig.advance(16000);
  rig.frame(1);
  rig.frame(0);
  rig.serviceFiles();
  PythonScan scan = pythonDump(rig.appPath("Flight Logs/flight_log_2026_3_14_9_05_07.svlog3"));
  std::vector<u32> types = scan.types();
  ASSERT_EQ(types.size(), (size_t)loggedSettingCount() + 2);
  EXPECT_EQ(types.back(), (u32)FlightLogPreference);
  const std::vector<u8>& units = scan.entries.back().payload;
  std::string expected = std::string("\x00\x05Units\x0FImperial (ft/s)", 23);
  EXPECT_EQ(std::string(units.begin(), units.end()), expected);
  EXPECT_EQ(scan.entries.back().time, unixMsOf(2026, 3, 14, 8, 5, 7) + 32);
}

// fill + 13 + L = 524,288 flushes first; 524,287 still fits.
TEST(FlightLogger, AnEntryThatWouldFillTheBufferExactlyFlushesFirst) {
  LoggerRig rig;
  rig.frame(1);
  u32 fill = rig.logger->bufferFill;
  std::vector<u8> payload(65535, 7);
  auto roomLeft = [&] { return (i64)FlightLogBufferSize - rig.logger->bufferFill - 13; };
  while (roomLeft() > 65535) {
    i64 length = std::min<i64>(65535, roomLeft() - 13 - 100);
    writeFlightLogEntry(rig.logger.get(), LoggerRig::programNow, FlightLogIncomingMavlink, payload.data(), length);
  }
  ASSERT_GT(rig.logger->bufferFill, fill);
  i64 room = roomLeft();
  writeFlightLogEntry(rig.logger.get(), LoggerRig::programNow, FlightLogIncomingMavlink, payload.data(), room - 1);
  EXPECT_EQ(rig.logger->bufferFill, FlightLogBufferSize - 1) << "524,287 bytes fit";
  EXPECT_EQ(rig.logger->fileBytes, 0);
  writeFlightLogEntry(rig.logger.get(), LoggerRig::programNow, FlightLogIncomingMavlink, payload.data(), 0);
  EXPECT_EQ(rig.logger->fileBytes, (i64)FlightLogBufferSize - 1) << "the buffer went out whole";
  EXPECT_EQ(rig.logger->bufferFill, 13u);
  rig.frame(0);
  rig.serviceFiles();
  EXPECT_NE(pythonCheck(rig.appPath("Flight Logs/flight_log_2026_3_14_9_05_07.svlog3")).find("\"1\": "),
            std::string::npos);
}

// Entries reach the file at least once a second; closing and reopening in
// the same second appends the second log to the first log's file.
TEST(FlightLogger, FlushesEverySecondAndReopensIntoTheSameSecondsFile) {
  LoggerRig rig;
  const u8 datagram[4] = {0xFD, 1, 2, 3};
  rig.frame(1);
  i64 openedAt = rig.wallNow;
  i64 firstFlush = rig.logger->lastFlushProgramUs;
  for (int i = 0; i < 70; ++i) {
    writeFlightLogEntry(rig.logger.get(), LoggerRig::programNow, FlightLogIncomingMavlink, datagram, 4);
    rig.advance(16667);
    rig.frame(1);
  }
  EXPECT_GT(rig.logger->lastFlushProgramUs, firstFlush) << "a flush after a second";
  EXPECT_GT(rig.logger->fileBytes, 0);
  rig.wallNow = openedAt + 500;  // the same second again
  rig.frame(0);
  rig.frame(1);
  EXPECT_EQ(rig.openPath(), "Flight Logs/flight_log_2026_3_14_9_05_07.svlog3");
  rig.frame(0);
  rig.serviceFiles();
  PythonScan scan = pythonDump(rig.appPath("Flight Logs/flight_log_2026_3_14_9_05_07.svlog3"));
  EXPECT_EQ(scan.skipped, 0);
  std::vector<u32> types = scan.types();
  EXPECT_EQ(std::count(types.begin(), types.end(), (u32)FlightLogHeader), 2);
  EXPECT_EQ(std::count(types.begin(), types.end(), (u32)FlightLogIncomingMavlink), 70);
}

// What does not reach the file is counted with the file service's text: a
// write that fails, a full save queue (whose refused block is released) and
// a block the system will not give.
TEST(FlightLogger, BytesThatNeverReachTheFileAreCounted) {
  LoggerRig rig;
  // "Flight Logs" is a file here, so no log file can be made in it.
  std::filesystem::create_directories(rig.home.appFolder);
  writeWholeFile(rig.appPath("Flight Logs"), "in the way");
  rig.frame(1);
  u32 fill = rig.logger->bufferFill;
  rig.frame(0);
  rig.serviceFiles();
  rig.frame(0);
  EXPECT_EQ(rig.logger->droppedBytes, (i64)fill);
  EXPECT_STREQ(cString(rig.logger->lastFileServiceText), "File not found (Not a directory)");

  // A queue with no free slot refuses the flush.
  std::filesystem::remove(rig.appPath("Flight Logs"));
  rig.logger->droppedBytes = 0;
  for (auto& word : rig.queue->occupied) word = ~0ull;
  for (SaveJob& job : rig.queue->jobs) job.result.status = FileStatusProcessing;
  rig.advance(1000000);
  rig.frame(1);
  fill = rig.logger->bufferFill;
  rig.frame(0);
  EXPECT_EQ(rig.logger->droppedBytes, (i64)fill);
  EXPECT_STREQ(cString(rig.logger->lastFileServiceText), "Too many open files");
  for (u8 inUse : rig.logger->flushResultInUse) EXPECT_EQ(inUse, 0);
}

// A disk that fills in flight (a file size limit, or a device with no room
// left): the append that fails leaves nothing of itself, so the file still
// ends on a whole entry; the pilot reads one line when logging stops, with
// the reason, and one when it resumes. Both readers take the file whole.
TEST(FlightLogger, AFullDiskStopsOnAWholeEntryAndThePilotIsTold) {
  struct Case {
    const char* what;
    bool fullDevice;  // else a file size limit just past what the file holds
    const char* reason;
  } cases[] = {
      {"file size limit", false, "Write failed (File too large)"},
      {"full device", true, "Write failed (No space left on device)"},
  };
  // Past the limit the write fails instead of ending the process.
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit unlimited = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  for (const Case& c : cases) {
    LoggerRig rig;
    std::vector<u8> datagram(100, 0xFD);
    i32 written = 0;
    auto fly = [&](int frames, bool limited) {
      for (int i = 0; i < frames; ++i) {
        datagram[1] = (u8)written++;
        writeFlightLogEntry(rig.logger.get(), LoggerRig::programNow, FlightLogIncomingMavlink, datagram.data(),
                            (i64)datagram.size());
        rig.advance(16667);
        rig.frame(1);
        if (limited && !c.fullDevice) {
          rlimit limit = unlimited;
          limit.rlim_cur = (rlim_t)std::filesystem::file_size(rig.appPath(rig.openPath())) + 1000;
          ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        rig.serviceFiles();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
      }
    };
    rig.frame(1);
    const std::string path = rig.appPath(rig.openPath());
    fly(130, false);
    const std::string before = readWholeFile(path);
    ASSERT_GT(before.size(), 1000u) << c.what;
    EXPECT_TRUE(rig.linesToThePilot().empty()) << c.what;
    if (c.fullDevice) {
      std::filesystem::remove(path);
      std::filesystem::create_symlink("/dev/full", path);
    }
    fly(200, true);
    EXPECT_EQ(rig.linesToThePilot(), std::vector<std::string>{std::string("Flight log stopped: ") + c.reason})
        << c.what;
    EXPECT_GT(rig.logger->droppedBytes, 0) << c.what;
    if (c.fullDevice) {
      std::filesystem::remove(path);  // room again: the next flush makes the file anew
    } else {
      EXPECT_EQ(std::filesystem::file_size(path), before.size()) << c.what << ": the failed appends left nothing";
    }
    fly(130, false);
    rig.frame(0);
    rig.serviceFiles();
    rig.frame(0);
    std::vector<std::string> lines = rig.linesToThePilot();
    ASSERT_EQ(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[1], std::string("Flight log resumed: ") + cString(formatByteCount(rig.logger->droppedBytes)) +
                            " of flight data could not be written")
        << c.what;

    // Whole entries only, before the gap and after it.
    std::string file = readWholeFile(path);
    EXPECT_NE(pythonCheck(path).find("\"entries\""), std::string::npos) << c.what;
    PythonScan scan = pythonDump(path);
    EXPECT_EQ(scan.skipped, 0) << c.what;
    LoadedLog log(file);
    EXPECT_EQ(log.index.skippedBytes, 0) << c.what;
    EXPECT_EQ(log.index.entryCount, (i64)scan.entries.size()) << c.what;
    std::vector<u32> types = scan.types();
    i64 datagrams = std::count(types.begin(), types.end(), (u32)FlightLogIncomingMavlink);
    EXPECT_GE(datagrams, 130) << c.what << ": what landed after the gap";
    EXPECT_LT(datagrams, written) << c.what;
  }
  sigaction(SIGXFSZ, &before, nullptr);
}

// Before a flush would take the file past what the log list reads, the next
// log opens in that frame with its own picture of the state, so every part
// opens on its own.
TEST(FlightLogger, ALogNearTheReadLimitContinuesInTheNextFile) {
  LoggerRig rig;
  rig.logger->sizeLimit = 1600000;
  std::vector<u8> datagram(1000, 0xFD);
  rig.frame(1);
  std::vector<std::string> paths = {rig.openPath()};
  for (int frame = 0; frame < 200; ++frame) {
    for (int i = 0; i < 20; ++i) {
      writeFlightLogEntry(rig.logger.get(), LoggerRig::programNow, FlightLogIncomingMavlink, datagram.data(), 1000);
    }
    rig.advance(16667);
    rig.frame(1);
    if (rig.openPath() != paths.back()) paths.push_back(rig.openPath());
  }
  rig.frame(0);
  rig.serviceFiles();
  ASSERT_GE(paths.size(), 2u);
  i64 entries = 0;
  for (const std::string& path : paths) {
    std::string file = rig.appPath(path);
    EXPECT_LE((i64)readWholeFile(file).size(), rig.logger->sizeLimit) << path;
    PythonScan scan = pythonDump(file);
    EXPECT_EQ(scan.skipped, 0) << path;
    EXPECT_EQ(scan.entries.front().type, (u32)FlightLogPreference) << path;
    std::vector<u32> types = scan.types();
    EXPECT_EQ(std::count(types.begin(), types.end(), (u32)FlightLogHeader), 1) << path;
    entries += std::count(types.begin(), types.end(), (u32)FlightLogIncomingMavlink);
  }
  EXPECT_EQ(entries, 200 * 20) << "no entry lost between the parts";
  EXPECT_EQ(rig.logger->droppedBytes, 0);
}

// Without a save queue entries are framed and dropped: nothing is written
// and nothing counts as lost.
TEST(FlightLogger, WithoutASaveQueueNothingIsWritten) {
  LoggerRig rig;
  rig.logger->saveQueue = nullptr;
  std::vector<u8> datagram(60000, 1);
  rig.frame(1);
  for (int i = 0; i < 20; ++i) {
    writeFlightLogEntry(rig.logger.get(), LoggerRig::programNow, FlightLogIncomingMavlink, datagram.data(), 60000);
  }
  rig.frame(0);
  EXPECT_FALSE(std::filesystem::exists(rig.appPath("Flight Logs")));
  EXPECT_EQ(rig.logger->droppedBytes, 0);
}
