// The ArduPilot mission start frame by frame against a scripted ArduCopter:
// the item list with its home item, the upload answered from the vehicle's
// requests, the switch to AUTO, reached items leaving the editor, the way
// out of AUTO into POSHOLD and the clear of all mission types, policing of
// this run's missions only, and the upload's error texts.
#include <cmath>

#include "DroneLink/Px4TestSupport.h"
#include "TestSupport.h"

namespace {

struct ArduPilotMissionFixture : Px4Fixture {
  i64 now = 100 * Second;
  ArduPilotControlState* a() { return &drone->arduPilot; }
  MissionProcedureState* mission() { return &drone->arduPilot.mission; }
  void SetUp() override {
    Px4Fixture::SetUp();
    v()->autopilotKind = AutopilotArduPilot;
    v()->positionTime = 1;
    v()->position = LngLat{8.5, 47.0};
    v()->homeTime = 1;
    v()->homeLatitude = 469990000;
    v()->homeLongitude = 84990000;
    preferences.waypointCurveRangeM = 20;
    preferences.maxNumberOfWaypointsToUpload = 500;
    preferences.verticalFlightPathToFirstWaypoint = 1;  // straight
  }
  u32 handle(u32 messageId, const std::vector<u8>& payload) {
    MavlinkFrame f = frameOf(Px4AutopilotIds, messageId, payload);
    return handleArduPilotMessage(&f, a(), v(), nullptr, &drone->linkAddress, socket.get(), &drone->linkSequence,
                                  OwnIds, out.get(), now);
  }
  // Armed and flying (ACTIVE) in a flight mode.
  void flying(u32 mode) { handle(0, PayloadBytes(9).put(0, mode).put<u8>(6, 0x81).put<u8>(7, 4).bytes); }
  void count(u16 n) { handle(44, PayloadBytes(5).put<u16>(0, n).put<u8>(2, 183).bytes); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      now += FrameTime;
      controlArduPilotFlightController(a(), v(), mixer.get(), clips.clips, nullptr, nullptr, nullptr, nullptr,
                                       &preferences, &drone->linkAddress, socket.get(), &drone->linkSequence, OwnIds,
                                       out.get(), now, wallTime);
      v()->startMissionRequest = v()->stopMissionRequest = 0;
    }
  }
  void addNorth(int n, f64 spacing, f64 altitude) {
    for (int i = 1; i <= n; ++i) editor.add(8.5, 47.0 + i * spacing / MetresPerDegreeLatitude, altitude);
  }
  // The DO_SET_MODE commands queued since the last look: {mode, sub mode}.
  std::vector<std::pair<f32, f32>> modeCommands(const std::vector<SentMessage>& all) {
    std::vector<std::pair<f32, f32>> modes;
    for (const SentMessage& m : all) {
      if (m.messageId == 76 && m.u16At(28) == 176) modes.push_back({m.f32At(4), m.f32At(8)});
    }
    return modes;
  }
};

TEST_F(ArduPilotMissionFixture, ItemsStartAtHomeAndLeaveTheHeadingToTheAutopilot) {
  preferences.waypointMissionDroneHeadingMode = 5;  // custom: not used by ArduCopter
  preferences.waypointMissionCustomDroneHeadingDegreesFromNorth = 90;
  struct Case {
    const char* name;
    u32 verticalPath;
    f64 relativeAltitude;
    std::vector<f32> radii;
    u32 firstUploadState, firstSequence;
  };
  const Case cases[] = {
      {"straight", 1, 30, {1, 20, 20, 1, 1}, 1, 1},
      {"safe, 10 m below", 0, 20, {1, 1, 20, 20, 1, 1}, 2, 2},
  };
  for (const Case& c : cases) {
    editor.own.clear();
    addNorth(3, 100, 30);
    preferences.verticalFlightPathToFirstWaypoint = c.verticalPath;
    v()->relativeAltitude = c.relativeAltitude;
    buildMissionItems(mission(), AutopilotArduPilot, v(), nullptr, &preferences);
    ASSERT_EQ(mission()->itemCount, c.radii.size()) << c.name;
    for (size_t i = 0; i < c.radii.size(); ++i) {
      const MissionItem& item = mission()->items[i];
      EXPECT_EQ(item.command, 16) << c.name << i;
      EXPECT_EQ(item.frame, 3) << c.name << i;
      EXPECT_NEAR(item.param2, c.radii[i], 0.01) << c.name << i;
      EXPECT_TRUE(std::isnan(item.param4)) << c.name << i;
    }
    const MissionItem& home = mission()->items[0];
    EXPECT_EQ(home.param1, 0);
    EXPECT_EQ(home.param3, 0);
    EXPECT_DOUBLE_EQ(home.latitude, 46.999);
    EXPECT_DOUBLE_EQ(home.longitude, 8.499);
    EXPECT_EQ(home.altitude, 20);
    EXPECT_EQ(editor.own[0].uploadState, c.firstUploadState) << c.name;
    EXPECT_EQ(editor.own[0].uploadSequence, c.firstSequence) << c.name;
  }
}

