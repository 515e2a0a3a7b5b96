// The replay: its stepping and decoders on logs the python writer makes, and
// the whole road with a node-mavlink vehicle (tests/peers/fake-px4.js): the
// real drone link and logger write the log, and replaying it to the moments
// the test noted gives the values the live drone had then.
#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <sys/resource.h>

#include "DroneLink/FakeAutopilot.h"
#include "DroneLink/VehicleState.h"
#include "FlightLog/FlightLogReplay.h"
#include "FlightLog/FlightLogTestSupport.h"
#include "FlightLog/LogPositions.h"
#include "KmzEditor/DroneTrace.h"
#include "Mission/MissionTestSupport.h"

namespace {

std::vector<u8> f64Bytes(std::initializer_list<f64> values) {
  std::vector<u8> out;
  for (f64 v : values) {
    u8 b[8];
    memcpy(b, &v, 8);
    out.insert(out.end(), b, b + 8);
  }
  return out;
}

// A replay off the heap (it holds a whole Drone) over one loaded log.
struct ReplayRig {
  HeapRecord<FlightLogReplay> replay;
  i64 cursor = 0;
  ReplayRig() { restart(); }
  // The flight path is traced as the live drawing was, in its first colour.
  void restart() {
    initFlightLogReplay(replay.get(), makeString("test.svlog3"), 0);
    replay->kmzEditor.traceColor = 1;
    cursor = 0;
  }
  // Every entry up to the target; the number consumed.
  int to(const LoadedLog& log, i64 target, i64 step = 1000) {
    int consumed = 0;
    while (replayFlightLogTo(&cursor, target, step, nullptr, nullptr, &log.index, replay.get()).type !=
           FlightLogReplayNoEntry) {
      ++consumed;
    }
    return consumed;
  }
};

// A log of two heartbeats 8 s apart; its path.
std::string writeTwoHeartbeats(const TemporaryHome& home) {
  std::vector<u8> heartbeat = makeFrame(2, 0, 1 << 8 | 1, 0, std::vector<u8>(9, 0));
  return writeWithPython(home,
                         {entry(FlightLogPreference, T0, {}), entry(FlightLogHeader, T0, {0, 0, 0, 0}),
                          entry(FlightLogIncomingMavlink, T0 + 1000, heartbeat),
                          entry(FlightLogIncomingMavlink, T0 + 9000, heartbeat)},
                         "again.svlog3");
}

// That log replayed to its end.
struct ReplayedToTheEnd {
  TemporaryHome home;
  LoadedLog log{readWholeFile(writeTwoHeartbeats(home))};
  ReplayRig rig;
  ReplayedToTheEnd() { rig.to(log, T0 + 9000); }
};

}  // namespace

// A fresh replay never steps and takes the head whatever the target; stepping
// fills the gap between datagrams one simulated frame per step.
TEST(FlightLogReplay, TheHeadFirstThenStepsBetweenDatagrams) {
  TemporaryHome home;
  std::vector<u8> heartbeat = makeFrame(2, 0, 1 << 8 | 1, 0, std::vector<u8>(9, 0));
  std::vector<PlannedEntry> plannedEntries = {
      entry(FlightLogPreference, T0, {}),
      entry(FlightLogHeader, T0, {0, 0, 0, 0}),
      entry(FlightLogIncomingMavlink, T0 + 1000, heartbeat),
      entry(FlightLogIncomingMavlink, T0 + 11000, heartbeat),
  };
  std::string path = writeWithPython(home, plannedEntries, "steps.svlog3");
  LoadedLog log(readWholeFile(path));
  ReplayRig rig;
  EXPECT_EQ(rig.to(log, T0 - 60000), 2) << "the head, before every time";
  EXPECT_EQ(rig.replay->replayTime, 0);
  EXPECT_EQ(rig.to(log, T0 + 1000), 1);
  EXPECT_EQ(rig.replay->replayTime, T0 + 1000);
  EXPECT_EQ(rig.replay->replayClock, (T0 + 1000 - log.index.baseTime) * 1000);
  EXPECT_EQ(rig.to(log, T0 + 10999), 0);
  EXPECT_EQ(rig.replay->replayTime, T0 + 10000) << "nine frames, at +2 s to +10 s";
  EXPECT_EQ(rig.to(log, T0 + 10999), 0);
  EXPECT_EQ(rig.replay->replayTime, T0 + 10000) << "none more";
  EXPECT_EQ(rig.to(log, T0 + 20000), 1);
  EXPECT_EQ(rig.replay->replayTime, T0 + 11000);

  // Without a Header nothing is taken before its time.
  std::string bare = writeWithPython(home, {entry(FlightLogPreference, T0, {})}, "bare.svlog3");
  LoadedLog headless(readWholeFile(bare));
  rig.restart();
  EXPECT_EQ(rig.to(headless, T0 - 1), 0);
  EXPECT_EQ(rig.to(headless, T0), 1);
}

