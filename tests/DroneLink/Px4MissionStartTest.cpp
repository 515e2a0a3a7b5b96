// The PX4 mission start frame by frame against a scripted vehicle: the item
// list, the steps before an upload with their texts and 3 s window, the
// switch to mission mode, the policing of missions this run started only,
// and the waypoint left where an interrupted mission stopped.
#include "DroneLink/Px4TestSupport.h"
#include "TestSupport.h"

namespace {

struct MissionFixture : Px4Fixture {
  i64 now = 100 * Second;
  void SetUp() override {
    Px4Fixture::SetUp();
    v()->autopilotVersionReceived = 1;
    v()->positionTime = 1;
    v()->position = LngLat{8.5, 47.0};
    preferences.waypointCurveRangeM = 20;
    preferences.maxNumberOfWaypointsToUpload = 500;
    preferences.waypointMissionCruiseSpeedMS = 8;
  }
  // The vehicle armed and flying in a mode.
  void flying(u8 mainMode, u8 subMode) {
    landed(2, now);
    heartbeat(0x80, 4, mainMode, subMode, now);
  }
  void count(u16 n) { take(44, PayloadBytes(5).put<u16>(0, n).bytes, now); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) control(now += FrameTime);
  }
  // Waypoints north of the vehicle, spaced in metres.
  void addNorth(int n, f64 spacing, f64 altitude) {
    for (int i = 1; i <= n; ++i) editor.add(8.5, 47.0 + i * spacing / MetresPerDegreeLatitude, altitude);
  }
  std::vector<u16> commandsOfItems() {
    std::vector<u16> c;
    for (int i = 0; i < px4()->mission.itemCount; ++i) c.push_back(px4()->mission.items[i].command);
    return c;
  }
};

TEST_F(MissionFixture, ThreeWaypointsFlownStraight) {
  preferences.verticalFlightPathToFirstWaypoint = 1;
  addNorth(3, 100, 30);
  buildMissionItems(&px4()->mission, AutopilotPx4, v(), nullptr, &preferences);
  ASSERT_EQ(px4()->mission.itemCount, 5);
  EXPECT_EQ(commandsOfItems(), (std::vector<u16>{178, 16, 16, 16, 16}));
  EXPECT_FLOAT_EQ(px4()->mission.items[0].param2, 8);
  EXPECT_NEAR(px4()->mission.items[1].param2, 20, 0.01);  // min(20, 50, 50)
  EXPECT_FLOAT_EQ(px4()->mission.items[2].param2, 20);
  EXPECT_FLOAT_EQ(px4()->mission.items[3].param2, 1);  // the last waypoint
  EXPECT_FLOAT_EQ(px4()->mission.items[4].param2, 1);  // and again as the final item
  EXPECT_NEAR(px4()->mission.items[4].latitude, 47.0 + 300 / MetresPerDegreeLatitude, 1e-9);
  EXPECT_NEAR(px4()->mission.items[1].longitude, 8.5, 1e-9);
  EXPECT_TRUE(std::isnan(px4()->mission.items[1].param4));  // the autopilot picks the heading
  EXPECT_EQ(px4()->mission.items[1].frame, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(editor.own[(size_t)i].uploadState, 1u);
    EXPECT_EQ(editor.own[(size_t)i].uploadSequence, (u32)i + 1);
  }
  // Close waypoints: half the distance to the neighbours, never below 1 m.
  editor.own.clear();
  addNorth(3, 10, 30);
  editor.add(8.5, 47.0 + 30.5 / MetresPerDegreeLatitude, 30);
  buildMissionItems(&px4()->mission, AutopilotPx4, v(), nullptr, &preferences);
  EXPECT_NEAR(px4()->mission.items[2].param2, 5, 0.01);
  EXPECT_FLOAT_EQ(px4()->mission.items[3].param2, 1);
}

