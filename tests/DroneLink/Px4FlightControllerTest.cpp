// The PX4 controller frame by frame: mode announcements, the GPS warning,
// the capabilities request, the operator location for Remote ID, the
// one-shot commands as they leave the send ring and the pilot's parameter
// values over a lossy link.
#include "DroneLink/Px4TestSupport.h"
#include "TestSupport.h"

namespace {

TEST_F(Px4Fixture, ModeChangesAreAnnouncedOnce) {
  struct Step {
    u8 status, mainMode, subMode;
    std::vector<int> clips;
  };
  const Step steps[] = {
      {4, 3, 0, {VoiceClipHoldsPosition}},   // first HEARTBEAT in POSCTL
      {4, 3, 0, {}},
      {6, 3, 0, {VoiceClipCrashing}},        // an emergency wins over the mode
      {4, 2, 0, {VoiceClipHoldsAltitude}},
      {4, 4, 4, {VoiceClipAutomaticFlight}},
      {4, 4, 3, {}},                         // mission to loiter: both automatic flight
      {4, 4, 5, {VoiceClipReturningToHome}},
      {4, 1, 0, {VoiceClipManualFlightMode}},
      {4, 6, 0, {}},                         // offboard: nothing to say
      {8, 6, 0, {VoiceClipCrashing}},
  };
  i64 now = 10 * Second;
  for (const Step& s : steps) {
    heartbeat(0x80, s.status, s.mainMode, s.subMode, now);
    control(now += FrameTime);
    EXPECT_EQ(clips.take(mixer.get()), s.clips) << (int)s.mainMode << "/" << (int)s.subMode;
  }
}

TEST_F(Px4Fixture, InaccurateGpsIsWarnedAtMostEveryFiveSeconds) {
  struct Step {
    i64 at;  // seconds
    u8 fix;
    u32 accuracy;
    size_t warnings;
  };
  const Step steps[] = {
      {10, 3, 1500, 0}, {11, 3, 2500, 1},  // good to bad
      {12, 3, 1500, 0}, {13, 2, 1500, 0},  // bad again 2 s later: held back
      {14, 3, 1000, 0}, {19, 3, 2000, 1},  // 8 s after the first
  };
  for (const Step& s : steps) {
    v()->fixType = s.fix;
    v()->horizontalAccuracy = s.accuracy;
    control(s.at * Second);
    std::vector<int> queued = clips.take(mixer.get());
    EXPECT_EQ(queued.size(), s.warnings) << s.at;
    if (s.warnings) {
      EXPECT_EQ(queued[0], VoiceClipInaccurateGps);
    }
  }
}

TEST_F(Px4Fixture, NothingButTheTimingFiguresBeforeTheVehicleIsHeard) {
  preferences.waypointMissionCruiseSpeedMS = 7.5;
  controlPx4FlightController(px4(), v(), mixer.get(), clips.clips, nullptr, groundStation, nullptr, nullptr, nullptr,
                             &preferences, &drone->parameters, &drone->linkAddress, socket.get(),
                             &drone->linkSequence, OwnIds, out.get(), 10 * Second, wallTime);
  EXPECT_EQ(v()->missionTimingFigures[0], 7.5);
  EXPECT_EQ(v()->missionTimingFigures[1], -3.0);
  EXPECT_EQ(v()->missionTimingFigures[2], 6.0);
  EXPECT_EQ(v()->missionTimingFigures[3], 3.0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Px4Fixture, CapabilitiesAreAskedOnceASecondUntilTheyArrive) {
  std::vector<i64> asked;
  for (i64 now = 10 * Second; now < 13 * Second; now += FrameTime) {
    control(now);
    for (const SentMessage& m : sent(76)) {
      if (m.u16At(28) == 520) {
        asked.push_back(now);
        EXPECT_FLOAT_EQ(m.f32At(0), 1);
        EXPECT_TRUE(std::isnan(m.f32At(4)));
        EXPECT_TRUE(std::isnan(m.f32At(24)));
      }
    }
  }
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_GT(asked[1] - asked[0], Second);
  v()->autopilotVersionReceived = 1;
  for (i64 now = 14 * Second; now < 16 * Second; now += FrameTime) control(now);
  for (const SentMessage& m : sent(76)) EXPECT_NE(m.u16At(28), 520);
}

TEST_F(Px4Fixture, OperatorLocationForRemoteId) {
  struct Case {
    const char* name;
    LngLat groundStation;
    u32 modeClass;
    bool position, home;
    i32 latitude, longitude;  // 1e-7 degrees; 0, 0: nothing sent
    u8 locationType;
  };
  const Case cases[] = {
      {"the ground station", {-147.7, 64.8}, FlightModeFlying, true, true, 648000000, -1477000000, 1},
      {"the vehicle on the ground", {0, 0}, FlightModeDisarmed, true, true, 471000000, 85000000, 0},
      {"home on the ground without a position", {0, 0}, FlightModeDisarmed, false, true, 470000000, 84000000, 0},
      {"home in flight", {0, 0}, FlightModeFlying, true, true, 470000000, 84000000, 0},
      {"nothing known in flight", {0, 0}, FlightModeFlying, true, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    *px4() = {};
    groundStation = c.groundStation;
    v()->modeClass = c.modeClass;
    v()->positionTime = c.position ? 1 : 0;
    v()->position = LngLat{8.5, 47.1};
    v()->homeTime = c.home ? 1 : 0;
    v()->homeLatitude = 470000000;
    v()->homeLongitude = 84000000;
    i64 now = 10 * Second;
    control(now);
    EXPECT_TRUE(sent(12904).empty()) << c.name;  // the autopilot does no Remote ID yet
    take(12901, PayloadBytes(59).bytes, now);
    control(now += FrameTime);
    std::vector<SentMessage> system = sent(12904);
    if (c.latitude == 0) {
      EXPECT_TRUE(system.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(system.size(), 1u) << c.name;
    const SentMessage& m = system[0];
    EXPECT_EQ(m.version, 2);
    EXPECT_EQ(m.senderIds, 255 << 8 | 190);
    EXPECT_EQ(m.payload.size(), 54u);
    EXPECT_EQ(m.i32At(0), c.latitude) << c.name;
    EXPECT_EQ(m.i32At(4), c.longitude) << c.name;
    EXPECT_FLOAT_EQ(m.f32At(8), -1000);
    EXPECT_FLOAT_EQ(m.f32At(16), -1000);
    EXPECT_EQ((u32)m.i32At(20), 157766400u);  // 2024-01-01 in the 2019 epoch
    EXPECT_EQ(m.u16At(24), 1);
    EXPECT_EQ(m.byte(28), 1);
    EXPECT_EQ(m.byte(29), 51);
    EXPECT_EQ(m.byte(50), c.locationType) << c.name;
  }
  // About three times a second.
  *px4() = {};
  groundStation = LngLat{-147.7, 64.8};
  take(12900, PayloadBytes(49).bytes, 10 * Second);
  int count = 0;
  for (i64 now = 10 * Second; now < 13 * Second; now += 5000) {
    control(now);
    count += (int)sent(12904).size();
  }
  EXPECT_EQ(count, 9);
  EXPECT_EQ(px4()->operatorSequence, 9);
}

TEST_F(Px4Fixture, OneShotRequestsBecomeTheirCommands) {
  struct Case {
    Px4CommandRequest request;
    u16 command;
    f32 param1, param2, param3;
  };
  const Case cases[] = {
      {Px4RequestReboot, 246, 1, 0, 0},
      {Px4RequestOffboard, 176, 1, 6, 0},
      {Px4RequestTakeOff, 176, 1, 4, 2},
      {Px4RequestLand, 176, 1, 4, 6},
      {Px4RequestReturn, 176, 1, 4, 5},
      {Px4RequestHover, 176, 1, 3, 0},
      {Px4RequestDisarm, 400, 0, 0, 0},
      {Px4RequestForceDisarm, 400, 0, 21196, 0},
      {Px4RequestCompassCalibration, 241, 0, 1, 0},
      {Px4RequestCancelCalibration, 241, 0, 0, 0},
  };
  i64 now = 10 * Second;
  v()->autopilotVersionReceived = 1;
  control(now);
  sent();
  for (const Case& c : cases) {
    px4()->commandRequests[c.request] = 1;
    control(now += FrameTime);
    std::vector<SentMessage> commands = sent(76);
    ASSERT_EQ(commands.size(), 1u) << c.request;
    const SentMessage& m = commands[0];
    EXPECT_EQ(m.u16At(28), c.command) << c.request;
    EXPECT_FLOAT_EQ(m.f32At(0), c.param1) << c.request;
    EXPECT_FLOAT_EQ(m.f32At(4), c.param2) << c.request;
    EXPECT_FLOAT_EQ(m.f32At(8), c.param3) << c.request;
    EXPECT_FLOAT_EQ(m.f32At(12), 0) << c.request;
    EXPECT_EQ(m.byte(30), 1);
    EXPECT_EQ(m.byte(31), 1);
    EXPECT_EQ(px4()->commandRequests[c.request], 0u);
  }
}

TEST_F(Px4Fixture, AOneShotRequestWaitsUpToASecondForRoomInTheRing) {
  i64 now = 10 * Second;
  v()->autopilotVersionReceived = 1;
  control(now);
  sent();
  px4()->mission.missionCountKnown = 1;  // no count polling in the way
  // Room comes after half a second: the land command goes out then.
  px4()->commandRequests[Px4RequestLand] = 1;
  fillRing();
  for (int i = 0; i < 30; ++i) control(now += FrameTime);
  EXPECT_EQ(px4()->commandRequests[Px4RequestLand], 1u);
  emptyRing();
  control(now += FrameTime);
  std::vector<SentMessage> commands = sent(76);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_FLOAT_EQ(commands[0].f32At(8), 6);
  EXPECT_EQ(px4()->commandRequests[Px4RequestLand], 0u);
  // A ring that stays full for over a second: the request is given up.
  px4()->commandRequests[Px4RequestReturn] = 1;
  fillRing();
  for (i64 end = now + Second + 2 * FrameTime; now < end;) control(now += FrameTime);
  EXPECT_EQ(px4()->commandRequests[Px4RequestReturn], 0u);
  emptyRing();
  control(now += FrameTime);
  EXPECT_TRUE(sent(76).empty());
}

TEST_F(Px4Fixture, TheParameterBlockHasItsOwnIdentity) {
  control(10 * Second);
  EXPECT_EQ(px4()->autopilot.targetIds, Px4AutopilotIds);
  EXPECT_EQ(px4()->autopilot.senderIds, OwnIds);
  EXPECT_EQ(px4()->autopilot.sequence, &drone->linkSequence);
  EXPECT_EQ(std::string(cString(px4()->autopilot.name)), "Px4 Flight Controller");
  EXPECT_EQ(px4()->parameterBlock.targetIds, Px4AutopilotIds);
  EXPECT_NE(px4()->parameterBlock.senderIds, OwnIds);
  EXPECT_EQ(px4()->parameterBlock.senderIds & 0xFF, 0);
  EXPECT_EQ(px4()->parameterBlock.sequence, &px4()->parameterBlockSequence);
}


// The pilot's value for a tracked parameter (the drone heading of missions)
// over a link that loses what it carries, the vehicle scripted frame by
// frame: a value chosen before the vehicle reported the parameter is sent
// once the report brings its type; one the vehicle never takes, because
// every set is lost or the parameter never arrives, is given up and told in
// the notice line rather than left looking taken.
struct YawModeRig : Px4Fixture {
  void TestBody() override {}
};

TEST(Px4PilotParameter, SentOnceItsTypeArrivesOrItsLossIsTold) {
  const std::string name = "MPC_YAW_MODE";
  i32 tracked = -1;
  for (i32 i = 0; i < Px4TrackedIntegerCount; ++i) {
    if (name == px4TrackedIntegerNames[i]) tracked = i;
  }
  ASSERT_GE(tracked, 0);
  const std::string failed = "Failed to set MPC_YAW_MODE (not confirmed by the drone)";
  const struct {
    const char* what;
    bool reportedBefore;  // the vehicle's value (0) arrived before the pilot chose 4
    bool answersReads;
    double setsLostFor;  // seconds after the choice
    i32 vehicleHolds;
    std::string notice;
  } cases[] = {
      {"unknown at the choice", false, true, 0, 4, ""},
      {"unknown at the choice, the first sets lost", false, true, 1.2, 4, ""},
      {"every set lost", true, true, 1e9, 0, failed},
      {"never reported", false, false, 0, 0, failed},
  };
  for (const auto& c : cases) {
    YawModeRig rig;
    rig.SetUp();
    ParameterRecord* yaw = &rig.px4()->integerParameters[tracked];
    i32 vehicleValue = 0;
    auto report = [&](i64 now) {
      rig.take(22, PayloadBytes(25).put<i32>(0, vehicleValue).put<u16>(4, 1).text(8, name).put<u8>(24, 6).bytes, now);
    };
    i64 start = 10 * Second;
    if (c.reportedBefore) report(start - Second);
    setWantedParameterValue(yaw, 4, start);
    i64 noticeAt = 0, readAfterNotice = 0;
    for (i64 now = start; now < start + 30 * Second; now += FrameTime) {
      rig.control(now);
      if (noticeAt == 0 && rig.v()->missionStatusTime != 0) noticeAt = now;
      for (const SentMessage& m : rig.sent()) {
        bool read = m.messageId == 20, set = m.messageId == 23;
        size_t at = read ? 4 : 6;
        std::string id;
        for (size_t i = at; i < at + 16 && m.byte(i); ++i) id += (char)m.byte(i);
        if ((!read && !set) || id != name) continue;
        if (read && noticeAt != 0) readAfterNotice = now;
        if (read && !c.answersReads) continue;
        if (set && now - start < (i64)(c.setsLostFor * Second)) continue;
        if (set) vehicleValue = m.i32At(0);
        report(now + 1);
      }
    }
    EXPECT_EQ(vehicleValue, c.vehicleHolds) << c.what;
    EXPECT_EQ(rig.status(), c.notice) << c.what;
    if (c.notice.empty()) continue;
    // Given up, so that nothing shows it as the coming value, within the
    // sets' time and the wait for their answer (or the wait for the type).
    EXPECT_EQ(yaw->wantedTime, 0) << c.what;
    EXPECT_LE(noticeAt - start, 11 * Second) << c.what;
    // Read again after the failure to learn what the vehicle does hold.
    if (c.answersReads) {
      EXPECT_GT(readAfterNotice, 0) << c.what;
    }
  }
}

}  // namespace