// A replay is started again and copied by the chunks that hold something:
// what is left is byte for byte a replay zeroed and copied whole, at the
// record's first and last bytes too.
TEST(FlightLogReplay, StartingAgainAndCopyingLeaveNothingBehind) {
  ReplayedToTheEnd replayed;
  ReplayRig& rig = replayed.rig;
  u8* bytes = (u8*)rig.replay.get();
  const size_t size = sizeof(FlightLogReplay);
  bytes[0] ^= 0x5A;  // the first and last bytes, whatever they hold
  bytes[size - 1] ^= 0xA5;

  // Copied: the same bytes, into a fresh page block.
  FlightLogReplay* copy = (FlightLogReplay*)allocatePages((i32)size);
  ASSERT_NE(copy, nullptr);
  copyFlightLogReplay(copy, rig.replay.get());
  EXPECT_EQ(memcmp(copy, rig.replay.get(), size), 0);
  freePages(copy);

  // Started again: as a replay started in a record of zeros, the charges'
  // dud bits kept.
  rig.replay->kobaDrops.dudBits[0] = 0x5;
  HeapRecord<FlightLogReplay> fresh;
  fresh->kobaDrops.dudBits[0] = 0x5;
  initFlightLogReplay(rig.replay.get(), makeString("test.svlog3"), 7);
  initFlightLogReplay(fresh.get(), makeString("test.svlog3"), 7);
  EXPECT_EQ(memcmp(fresh.get(), rig.replay.get(), size), 0);
}

// A record fresh from the system (never touched pages) is set up without
// reading it through: the first log opened after start would otherwise fault
// in each of its thousands of pages.
TEST(FlightLogReplay, SettingUpAFreshRecordLeavesMostOfItsPagesUntouched) {
  const size_t size = sizeof(FlightLogReplay);
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  auto faults = [] {
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return (i64)usage.ru_minflt;
  };
  FlightLogReplay* replay = (FlightLogReplay*)pages;
  i64 before = faults();
  initFlightLogReplay(replay, makeString("test.svlog3"), 3);
  i64 touched = faults() - before;
  EXPECT_LT(touched, (i64)(size / 4096 / 4)) << "of " << size / 4096 << " pages";
  // Set up as a record of zeros is.
  HeapRecord<FlightLogReplay> fresh;
  initFlightLogReplay(fresh.get(), makeString("test.svlog3"), 3);
  EXPECT_EQ(memcmp(fresh.get(), replay, size), 0);
  munmap(pages, size);
}