TEST_F(MissionFixture, TheSafePathLeadsInAtTheRightHeight) {
  struct Case {
    const char* name;
    f64 vehicleAltitude;
    size_t items;
    f64 leadInLatitude;  // 0: no lead-in
    f32 leadInAltitude;
    u32 firstSequence;
    f32 firstRadius;  // from the start point: the first waypoint itself when coming down
  };
  f64 firstLatitude = 47.0 + 100 / MetresPerDegreeLatitude;
  const Case cases[] = {
      {"10 m below the first waypoint", 20, 5, 47.0, 30, 2, 20},
      {"10 m above", 40, 5, firstLatitude, 40, 2, 1},
      {"within a metre", 30.5, 4, 0, 0, 1, 20},
  };
  for (const Case& c : cases) {
    editor.own.clear();
    addNorth(2, 100, 30);
    v()->relativeAltitude = c.vehicleAltitude;
    buildMissionItems(&px4()->mission, AutopilotPx4, v(), nullptr, &preferences);
    ASSERT_EQ(px4()->mission.itemCount, c.items) << c.name;
    EXPECT_EQ(editor.own[0].uploadState, 2u) << c.name;
    EXPECT_EQ(editor.own[0].uploadSequence, c.firstSequence) << c.name;
    EXPECT_NEAR(px4()->mission.items[c.firstSequence].param2, c.firstRadius, 0.01) << c.name;
    if (c.leadInLatitude == 0) continue;
    const MissionItem& leadIn = px4()->mission.items[1];
    EXPECT_FLOAT_EQ(leadIn.param2, 1) << c.name;
    EXPECT_NEAR(leadIn.latitude, c.leadInLatitude, 1e-9) << c.name;
    EXPECT_FLOAT_EQ(leadIn.altitude, c.leadInAltitude) << c.name;
  }
}

TEST_F(MissionFixture, HeadingsAndCaps) {
  preferences.verticalFlightPathToFirstWaypoint = 1;
  preferences.transectZigZagHeadingDegrees = 30;
  preferences.waypointMissionCustomDroneHeadingDegreesFromNorth = 123;
  addNorth(5, 100, 30);
  const f32 yaws[] = {30, 120, 210, 300, 123};
  for (u32 mode = 1; mode <= 5; ++mode) {
    preferences.waypointMissionDroneHeadingMode = mode;
    buildMissionItems(&px4()->mission, AutopilotPx4, v(), nullptr, &preferences);
    EXPECT_FLOAT_EQ(px4()->mission.items[1].param4, yaws[mode - 1]) << mode;
    EXPECT_FLOAT_EQ(px4()->mission.items[px4()->mission.itemCount - 1].param4, yaws[mode - 1]) << mode;
  }
  // Two of five waypoints: speed, wp1, wp2, then the final item at wp5.
  preferences.maxNumberOfWaypointsToUpload = 2;
  buildMissionItems(&px4()->mission, AutopilotPx4, v(), nullptr, &preferences);
  ASSERT_EQ(px4()->mission.itemCount, 4);
  EXPECT_NEAR(px4()->mission.items[3].latitude, 47.0 + 500 / MetresPerDegreeLatitude, 1e-9);
  // The table's room: 99 waypoints with a lead-in item and the final item.
  preferences.maxNumberOfWaypointsToUpload = 500;
  preferences.verticalFlightPathToFirstWaypoint = 0;
  v()->relativeAltitude = 0;
  editor.own.clear();
  addNorth(300, 10, 30);
  buildMissionItems(&px4()->mission, AutopilotPx4, v(), nullptr, &preferences);
  EXPECT_EQ(px4()->mission.itemCount, MissionItemCapacity);
  EXPECT_EQ(editor.own[98].uploadSequence, 100u);
  EXPECT_EQ(editor.own[99].uploadState, 0u);
  EXPECT_NEAR(px4()->mission.items[101].latitude, 47.0 + 3000 / MetresPerDegreeLatitude, 1e-9);
}

