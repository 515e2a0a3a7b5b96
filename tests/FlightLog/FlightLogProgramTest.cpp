// The built program flies the node-mavlink vehicle (tests/peers/fake-px4.js)
// on 127.0.0.1 with a temporary home: its flight logs are whole for the
// python reader, carry the vehicle's id, close after landing, keep every
// entry through a SIGTERM in flight, and replay to what was flown.
#include <poll.h>

#include <sstream>

#include "DroneLink/FakeAutopilot.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/VehicleState.h"
#include "FlightLog/FlightLogReplay.h"
#include "FlightLog/FlightLogTestSupport.h"
#include "Platform/ProgramRunner.h"

namespace {

// "time lat lon" of the logged GLOBAL_POSITION_INTs, as python reads them.
struct LoggedPosition {
  i64 time;
  i32 latitude, longitude;
};
std::vector<LoggedPosition> loggedPositions(const std::string& path) {
  std::vector<LoggedPosition> positions;
  std::istringstream lines(svlog3("positions '" + path + "'", false));
  LoggedPosition p;
  while (lines >> p.time >> p.latitude >> p.longitude) positions.push_back(p);
  return positions;
}

std::vector<std::string> flightLogs(const std::string& appFolder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(appFolder + "/Flight Logs", ignored)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

i64 unixMsNow() { return getUtcTimeMs() - UnixEpochMsSince1601; }

// Replays a log from its start to a time; the vehicle's position then.
LngLat replayedPosition(const LoadedLog& log, i64 target, f64* yawMode = nullptr) {
  HeapRecord<FlightLogReplay> replay;
  initFlightLogReplay(replay.get(), makeString("replayed.svlog3"), 0);
  i64 cursor = 0;
  while (replayFlightLogTo(&cursor, target, 1000, nullptr, nullptr, &log.index, replay.get()).type !=
         FlightLogReplayNoEntry) {
  }
  if (yawMode) *yawMode = replay->drone.px4.integerParameters[9].currentValue;
  return getDronePosition(&replay->drone.vehicle);
}

}  // namespace

TEST(FlightLogProgram, FliesTheFakeVehicleAndKeepsEveryEntryThroughASigterm) {
  TemporaryHome home;
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--uid2", "00000000000000000000000000A1B2C3D4E5", "--datagrams"}));
  std::filesystem::create_directories(home.appFolder);
  writeWholeFile(home.appFolder + "/Preferences.txt",
                 "Drone connection: IP\nDrone IP address and port: 127.0.0.1:" + std::to_string(fake.port) + "\n");
  RunningProgram program;
  ASSERT_TRUE(program.start());
  // The program has taken the vehicle as its PX4 once it asks for its
  // capabilities.
  ASSERT_TRUE(waitFor([&] { return !fake.commands(CommandRequestCapabilities).empty(); }, std::chrono::seconds(60)))
      << "the program never took up the vehicle";
  // A parameter the program learns on the ground reaches the log as a kept entry.
  fake.node.command("{\"op\":\"yawmode\",\"value\":3}");
  std::string report = home.appFolder + "/Debug/DebugReport.txt";

  // First flight: take off, move, land.
  fake.node.command("{\"op\":\"set\",\"armed\":true,\"air\":true}");
  ASSERT_TRUE(waitFor([&] { return flightLogs(home.appFolder).size() == 1; }, std::chrono::seconds(60)));
  std::string first = flightLogs(home.appFolder)[0];
  EXPECT_EQ(first.substr(first.size() - 18), "_A1B2C3D4E5.svlog3") << first;
  std::string firstPath = home.appFolder + "/Flight Logs/" + first;
  fake.node.command("{\"op\":\"set\",\"lat\":470020000,\"lon\":85020000}");
  ASSERT_TRUE(waitFor(
      [&] {
        for (const LoggedPosition& p : loggedPositions(firstPath)) {
          if (p.latitude == 470020000) return true;
        }
        return false;
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(waitFor([&] { return readWholeFile(report).find("Open log: Flight Logs/" + first) != std::string::npos; },
                      std::chrono::seconds(60)));
  fake.node.command("{\"op\":\"set\",\"armed\":false,\"air\":false}");
  ASSERT_TRUE(waitFor([&] { return readWholeFile(report).find("Open log: none") != std::string::npos; },
                      std::chrono::seconds(60)))
      << "the log closes after landing";
  EXPECT_NE(pythonCheck(firstPath).find("\"7\": 1"), std::string::npos) << "one Header";

  // Second flight, ended by SIGTERM in the air.
  fake.node.command("{\"op\":\"set\",\"lat\":470030000,\"lon\":85030000,\"armed\":true,\"air\":true}");
  ASSERT_TRUE(waitFor([&] { return flightLogs(home.appFolder).size() == 2; }, std::chrono::seconds(60)));
  std::string secondPath = home.appFolder + "/Flight Logs/" + flightLogs(home.appFolder)[1];
  ASSERT_TRUE(waitFor([&] { return loggedPositions(secondPath).size() > 3; }, std::chrono::seconds(60)));
  i64 stoppedAt = unixMsNow();
  EXPECT_EQ(program.stop(ExitLimit), 0);
  pythonCheck(secondPath);

  // Every datagram the vehicle sent while the log was open, up to the
  // moment of the signal, is in it.
  std::vector<PythonEntry> entries = pythonDump(secondPath).entries;
  std::vector<std::string> incoming;
  i64 firstIncoming = 0;
  for (const PythonEntry& e : entries) {
    if (e.type != FlightLogIncomingMavlink) continue;
    if (!firstIncoming) firstIncoming = e.time;
    incoming.push_back(toHex(e.payload.data(), e.payload.size()));
  }
  ASSERT_GT(firstIncoming, 0);
  size_t expected = 0, found = 0, at = 0;
  for (const Json& sent : fake.node.all("sent")) {
    i64 time = sent["at"].integer();
    if (time <= firstIncoming + 100 || time >= stoppedAt - 100) continue;
    ++expected;
    while (at < incoming.size() && incoming[at] != sent["hex"].str()) ++at;
    if (at < incoming.size()) ++found, ++at;
  }
  EXPECT_GT(expected, 5u);
  EXPECT_EQ(found, expected) << "datagrams sent before the SIGTERM missing from the log";

  // Replayed, the logs give what was flown.
  LoadedLog log1(readWholeFile(firstPath));
  ASSERT_EQ(log1.index.errorText.length, 0);
  i64 moved = 0;
  for (const LoggedPosition& p : loggedPositions(firstPath)) {
    if (p.latitude == 470020000) {
      moved = p.time;
      break;
    }
  }
  f64 yawMode = 0;
  EXPECT_EQ(replayedPosition(log1, log1.index.startTime, &yawMode).latitude, 47.0) << "before the move";
  EXPECT_EQ(yawMode, 3) << "known before the log opened";
  EXPECT_EQ(replayedPosition(log1, moved - 1).latitude, 47.0);
  EXPECT_EQ(replayedPosition(log1, moved).latitude, 47.002);
  EXPECT_EQ(replayedPosition(log1, moved).longitude, 8.502);
  LoadedLog log2(readWholeFile(secondPath));
  EXPECT_EQ(replayedPosition(log2, log2.index.endTime).latitude, 47.003);
}

// Under a file size limit every write the program makes fails, as on a full
// disk: it says so and goes on running instead of being ended by the limit.
TEST(FlightLogProgram, AFileSizeLimitFailsWritesInsteadOfEndingTheProgram) {
  TemporaryHome home;
  RunningProgram program;
  int errors = program.startWithFileSizeLimit(1);
  ASSERT_GE(errors, 0);
  std::string text;
  int status = 0;
  bool ended = false;
  bool told = waitFor(
      [&] {
        pollfd p = {errors, POLLIN, 0};
        char chunk[4096];
        while (poll(&p, 1, 0) == 1) {
          ssize_t n = read(errors, chunk, sizeof chunk);
          if (n <= 0) break;
          text.append(chunk, (size_t)n);
        }
        ended = ended || program.ended(&status);
        return ended || text.find("(File too large)") != std::string::npos;
      },
      std::chrono::seconds(60));
  // The pipe stays open until the program has ended: it still writes there.
  EXPECT_FALSE(ended) << "the program ended with status " << status << "\n" << text;
  EXPECT_TRUE(told) << text;
  if (!ended) {
    EXPECT_EQ(program.stop(ExitLimit), 0);
  }
  close(errors);
}