// A record a replay has written is started again by looking only at the
// pages it holds: the pages nobody touched are not faulted in, and the
// record ends as a fresh one would (its first and last bytes, on pages it
// shares with its neighbours, too).
TEST(FlightLogReplay, StartingAgainLooksOnlyAtThePagesAReplayWrote) {
  ReplayedToTheEnd replayed;
  ReplayRig& rig = replayed.rig;
  const size_t size = sizeof(FlightLogReplay), lead = 24;
  u8* pages = (u8*)mmap(nullptr, size + 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  FlightLogReplay* replay = (FlightLogReplay*)(pages + lead);
  copyFlightLogReplay(replay, rig.replay.get());
  ((u8*)replay)[0] ^= 0x5A;
  ((u8*)replay)[size - 1] ^= 0xA5;
  auto faults = [] {
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return (i64)usage.ru_minflt;
  };
  i64 before = faults();
  initFlightLogReplay(replay, makeString("test.svlog3"), 3);
  i64 touched = faults() - before;
  EXPECT_LT(touched, (i64)(size / 4096 / 4)) << "of " << size / 4096 << " pages";
  HeapRecord<FlightLogReplay> fresh;
  memcpy(fresh->kobaDrops.dudBits, replay->kobaDrops.dudBits, sizeof fresh->kobaDrops.dudBits);
  initFlightLogReplay(fresh.get(), makeString("test.svlog3"), 3);
  EXPECT_EQ(memcmp(fresh.get(), replay, size), 0);
  munmap(pages, size + 2 * 4096);
}

// The decoders of the entries that are not datagrams, with their caps, and
// payloads that stop short of their fields.
TEST(FlightLogReplay, DecodersReadOnlyInsideThePayload) {
  TemporaryHome home;
  std::vector<u8> mission = {29, 255, 0xB0, 0x04};  // 1,200 waypoints
  for (int i = 0; i < 1200; ++i) {
    std::vector<u8> w = f64Bytes({45 + i * 1e-4, 10, 30.0 + i});
    w.insert(w.end(), {(u8)i, (u8)(i >> 8), 0, 0, (u8)(i & 1)});
    mission.insert(mission.end(), w.begin(), w.end());
  }
  std::vector<u8> vertex = f64Bytes({46, 11});
  mission.insert(mission.end(), {16, 1});
  mission.insert(mission.end(), vertex.begin(), vertex.end());
  std::vector<u8> reference = f64Bytes({45.5, 10.5, 9.5});  // reference, then the cruise speed only
  mission.insert(mission.end(), reference.begin(), reference.end());

  std::vector<u8> geofence = {150};
  for (int i = 0; i < 150; ++i) {
    std::vector<u8> v = f64Bytes({40 + i * 1e-3, -120});
    geofence.insert(geofence.end(), v.begin(), v.end());
  }
  std::vector<u8> shortFence = {3};
  std::vector<u8> one = f64Bytes({41, -121});
  shortFence.insert(shortFence.end(), one.begin(), one.end());
  shortFence.push_back(7);  // the rest is missing

  std::vector<u8> unknownKey = {2, 3, 'N', 'o', 'p', 8, 1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<u8> units = {0, 5, 'U', 'n', 'i', 't', 's', 13};
  for (char c : std::string("nautical (KN)")) units.push_back((u8)c);
  std::vector<u8> axes = {3, 1, 0, 0, 0x80, 0x3F, 0, 0};  // one axis and a half
  std::vector<u8> video = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 100, 0, 0, 0, 5, 0};
  std::vector<u8> url = {0, 40, 'r', 't', 's', 'p'};  // says 40 bytes, holds 4
  std::vector<PlannedEntry> plannedEntries = {
      entry(FlightLogHeader, T0, {}),
      entry(FlightLogStartedMission, T0 + 1, mission),
      entry(FlightLogPayloadGeofence, T0 + 2, geofence),
      entry(FlightLogPreference, T0 + 3, unknownKey),
      entry(FlightLogPreference, T0 + 4, units),
      entry(FlightLogControllerAxes, T0 + 5, axes),
      entry(FlightLogVideoStreamStatus, T0 + 6, video),
      entry(FlightLogRtspUrl, T0 + 7, url),
      entry(FlightLogControllerModel, T0 + 8, {'P', 'a', 'd', 0xFF}),
      entry(FlightLogButtonPressed, T0 + 9, {0x41, 0x01}),
      entry(FlightLogButtonPressed, T0 + 9, {7}),  // the one-byte form
      entry(FlightLogButtonReleased, T0 + 9, {0x41, 0x01}),
      entry(FlightLogAugmentedPosition, T0 + 10, f64Bytes({45.25})),  // too short: nothing
  };
  std::string path = writeWithPython(home, plannedEntries, "decoders.svlog3");
  LoadedLog log(readWholeFile(path));
  ReplayRig rig;
  rig.replay->preferences.mavlinkConnection.droneAddress.port = 14550;
  rig.to(log, T0 + 3);
  FlightLogReplay* r = rig.replay.get();
  EXPECT_EQ(r->missionEditor.waypointCount, 999);
  EXPECT_NEAR(mapPointToLngLat(r->missionEditor.waypoints[998].point).latitude, 45 + 998e-4, 1e-9);
  EXPECT_EQ(r->missionEditor.waypoints[998].altitude, 1028);
  EXPECT_EQ(r->missionEditor.waypoints[998].uploadSequence, 998u);
  EXPECT_EQ(r->missionEditor.waypoints[998].id, 999u);
  EXPECT_EQ(r->transectRegion.vertexCount, 1) << "read past the skipped waypoints by their record size";
  EXPECT_NEAR(mapPointToLngLat(r->transectRegion.vertices[0]).longitude, 11, 1e-9);
  EXPECT_EQ(r->missionEditor.referenceSource, (u32)ReferenceSourceHome);
  EXPECT_EQ(r->preferences.waypointMissionCruiseSpeedMS, 9.5);
  Preferences defaults = defaultPreferences();
  EXPECT_EQ(r->preferences.waypointCurveRangeM, defaults.waypointCurveRangeM) << "not in the payload";
  EXPECT_EQ(r->geofence.vertexCount, 100);
  EXPECT_EQ(r->preferences.mavlinkConnection.droneAddress.port, 0) << "an unknown key still clears the drone's address";
  rig.to(log, T0 + 20);
  EXPECT_EQ(r->preferences.units, 4u) << "value names matched ignoring case";
  EXPECT_EQ(r->gamePad.padKind, 3u);
  EXPECT_EQ(r->gamePad.holdFlag, 1u);
  EXPECT_EQ(r->gamePad.axes[0], 1.0f);
  EXPECT_EQ(r->gamePad.axes[1], 0.0f);
  EXPECT_EQ(r->videoPacketsReceived, 100u);
  EXPECT_EQ(r->videoPacketsDropped, 0u) << "only two of its four bytes";
  EXPECT_STREQ(cString(r->announcedStreamUrl), "rtsp");
  EXPECT_STREQ(cString(r->gamePad.name), "Pad");
  EXPECT_EQ(r->keys.keyDown[5 - 1] >> 1 & 1, 0u) << "key 321 does not exist";
  EXPECT_EQ(r->keys.keyDown[0], 1ull << 7);
  EXPECT_EQ(r->positionEntryCount, 0u);

  std::string fence = writeWithPython(home, {entry(FlightLogPayloadGeofence, T0, shortFence)}, "fence.svlog3");
  LoadedLog fenceLog(readWholeFile(fence));
  rig.restart();
  rig.to(fenceLog, T0);
  EXPECT_EQ(rig.replay->geofence.vertexCount, 1) << "only the vertex the payload holds";
}

namespace {

// What the Fly Screen shows of the live vehicle at a moment.
struct Snapshot {
  i64 unixMs;
  LngLat position;
  f64 relativeAltitude;
  i32 altitudeMsl;
  f64 gpsAltitude;
  f32 roll, pitch, yaw;
  u32 modeClass;
  std::string modeText;
  f64 batteryVoltage;
  i32 batteryRemaining;
  i32 homeLatitude, homeLongitude;
  f64 yawMode;
  std::vector<MapPoint> geofence;
  std::vector<MapPoint> waypoints;
  u32 tracePoints;
  MapPoint traceEnd;
};

Snapshot snapshotOf(const Drone& d, const AurexGeofence& g, const WaypointMissionEditor& m, const KmzEditor& trace,
                    i64 unixMs) {
  const VehicleState& v = d.vehicle;
  Snapshot s = {};
  s.unixMs = unixMs;
  s.position = getDronePosition(&v);
  s.relativeAltitude = v.relativeAltitude;
  s.altitudeMsl = v.altitudeMsl;
  s.gpsAltitude = v.gpsAltitude;
  s.roll = v.roll;
  s.pitch = v.pitch;
  s.yaw = v.yaw;
  s.modeClass = v.modeClass;
  s.modeText = cString(v.modeText);
  s.batteryVoltage = v.batteryVoltage;
  s.batteryRemaining = v.batteryRemaining;
  s.homeLatitude = v.homeLatitude;
  s.homeLongitude = v.homeLongitude;
  s.yawMode = d.px4.integerParameters[9].receiveTime ? d.px4.integerParameters[9].currentValue : -1;
  s.geofence.assign(g.vertices, g.vertices + g.vertexCount);
  for (i32 i = 0; i < m.waypointCount; ++i) s.waypoints.push_back(m.waypoints[i].point);
  s.tracePoints = trace.lastPointId;
  u16 last = 0, previous = 0;
  getDroneTraceEnd(&trace, &last, &previous);
  if (last) s.traceEnd = trace.pointPositions[last];
  return s;
}

void expectSameFlyScreen(const Snapshot& live, const Snapshot& replayed, const char* what) {
  EXPECT_EQ(replayed.position.latitude, live.position.latitude) << what;
  EXPECT_EQ(replayed.position.longitude, live.position.longitude) << what;
  EXPECT_EQ(replayed.relativeAltitude, live.relativeAltitude) << what;
  EXPECT_EQ(replayed.altitudeMsl, live.altitudeMsl) << what;
  EXPECT_EQ(replayed.gpsAltitude, live.gpsAltitude) << what;
  EXPECT_EQ(replayed.roll, live.roll) << what;
  EXPECT_EQ(replayed.pitch, live.pitch) << what;
  EXPECT_EQ(replayed.yaw, live.yaw) << what;
  EXPECT_EQ(replayed.modeClass, live.modeClass) << what;
  EXPECT_EQ(replayed.modeText, live.modeText) << what;
  EXPECT_EQ(replayed.batteryVoltage, live.batteryVoltage) << what;
  EXPECT_EQ(replayed.batteryRemaining, live.batteryRemaining) << what;
  EXPECT_EQ(replayed.homeLatitude, live.homeLatitude) << what;
  EXPECT_EQ(replayed.homeLongitude, live.homeLongitude) << what;
  EXPECT_EQ(replayed.yawMode, live.yawMode) << what;
  ASSERT_EQ(replayed.geofence.size(), live.geofence.size()) << what;
  for (size_t i = 0; i < live.geofence.size(); ++i) {
    EXPECT_NEAR(replayed.geofence[i].x, live.geofence[i].x, 1e-15) << what;
    EXPECT_NEAR(replayed.geofence[i].y, live.geofence[i].y, 1e-15) << what;
  }
  ASSERT_EQ(replayed.waypoints.size(), live.waypoints.size()) << what;
  for (size_t i = 0; i < live.waypoints.size(); ++i) {
    EXPECT_NEAR(replayed.waypoints[i].x, live.waypoints[i].x, 1e-15) << what;
    EXPECT_NEAR(replayed.waypoints[i].y, live.waypoints[i].y, 1e-15) << what;
  }
  EXPECT_GE(replayed.tracePoints, 1u) << what;
  EXPECT_EQ(replayed.tracePoints, live.tracePoints) << what;
  EXPECT_NEAR(replayed.traceEnd.x, live.traceEnd.x, 1e-15) << what;
  EXPECT_NEAR(replayed.traceEnd.y, live.traceEnd.y, 1e-15) << what;
}

// The program's side of a flight as the application runs it: the drone link
// and the flight logger each frame, the save queue serviced as the file
// thread does, real clocks.
struct LiveFlight {
  FakeAutopilot fake;
  std::unique_ptr<AutopilotRig> link;
  TemporaryHome home;
  HeapRecord<FlightLogger> logger;
  HeapRecord<SaveQueue> queue;
  HeapRecord<Platform> platform;
  HeapRecord<AurexGeofence> geofence;
  HeapRecord<WaypointMissionEditor> mission;
  HeapRecord<TransectRegion> transect;
  HeapRecord<KmzEditor> trace;
  HeapRecord<AurexDropLocations> aurexDrops;
  HeapRecord<RozavazeVozoRadurorer> kobaDrops;
  u8 installationId[32] = {7, 7, 7};
  String documents;
  std::vector<std::string> paths;

  bool start(const std::vector<std::string>& arguments) {
    if (!fake.start(arguments)) return false;
    link = std::make_unique<AutopilotRig>(fake.port);
    logger->saveQueue = queue.get();
    geofence->flightLogger = logger.get();
    documents = stringFromCString(home.documents.c_str());
    droneLinkServices.writeFlightLogEntry = writeFlightLogEntry;
    droneLinkServices.pushPendingLogEntry = pushPendingLogEntry;
    droneLinkServices.logControllerState = logControllerState;
    droneLinkServices.logMissionStart = logMissionStart;
    return true;
  }
  VehicleState* v() { return &link->drone->vehicle; }
  i64 logTimeOf(i64 now) { return logger->startUnixMs + (now - logger->startProgramUs) / 1000; }
  i64 frame() {
    i64 now = getMicrosecondsSinceStart();
    updateDroneLink(0, link->droneSocket.get(), link->cameraSocket.get(), nullptr, link->mixer.get(),
                    link->clips.clips, nullptr, mission.get(), trace.get(), LngLat{}, transect.get(), geofence.get(),
                    aurexDrops.get(), kobaDrops.get(), logger.get(), &link->preferences, nullptr, link->link.get(),
                    link->drone.get(), nullptr, nullptr, &link->previous, &link->controller, link->keys.get(), now,
                    getUtcTimeMs(), nullptr);
    DronePosition position = getDroneTracePosition(v());
    traceDronePath(trace.get(), &position);
    pushPendingLogEntry(logger.get(), &geofence->pendingEntry);
    updateFlightLogRecorder(logger.get(), installationId, platform.get(), &link->preferences,
                            v()->modeClass >= FlightModeFlying, 0, 0);
    if (logger->path.length && (paths.empty() || paths.back() != cString(logger->path))) {
      paths.push_back(cString(logger->path));
    }
    serviceSaveQueue(queue.get(), &documents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return now;
  }
  bool runUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(AutopilotPeerDeadline);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (condition()) return true;
    }
    return condition();
  }
  Snapshot snapshot() {
    i64 now = frame();
    return snapshotOf(*link->drone, *geofence, *mission, *trace, logTimeOf(now));
  }
  std::vector<std::string> peerDatagrams(const char* event) {
    std::vector<std::string> out;
    for (const Json& e : fake.node.all(event)) out.push_back(e["hex"].str());
    return out;
  }
};

bool inOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t at = 0;
  for (const std::string& p : part) {
    while (at < whole.size() && whole[at] != p) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

}  // namespace

TEST(FlightLogReplay, ALoggedFlightReplaysToTheLiveValues) {
  LiveFlight flight;
  const std::string uid2 = "000000000000000000000000003A4B5C6D7E";
  ASSERT_TRUE(flight.start({"--uid2", uid2, "--datagrams", "--full-telemetry"}));
  flight.trace->traceColor = 1;
  ASSERT_TRUE(flight.runUntil([&] {
    return flight.v()->positionTime && flight.v()->homeTime && flight.v()->autopilotVersionReceived &&
           flight.v()->sysStatusTime;
  }));
  // A parameter known before the log opens reaches it as a kept entry.
  flight.fake.node.command("{\"op\":\"yawmode\",\"value\":3}");
  ASSERT_TRUE(flight.runUntil([&] { return flight.link->drone->px4.integerParameters[9].receiveTime != 0; }));
  EXPECT_EQ(flight.logger->path.length, 0);

  flight.fake.node.command("{\"op\":\"set\",\"armed\":true,\"air\":true}");
  ASSERT_TRUE(flight.runUntil([&] { return flight.logger->path.length != 0; }));
  EXPECT_EQ(flight.paths.back().substr(flight.paths.back().size() - 18), "_3A4B5C6D7E.svlog3");

  const MapPoint fence[3] = {at(8.49, 46.99), at(8.51, 46.99), at(8.50, 47.01)};
  for (MapPoint p : fence) flight.geofence->vertices[flight.geofence->vertexCount++] = p;
  logGeofence(flight.geofence.get());
  for (int i = 0; i < 3; ++i) {
    flight.mission->waypoints[i].point = at(8.5, 47.001 + i * 0.001);
    flight.mission->waypoints[i].altitude = 30;
  }
  flight.mission->waypointCount = 3;
  logMissionStart(flight.logger.get(), getMicrosecondsSinceStart(), flight.mission.get(), flight.transect.get(),
                  &flight.link->preferences);

  std::vector<Snapshot> snapshots = {flight.snapshot()};
  flight.fake.node.command("{\"op\":\"set\",\"lat\":470010000,\"lon\":85010000}");
  ASSERT_TRUE(flight.runUntil([&] { return flight.v()->position.latitude > 47.0009; }));
  snapshots.push_back(flight.snapshot());
  flight.fake.node.command("{\"op\":\"yawmode\",\"value\":5}");
  ASSERT_TRUE(flight.runUntil([&] { return flight.link->drone->px4.integerParameters[9].currentValue == 5; }));
  snapshots.push_back(flight.snapshot());
  // The station's heartbeat goes once a second: the log stays open until one is queued.
  u8 queued = flight.link->droneSocket->writeIndex;
  ASSERT_TRUE(flight.runUntil([&] { return flight.link->droneSocket->writeIndex != queued; }));

  flight.fake.node.command("{\"op\":\"set\",\"armed\":false,\"air\":false}");
  ASSERT_TRUE(flight.runUntil([&] { return flight.logger->path.length == 0; })) << "the log closes after landing";
  ASSERT_EQ(flight.paths.size(), 1u);
  std::string file = flight.home.appFolder + "/" + flight.paths[0];
  PythonScan scan = pythonDump(file);
  EXPECT_EQ(scan.skipped, 0);
  pythonCheck(file);

  // Type 1 holds node-mavlink's datagrams byte for byte, type 3 what it got.
  std::vector<std::string> incoming, outgoing;
  for (const PythonEntry& e : scan.entries) {
    if (e.type == FlightLogIncomingMavlink) incoming.push_back(toHex(e.payload.data(), e.payload.size()));
    if (e.type == FlightLogOutgoingDroneMavlink) outgoing.push_back(toHex(e.payload.data(), e.payload.size()));
  }
  EXPECT_GT(incoming.size(), 5u);
  EXPECT_GE(outgoing.size(), 1u);
  EXPECT_TRUE(inOrderWithin(incoming, flight.peerDatagrams("sent")));
  // The last ones logged may still be on their way.
  std::vector<std::string> received;
  EXPECT_TRUE(flight.runUntil([&] {
    received = flight.peerDatagrams("received");
    return inOrderWithin(outgoing, received);
  }));
  // The live station's last frame may have sent a heartbeat after its log
  // closed: count once a second has passed with nothing more arriving (no
  // live frame runs from here on).
  size_t receivedBefore = received.size();
  for (auto quietSince = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(1);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t arrived = flight.peerDatagrams("received").size();
    if (arrived != receivedBefore) receivedBefore = arrived, quietSince = std::chrono::steady_clock::now();
  }

  LoadedLog log(readWholeFile(file));
  ASSERT_EQ(log.index.errorText.length, 0) << cString(log.index.errorText);
  ReplayRig rig;
  rig.replay->kobaDrops.dudBits[0] = 0x5;
  rig.restart();
  const char* names[] = {"at opening", "moved", "parameter changed"};
  for (size_t i = 0; i < snapshots.size(); ++i) {
    rig.to(log, snapshots[i].unixMs);
    FlightLogReplay* r = rig.replay.get();
    expectSameFlyScreen(snapshots[i], snapshotOf(r->drone, r->geofence, r->missionEditor, r->kmzEditor, 0),
                        names[i]);
  }
  EXPECT_STREQ(cString(*openFlightLogPath(&rig.replay->logger)), "test.svlog3");

  // Two replays of the whole log are the same bytes, the dud bits kept.
  rig.restart();
  rig.to(log, INT64_MAX);
  std::vector<u8> first((u8*)rig.replay.get(), (u8*)rig.replay.get() + sizeof(FlightLogReplay));
  rig.restart();
  rig.to(log, INT64_MAX);
  EXPECT_TRUE(memcmp(first.data(), rig.replay.get(), sizeof(FlightLogReplay)) == 0);
  EXPECT_EQ(rig.replay->kobaDrops.dudBits[0], 0x5u);

  // The replayed control queued its heartbeats into a socket nothing serves.
  EXPECT_NE(rig.replay->commandSocket.writeIndex, 0);
  EXPECT_EQ(rig.replay->commandSocket.initialised, 0u);
  EXPECT_EQ(rig.replay->preferences.mavlinkConnection.droneAddress.family, 0);
  EXPECT_EQ(flight.peerDatagrams("received").size(), receivedBefore);
}