TEST_F(MissionFixture, StartUploadsSwitchesToMissionAndFollowsIt) {
  preferences.verticalFlightPathToFirstWaypoint = 1;
  addNorth(3, 100, 30);
  flying(Px4MainPosition, 0);
  frames(1);
  ASSERT_EQ(sent(43).size(), 1u);  // the vehicle's mission count is asked for
  count(0);
  sent();
  v()->startMissionRequest = 1;
  frames(1);
  std::vector<SentMessage> counts = sent(44);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].u16At(0), 5);
  EXPECT_EQ(counts[0].byte(2), 1);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionUploading);
  EXPECT_EQ(status(), "Uploading 0%");
  EXPECT_EQ(v()->missionStatusTime, now);
  for (u16 seq = 0; seq < 5; ++seq) {
    take(51, PayloadBytes(5).put<u16>(0, seq).put<u8>(2, 183).bytes, now);
    frames(1);
  }
  EXPECT_EQ(status(), "Uploading 100%");
  EXPECT_EQ(sent(73).size(), 5u);
  take(47, {183, 0, 0, 0}, now);
  frames(1);
  std::vector<SentMessage> modes = sent(76);
  ASSERT_EQ(modes.size(), 1u);  // at once
  EXPECT_FLOAT_EQ(modes[0].f32At(4), 4);
  EXPECT_FLOAT_EQ(modes[0].f32At(8), 4);
  frames(29);
  EXPECT_TRUE(sent(76).empty());
  frames(2);
  EXPECT_EQ(sent(76).size(), 1u);  // every half second while the vehicle has not switched
  flying(Px4MainAuto, Px4AutoMission);
  frames(1);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionRunning);
  EXPECT_EQ(status(), "Started mission");
  EXPECT_EQ(editor.ownStarts, 1);
  frames(60);
  EXPECT_TRUE(sent(76).empty());
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionRunning);
  // The pilot takes over in position mode: the mission is cleared and the
  // point where it stopped becomes the first waypoint.
  take(42, PayloadBytes(2).put<u16>(0, 2).bytes, now);  // waypoint 1 reached
  ASSERT_EQ(editor.own.size(), 2u);
  v()->position = LngLat{8.5, 47.0 + 150 / MetresPerDegreeLatitude};
  v()->altitudeMsl = 450000;
  v()->homeAltitude = 420000;
  v()->homeTime = 1;
  frames(1);
  flying(Px4MainPosition, 0);
  frames(1);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionIdle);
  frames(30);
  EXPECT_FALSE(sent(45).empty());  // this run's mission is cleared
  count(0);
  frames(1);
  ASSERT_EQ(editor.ownInserted.size(), 1u);
  ASSERT_EQ(editor.own.size(), 3u);
  EXPECT_NEAR(mapYToLatitude(editor.own[0].point.y), v()->position.latitude, 1e-9);
  // No terrain known: the reference stands in for home's, so 30 m above home.
  EXPECT_NEAR(editor.own[0].altitude, 30, 1e-9);
  EXPECT_EQ(editor.own[1].uploadState, 0u);
}

TEST_F(MissionFixture, StartingOverAnotherMission) {
  addNorth(2, 100, 30);
  flying(Px4MainAuto, Px4AutoMission);
  count(7);
  frames(1);
  sent();
  v()->startMissionRequest = 1;
  frames(1);
  EXPECT_EQ(status(), "Stopping mission");
  std::vector<SentMessage> modes = sent(76);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_FLOAT_EQ(modes[0].f32At(4), 3);  // position mode
  flying(Px4MainPosition, 0);
  frames(1);
  EXPECT_EQ(status(), "Clearing previous mission");
  frames(30);
  std::vector<SentMessage> all = sent();
  std::vector<u32> ids;
  for (const SentMessage& m : all) {
    if (m.messageId == 47 || m.messageId == 45 || m.messageId == 44) ids.push_back(m.messageId);
  }
  EXPECT_EQ(ids, (std::vector<u32>{47, 45, 44}));
  EXPECT_EQ(px4()->mission.missionCountKnown, 0u);
  EXPECT_EQ(status(), "Checking for previously uploaded mission");
  frames(70);
  EXPECT_EQ(sent(43).size(), 1u);  // asked again a second after the clear
  count(0);
  frames(1);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionUploading);

  // A vehicle that never leaves the mission: the attempt ends after 3 s.
  *px4() = {};
  flying(Px4MainAuto, Px4AutoMission);
  count(7);
  v()->startMissionRequest = 1;
  frames(1);
  i64 pressed = now;
  while (now - pressed <= 3 * Second) frames(1);
  EXPECT_EQ(status(), "Couldn't stop mission. Aborting upload.");
  EXPECT_EQ(px4()->mission.startRequestTime, 0);
  // A count that never comes, and a mission that is never cleared, likewise.
  struct Case {
    bool countKnown;
    const char* text;
  };
  for (const Case& c : {Case{false, "Couldn't learn mission state of drone. Aborting upload."},
                        Case{true, "Couldn't clear previously uploaded mission. Aborting upload."}}) {
    *px4() = {};
    flying(Px4MainPosition, 0);
    if (c.countKnown) count(7);
    v()->startMissionRequest = 1;
    frames(1);
    pressed = now;
    while (now - pressed <= 3 * Second) {
      frames(1);
      if (c.countKnown) count(7);  // the clear is ignored
      else px4()->mission.missionCountKnown = 0;
    }
    EXPECT_EQ(status(), c.text);
    EXPECT_EQ(px4()->mission.missionState, (u32)MissionIdle);
  }
}