TEST_F(ArduPilotMissionFixture, StartUploadsSwitchesToAutoAndFollowsReachedItems) {
  addNorth(3, 100, 30);
  flying(5);  // LOITER
  frames(1);
  ASSERT_EQ(sent(43).size(), 1u);  // the vehicle's mission count is asked for
  count(0);
  sent();
  v()->startMissionRequest = 1;
  frames(1);
  std::vector<SentMessage> counts = sent(44);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].u16At(0), 5);
  EXPECT_EQ(status(), "Uploading 0%");
  // ArduCopter asks with MISSION_REQUEST: MISSION_ITEM with degrees as f32.
  for (u16 seq = 0; seq < 5; ++seq) {
    EXPECT_EQ(handle(40, PayloadBytes(5).put<u16>(0, seq).put<u8>(2, 183).bytes), 1u);
    frames(1);
  }
  EXPECT_EQ(status(), "Uploading 100%");
  std::vector<SentMessage> items = sent(39);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FLOAT_EQ(items[0].f32At(16), 46.999f);
  EXPECT_FLOAT_EQ(items[0].f32At(24), 20);
  EXPECT_EQ(handle(47, {183, 0, 0, 0}), 1u);
  EXPECT_EQ(mission()->missionState, (u32)MissionStarting);
  frames(1);
  std::vector<std::pair<f32, f32>> modes = modeCommands(sent());
  ASSERT_EQ(modes.size(), 1u);  // at once: AUTO
  EXPECT_EQ(modes[0], std::make_pair(3.0f, 0.0f));
  // COMMAND_ACK is not read: a refusal leaves the switch to the HEARTBEAT.
  handle(77, PayloadBytes(3).put<u16>(0, 176).put<u8>(2, 4).bytes);
  frames(31);
  EXPECT_EQ(modeCommands(sent()).size(), 1u);  // every half second while not in AUTO
  EXPECT_EQ(mission()->missionState, (u32)MissionStarting);
  flying(3);
  frames(1);
  EXPECT_EQ(mission()->missionState, (u32)MissionRunning);
  EXPECT_EQ(status(), "Started mission");
  EXPECT_EQ(editor.ownStarts, 1);
  frames(60);
  EXPECT_TRUE(modeCommands(sent()).empty());

  // ArduCopter names the item it reached.
  EXPECT_EQ(handle(46, PayloadBytes(2).put<u16>(0, 2).bytes), 1u);
  ASSERT_EQ(editor.own.size(), 1u);
  EXPECT_EQ(mission()->missionState, (u32)MissionRunning);
  handle(46, PayloadBytes(2).put<u16>(0, 3).bytes);
  EXPECT_TRUE(editor.own.empty());
  EXPECT_EQ(mission()->missionState, (u32)MissionIdle);
  // It holds in AUTO at the end: this run's mission, so out into POSHOLD,
  // then cleared, every type at once.
  frames(1);
  modes = modeCommands(sent());
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0], std::make_pair(16.0f, 0.0f));
  flying(16);
  frames(31);
  std::vector<u32> ids;
  std::vector<SentMessage> all = sent();
  for (const SentMessage& m : all) {
    if (m.messageId == 47 || m.messageId == 45 || m.messageId == 44) ids.push_back(m.messageId);
    if (m.messageId == 45) {
      EXPECT_EQ(m.byte(2), 255);
    }
    if (m.messageId == 47) {
      EXPECT_EQ(m.byte(2), 15);
    }
  }
  EXPECT_EQ(ids, (std::vector<u32>{47, 45, 44}));
}

TEST_F(ArduPilotMissionFixture, StartOverAMissionInAutoStopsItIntoPosHold) {
  addNorth(2, 100, 30);
  flying(3);
  count(7);
  frames(200);
  // Another station's mission: neither left nor cleared.
  std::vector<SentMessage> all = sent();
  EXPECT_TRUE(modeCommands(all).empty());
  for (const SentMessage& m : all) EXPECT_NE(m.messageId, 45u);
  v()->startMissionRequest = 1;
  frames(1);
  EXPECT_EQ(status(), "Stopping mission");
  frames(31);
  std::vector<std::pair<f32, f32>> modes = modeCommands(sent());
  ASSERT_EQ(modes.size(), 2u);  // every half second until the mode changes
  EXPECT_EQ(modes[0], std::make_pair(16.0f, 0.0f));
  EXPECT_EQ(status(), "Stopping mission");
  flying(16);
  frames(1);
  EXPECT_EQ(status(), "Clearing previous mission");
}

TEST_F(ArduPilotMissionFixture, UploadErrorTexts) {
  struct Case {
    u8 type;
    i16 lastRequested;
    const char* text;
  };
  const Case cases[] = {
      {6, 0, "Upload Failed (Hold Time of WP 1 has an invalid value)"},  // the home item
      {10, 1, "Upload Failed (Latitude of WP 2 has an invalid value)"},  // the editor's first waypoint
      {3, 2, "Upload Failed (Command 16 not supported)"},
      {99, 4, "Upload Failed (Unrecognized error 99 after uploading WP 5)"},
      {14, -1, "Upload Failed (Denied)"},
      {7, -1, "Upload Failed (Unrecognized error 7)"},
  };
  addNorth(3, 100, 30);
  for (const Case& c : cases) {
    buildMissionItems(mission(), AutopilotArduPilot, v(), nullptr, &preferences);
    mission()->missionState = MissionUploading;
    mission()->lastRequestedSequence = c.lastRequested;
    EXPECT_EQ(handle(47, {183, 0, c.type, 0}), 1u);
    EXPECT_EQ(status(), c.text);
    EXPECT_EQ(v()->missionStatusTime, now);
    EXPECT_EQ(mission()->missionState, (u32)MissionIdle);
  }
  // A cruise-speed item has no texts of its own on ArduPilot.
  mission()->missionState = MissionUploading;
  mission()->items[1].command = 178;
  mission()->lastRequestedSequence = 1;
  handle(47, {183, 0, 6, 0});
  EXPECT_EQ(status(), "Upload Failed (Param 1 has an invalid value)");
}

}  // namespace