TEST_F(MissionFixture, StartRefusals) {
  struct Case {
    const char* name;
    int waypoints;
    bool position;
    u8 baseMode;
    const char* text;
  };
  const Case cases[] = {
      {"no waypoints", 0, true, 0x80, "No mission to start"},
      {"no position", 2, false, 0x80, "Can't start a mission if the drone's location isn't known"},
      {"disarmed", 2, true, 0, "You must take off before you can start the mission"},
  };
  for (const Case& c : cases) {
    *px4() = {};
    editor.own.clear();
    addNorth(c.waypoints, 100, 30);
    v()->positionTime = c.position ? 1 : 0;
    landed(2, now);
    heartbeat(c.baseMode, 4, Px4MainPosition, 0, now);
    count(0);
    v()->startMissionRequest = 1;
    frames(1);
    EXPECT_EQ(status(), c.text) << c.name;
    EXPECT_EQ(v()->missionStatusTime, now) << c.name;
    EXPECT_EQ(px4()->mission.missionState, (u32)MissionIdle) << c.name;
    EXPECT_TRUE(sent(44).empty()) << c.name;
  }
}

TEST_F(MissionFixture, AnotherStationsMissionIsLeftAlone) {
  addNorth(2, 100, 30);
  flying(Px4MainAuto, Px4AutoMission);
  count(7);
  frames(200);
  for (const SentMessage& m : sent()) {
    EXPECT_NE(m.messageId, 45u);
    EXPECT_FALSE(m.messageId == 76 && m.u16At(28) == 176);
  }
  EXPECT_EQ(editor.own.size(), 2u);
  // The pilot's stop button still takes the vehicle out of it.
  v()->stopMissionRequest = 1;
  frames(1);
  std::vector<SentMessage> modes = sent(76);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_FLOAT_EQ(modes[0].f32At(4), 3);
}

TEST_F(MissionFixture, LoiterCountsAsAMissionByVersionAndParameter) {
  struct Case {
    const char* name;
    u32 version;
    int failsafeDelay;  // -1: not received
    bool stopped;
  };
  const Case cases[] = {
      {"PX4 1.14", 0x010E0300, -1, true},
      {"PX4 1.15 with a delay of 5", 0x010F0000, 5, false},
      {"PX4 1.15 with no delay", 0x010F0000, 0, true},
      {"PX4 1.15 before the parameter arrives", 0x010F0000, -1, false},
  };
  addNorth(2, 100, 30);
  for (const Case& c : cases) {
    *px4() = {};
    v()->flightSoftwareVersion = c.version;
    if (c.failsafeDelay >= 0) {
      take(22, PayloadBytes(25).put<u16>(4, 900).put<f32>(0, (f32)c.failsafeDelay).text(8, "COM_FAIL_ACT_T").put<u8>(24, 9).bytes, now);
    }
    flying(Px4MainAuto, Px4AutoLoiter);
    count(0);
    v()->startMissionRequest = 1;
    frames(1);
    std::vector<SentMessage> all = sent();
    bool stopped = false, uploaded = false;
    for (const SentMessage& m : all) {
      stopped |= m.messageId == 76 && m.u16At(28) == 176;
      uploaded |= m.messageId == 44;
    }
    EXPECT_EQ(stopped, c.stopped) << c.name;
    EXPECT_EQ(uploaded, !c.stopped) << c.name;
  }
}

// The vehicle going quiet after the start. Before its first item request
// the count goes again each second, and after the last item its count is
// asked for each second (standing in for a lost MISSION_ACK), three times
// more; an unanswered mode switch ends 5 s after the acceptance. The pilot
// then reads which step went unanswered instead of a text that just fades.
struct QuietCase {
  const char* name;
  u16 itemsAnswered;  // item requests the vehicle sent before it went quiet
  bool accepted;      // the upload's MISSION_ACK arrived
  u32 stateBefore;
  u32 askedAgain;  // the message repeated while waiting, 0 for none
  i64 quietFor;    // until the attempt ends
  const char* text;
};
struct QuietVehicle : MissionFixture, ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietVehicle, TheAttemptEndsAfterItsRepeatsAndSaysWhatWentUnanswered) {
  const QuietCase& c = GetParam();
  addNorth(2, 100, 30);
  flying(Px4MainPosition, 0);
  count(0);
  v()->startMissionRequest = 1;
  frames(1);
  ASSERT_EQ(px4()->mission.missionState, (u32)MissionUploading);
  i64 lastProgress = now;
  for (u16 seq = 0; seq < c.itemsAnswered; ++seq) {
    take(51, PayloadBytes(5).put<u16>(0, seq).put<u8>(2, 183).bytes, now);
    lastProgress = now;
    frames(1);
  }
  if (c.accepted) {
    take(47, {183, 0, 0, 0}, now);
    lastProgress = now;
  }
  frames(1);
  sent();
  ASSERT_EQ(px4()->mission.missionState, c.stateBefore);
  std::vector<i64> askedAt;
  while (now - lastProgress <= c.quietFor) {
    EXPECT_EQ(px4()->mission.missionState, c.stateBefore) << (now - lastProgress);
    EXPECT_EQ(v()->missionStatusTime, now);
    frames(1);
    if (c.askedAgain && !sent(c.askedAgain).empty()) askedAt.push_back(now - lastProgress);
  }
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionIdle);
  EXPECT_EQ(px4()->mission.missionCountKnown, 0u);
  EXPECT_EQ(status(), c.text);
  EXPECT_EQ(v()->missionStatusTime, now);
  if (c.askedAgain) {
    ASSERT_EQ(askedAt.size(), 3u);
    for (size_t i = 0; i < askedAt.size(); ++i) {
      EXPECT_GE(askedAt[i], (i64)(i + 1) * Second) << i;
      EXPECT_LT(askedAt[i], (i64)(i + 1) * Second + 2 * FrameTime) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Silences, QuietVehicle,
    ::testing::Values(QuietCase{"CountLost", 0, false, MissionUploading, 44, 4 * Second,
                                "Mission upload: no answer from the vehicle"},
                      QuietCase{"ItemRequestsStop", 2, false, MissionUploading, 0, 5 * Second,
                                "Mission upload: no answer from the vehicle"},
                      QuietCase{"FinalAcknowledgementLost", 5, false, MissionUploading, 43, 4 * Second,
                                "Mission upload: no answer from the vehicle"},
                      QuietCase{"ModeSwitchUnanswered", 5, true, MissionStarting, 0, 5 * Second,
                                "Mission mode: no answer from the vehicle"}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// The answers that end the repeats: an item request after a repeated count,
// and after the last item a count of every item, which stands for the lost
// acknowledgement (the download that count starts is cancelled); a count of
// fewer items does not.
TEST_F(MissionFixture, AnAnswerToARepeatEndsTheWait) {
  addNorth(2, 100, 30);
  flying(Px4MainPosition, 0);
  count(0);
  v()->startMissionRequest = 1;
  frames(1);
  EXPECT_EQ(sent(44).size(), 1u);
  frames((int)(Second / FrameTime) + 1);
  EXPECT_EQ(sent(44).size(), 1u);  // the count again
  u16 items = px4()->mission.itemCount;
  for (u16 seq = 0; seq < items; ++seq) {
    take(51, PayloadBytes(5).put<u16>(0, seq).put<u8>(2, 183).bytes, now);
    frames(1);
  }
  sent();
  frames((int)(Second / FrameTime) + 1);
  EXPECT_EQ(sent(43).size(), 1u);
  take(44, PayloadBytes(5).put<u16>(0, (u16)(items - 1)).put<u8>(2, 183).bytes, now);  // not all of them
  frames(1);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionUploading);
  sent();
  take(44, PayloadBytes(5).put<u16>(0, items).put<u8>(2, 183).bytes, now);
  std::vector<SentMessage> cancel = sent(47);
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0].byte(2), 15);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionStarting);
  frames(1);
  ASSERT_EQ(sent(76).size(), 1u);  // the switch to mission mode, at once
  EXPECT_EQ(px4()->mission.ownMissionOnVehicle, 1u);
}

}  // namespace
