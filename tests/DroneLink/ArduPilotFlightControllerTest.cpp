// The ArduPilot handler and controller on a test socket: mode texts and
// classes, the mission count, the PreArm Remote ID refusal, announcements,
// the GPS warning, silent streams asked for, the Open Drone ID messages and
// the flight buttons' commands.
#include "DroneLink/ArduPilotFlightController.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/ParameterTestSupport.h"
#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "TestSupport.h"

namespace {

// System id 183 in the high byte, component 0 in the low one. Messages meant for this station
// therefore carry 183 as their target system.
const u16 Own = 183 << 8;

// Messages go in through handle(), which updates the ArduPilot and vehicle state; control() then
// runs one controller pass over that state, and the test link collects what either one sends.
// Tests may also set state fields directly in place of a message. Time is passed in by hand, in
// microseconds, so nothing here waits.
struct ArduPilotFixture : ::testing::Test {
  HeapRecord<Drone> drone;
  TestDevice link{AutopilotIds};
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  i64 wallTime = UnixEpochMsSince1601 + 1704067200000ll;  // 2024-01-01 00:00:00 UTC
  ArduPilotControlState* a() { return &drone->arduPilot; }
  VehicleState* v() { return &drone->vehicle; }
  void SetUp() override { v()->autopilotSenderIds = AutopilotIds; }
  u32 handle(const MavlinkFrame& f, i64 now = Second) {
    return handleArduPilotMessage(&f, a(), v(), nullptr, &drone->linkAddress, link.socket.get(), &link.sequence, Own,
                                  link.statistics.get(), now);
  }
  // HEARTBEAT payload: custom mode at byte 0, vehicle type 2 (quadrotor) at 4, autopilot 3
  // (ArduPilot) at 5, then base mode, system status and protocol version.
  u32 heartbeat(u8 baseMode, u8 status, u32 mode, i64 now = Second) {
    return handle(frameOf(AutopilotIds, 0, PayloadBytes(9).put(0, mode).put<u8>(4, 2).put<u8>(5, 3).put(6, baseMode)
                                               .put(7, status).put<u8>(8, 3).bytes), now);
  }
  // The wall clock is in milliseconds and now in microseconds, hence the division: both advance
  // together from the fixed date.
  void control(i64 now) {
    controlArduPilotFlightController(a(), v(), mixer.get(), clips.clips, nullptr, nullptr, nullptr, nullptr,
                                     &preferences, &drone->linkAddress, link.socket.get(), &link.sequence, Own,
                                     link.statistics.get(), now, wallTime + now / 1000);
  }
  // Empties the link, so frames with other ids are dropped too. To look at two message ids from
  // the same passes, call link.take() once and filter it, since a second sent() would find
  // nothing.
  std::vector<SentFrame> sent(u32 messageId) {
    std::vector<SentFrame> out;
    for (const SentFrame& f : link.take()) {
      if (f.messageId == messageId) out.push_back(f);
    }
    return out;
  }
};

TEST_F(ArduPilotFixture, ModeTextsAndClasses) {
  struct Case {
    u8 baseMode, status;
    u32 mode;
    const char* text;
    u32 modeClass;
  };
  // Bit 0x80 of the base mode means armed. Without it the class is Disarmed whatever the status,
  // as in the ACTIVE - ALT HOLD row. Armed with status 4, 5 or 6 counts as flying and the mode
  // picks the class; armed with another status is on the ground. The mode name is appended just
  // for statuses 3 to 6.
  const Case cases[] = {
      {0x80, 4, 6, "ACTIVE - RTL", FlightModeFlyingHomeOrLanding},
      {0x00, 3, 5, "STANDBY - LOITER", FlightModeDisarmed},
      {0x80, 3, 3, "STANDBY - AUTO", FlightModeArmedOnGround},
      {0x80, 4, 3, "ACTIVE - AUTO", FlightModeFlyingMission},
      {0x80, 5, 21, "CRITICAL - SMART RTL", FlightModeFlyingHomeOrLanding},
      {0x80, 6, 27, "EMERGENCY - AUTO RTL", FlightModeFlyingHomeOrLanding},
      {0x80, 4, 16, "ACTIVE - POSHOLD", FlightModeFlying},
      {0x00, 4, 2, "ACTIVE - ALT HOLD", FlightModeDisarmed},
      {0x80, 4, 10, "ACTIVE - UNKNOWN MODE (10)", FlightModeFlying},
      {0x00, 3, 28, "STANDBY - UNKNOWN MODE (28)", FlightModeDisarmed},
      {0x00, 0, 5, "UNKNOWN STATE (0)", FlightModeDisarmed},
      {0x80, 9, 5, "UNKNOWN STATE (9)", FlightModeArmedOnGround},
      {0x80, 1, 5, "BOOTING", FlightModeArmedOnGround},
      {0x00, 2, 5, "CALIBRATING", FlightModeDisarmed},
      {0x00, 7, 5, "POWERING OFF", FlightModeDisarmed},
      {0x80, 8, 5, "TERMINATING FLIGHT", FlightModeArmedOnGround},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heartbeat(c.baseMode, c.status, c.mode), 1u);
    EXPECT_EQ(std::string((const char*)v()->modeText.text, v()->modeText.length), c.text);
    EXPECT_EQ(v()->modeClass, c.modeClass) << c.text;
  }
}

TEST_F(ArduPilotFixture, TheMissionCountIsStoredAndItsDownloadCancelled) {
  // count 4, target us, mission_type 0; then the fence's count (type 1).
  EXPECT_EQ(handle(frameOf(AutopilotIds, 44, PayloadBytes(5).put<u16>(0, 4).put<u8>(2, 183).bytes)), 1u);
  EXPECT_EQ(a()->mission.vehicleMissionCount, 4);
  EXPECT_EQ(a()->mission.missionCountKnown, 1u);
  // A fence count is consumed but must not overwrite the mission count, so 4 stays.
  EXPECT_EQ(handle(frameOf(AutopilotIds, 44, PayloadBytes(5).put<u16>(0, 9).put<u8>(2, 183).put<u8>(4, 1).bytes)), 1u);
  EXPECT_EQ(a()->mission.vehicleMissionCount, 4);
  // A count the vehicle sends another station (255/190) is that station's
  // download: the count is the vehicle's all the same, but left uncancelled.
  EXPECT_EQ(handle(frameOf(AutopilotIds, 44, PayloadBytes(5).put<u16>(0, 6).put<u8>(2, 255).put<u8>(3, 190).bytes)),
            1u);
  EXPECT_EQ(a()->mission.vehicleMissionCount, 6);
  std::vector<SentFrame> acks = sent(47);
  // The two acks answer the two counts addressed to station 183, the fence's included. Result 15
  // is MAVLink's "operation cancelled", which ends the transfer the vehicle has opened.
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].get<u8>(0), 1);
  EXPECT_EQ(acks[0].get<u8>(1), 1);
  EXPECT_EQ(acks[0].get<u8>(2), 15);
  EXPECT_EQ(acks[0].senderIds, Own);
  // Mission protocol messages are consumed (1) even when no upload is running and the payload is
  // all zeros. SYS_STATUS below returns 0, as the handler does not claim it.
  for (u32 id : {40u, 46u, 47u, 51u}) EXPECT_EQ(handle(frameOf(AutopilotIds, id, std::vector<u8>(4, 0))), 1u) << id;
  EXPECT_EQ(handle(frameOf(AutopilotIds, 1, std::vector<u8>(31, 0))), 0u);
}

TEST_F(ArduPilotFixture, ThePreArmRemoteIdRefusalSendsOneBasicId) {
  auto statusText = [&](const std::string& text) {
    return handle(frameOf(AutopilotIds, 253, PayloadBytes(54).put<u8>(0, 3).text(1, text).bytes));
  };
  const std::string exact = "PreArm: OpenDroneID: UA_TYPE required in BasicID";
  EXPECT_EQ(statusText(exact), 0u);  // the vehicle state shows it too
  EXPECT_EQ(a()->sendBasicIdRequest, 0u);  // no Remote ID type set
  a()->identity.idType = 1;
  memcpy(a()->identity.id, "SN7", 3);
  // The whole text has to match. The refusal is 48 characters long, so the added "!" still fits
  // STATUSTEXT's 50-byte text field and reaches the comparison.
  EXPECT_EQ(statusText(exact + "!"), 0u);
  EXPECT_EQ(a()->sendBasicIdRequest, 0u);
  statusText(exact);
  EXPECT_EQ(a()->sendBasicIdRequest, 1u);
  control(10 * Second);
  // The second pass shows that sending uses up the request: one refusal gives one Basic ID.
  control(10 * Second + FrameTime);
  std::vector<SentFrame> basic = sent(12900);
  ASSERT_EQ(basic.size(), 1u);
  const SentFrame& b = basic[0];
  EXPECT_EQ(b.get<u8>(0), 1);
  EXPECT_EQ(b.get<u8>(1), 1);
  EXPECT_EQ(std::vector<u8>(b.payload.begin() + 2, b.payload.begin() + 22), std::vector<u8>(20, 0));
  EXPECT_EQ(b.get<u8>(22), 1);  // id type
  EXPECT_EQ(b.get<u8>(23), 2);  // multirotor
  // The id field is 20 bytes, filled with zeros after the three characters of SN7.
  std::vector<u8> uas(20, 0);
  memcpy(uas.data(), "SN7", 3);
  EXPECT_EQ(std::vector<u8>(b.payload.begin() + 24, b.payload.begin() + 44), uas);
}

TEST_F(ArduPilotFixture, ModeChangesAreAnnouncedOnce) {
  struct Step {
    u8 status;
    u32 mode;
    std::vector<int> clips;
  };
  // Rows depend on the ones before them, since a clip follows a change of class. AUTO is announced
  // again in the last row because STABILIZE, which has no clip, came in between.
  const Step steps[] = {
      {3, 0, {}},
      {4, 5, {VoiceClipHoldsPosition}},
      {4, 16, {}},  // LOITER and POSHOLD are one class
      {4, 2, {VoiceClipHoldsAltitude}},
      {6, 2, {VoiceClipCrashing}},
      {4, 6, {VoiceClipReturningToHome}},
      {4, 3, {VoiceClipAutomaticFlight}},
      {4, 0, {}},
      {4, 3, {VoiceClipAutomaticFlight}},
  };
  i64 now = 10 * Second;
  for (const Step& s : steps) {
    heartbeat(0x80, s.status, s.mode);
    control(now += FrameTime);
    // A further pass with the same mode must add no second clip.
    control(now += FrameTime);
    EXPECT_EQ(clips.take(mixer.get()), s.clips) << (int)s.status << " " << s.mode;
  }
}

TEST_F(ArduPilotFixture, TheGpsWarningWaitsFiveSeconds) {
  i64 now = 10 * Second;
  auto gps = [&](u32 accuracy, i64 at) {
    v()->fixType = 3;
    v()->horizontalAccuracy = accuracy;
    control(at);
    return clips.take(mixer.get());
  };
  EXPECT_TRUE(gps(1500, now).empty());
  // Accuracy 1500 passes and 2500 warns. With the warning at 11 s, the next bad reading at 14 s is
  // 3 s later and stays silent; the one at 17 s is 6 s later and warns again.
  EXPECT_EQ(gps(2500, now += Second), std::vector<int>{VoiceClipInaccurateGps});
  EXPECT_TRUE(gps(1500, now += Second).empty());
  EXPECT_TRUE(gps(2500, now += 2 * Second).empty());  // 3 s after the warning
  EXPECT_TRUE(gps(1500, now += Second).empty());
  EXPECT_EQ(gps(2500, now += 2 * Second), std::vector<int>{VoiceClipInaccurateGps});
}

TEST_F(ArduPilotFixture, SilentStreamsAreAskedForWhileHeartbeatsArrive) {
  i64 now = 100 * Second;
  v()->sysStatusTime = v()->globalPositionTime = v()->gpsRawTime = now;
  v()->attitudeTime = now - 2 * Second;
  heartbeat(0, 3, 0, now);
  control(now);
  EXPECT_TRUE(sent(76).empty());  // ATTITUDE silent for only 2 s

  // Time moves from 100 s to 101.1 s below, so ATTITUDE is set to 97.6 s to be 3.5 s old by then.
  v()->attitudeTime = now - 3500000 + 1100000;  // 3.5 s silent at the next pass
  now += 1100000;
  heartbeat(0, 3, 0, now);
  // The other streams are refreshed so that ATTITUDE is the one stale stream and exactly one
  // request is expected.
  v()->sysStatusTime = v()->globalPositionTime = v()->gpsRawTime = now;
  control(now);
  std::vector<SentFrame> asked = sent(76);
  ASSERT_EQ(asked.size(), 1u);
  // Command 511 is SET_MESSAGE_INTERVAL: param1 names message 30, ATTITUDE, and param2 is the
  // interval in microseconds, 100000 for 10 Hz. The unused params 3 to 6 are NaN.
  EXPECT_EQ(asked[0].get<u16>(28), 511);
  EXPECT_EQ(asked[0].get<f32>(0), 30.0f);
  EXPECT_EQ(asked[0].get<f32>(4), 100000.0f);
  for (int p = 2; p <= 5; ++p) EXPECT_TRUE(std::isnan(asked[0].get<f32>(4 * p))) << p;
  EXPECT_EQ(asked[0].get<f32>(24), 0.0f);
  EXPECT_EQ(asked[0].get<u8>(30), 1);

  // GPS_RAW_INT silent for over 1 s: asked with HOME_POSITION.
  now += 1100000;
  heartbeat(0, 3, 0, now);
  v()->sysStatusTime = v()->globalPositionTime = v()->attitudeTime = now;
  control(now);
  std::vector<f32> ids;
  for (const SentFrame& f : sent(76)) ids.push_back(f.get<f32>(0));
  EXPECT_EQ(ids, (std::vector<f32>{24, 242}));

  // No HEARTBEAT for 4 s: nothing asked.
  now += 4 * Second;
  // By now the streams are at least 4 s old, so it is the missing HEARTBEAT that holds the
  // requests back.
  control(now);
  EXPECT_TRUE(sent(76).empty());
}

TEST_F(ArduPilotFixture, TheOperatorLocationGoesOutThreeTimesASecond) {
  i64 now = 100 * Second;
  for (int i = 0; i < 60; ++i) control(now += FrameTime);
  EXPECT_TRUE(sent(12904).empty());  // no position, no home

  v()->homeTime = now;
  v()->homeLatitude = 471234567;
  v()->homeLongitude = -1223456789;
  // The offset is in degrees and is added before scaling by 1e7: 0.001 becomes 10000, turning
  // 471234567 into the 471244567 expected below.
  v()->latitudeOffset = 0.001;
  int count = 0;
  for (int i = 0; i < 60; ++i) {
    control(now += FrameTime);
    for (const SentFrame& f : sent(12904)) {
      ++count;
      EXPECT_EQ(f.get<i32>(0), 471244567);
      EXPECT_EQ(f.get<i32>(4), -1223456789);
      // -1000 is Open Drone ID's value for an unknown altitude.
      EXPECT_EQ(f.get<f32>(8), -1000.0f);
      // Open Drone ID counts seconds from 2019-01-01, and 157766400 of them lead to the fixture's
      // start date, 2024-01-01.
      EXPECT_EQ(f.get<u32>(20), 157766400u + (u32)(now / Second));
      EXPECT_EQ(f.get<u16>(24), 1);
      EXPECT_EQ(f.get<u8>(28), 1);
      EXPECT_EQ(f.get<u8>(29), 1);
      EXPECT_EQ(f.get<u8>(50), 0);
      EXPECT_EQ(f.senderIds, Own);
    }
  }
  EXPECT_EQ(count, 3);

  // Disarmed with a position: the vehicle's; flying: its home only.
  v()->positionTime = now;
  v()->position = LngLat{10.5, -20.25};
  control(now += Second);
  std::vector<SentFrame> s = sent(12904);
  ASSERT_EQ(s.size(), 1u);
  // The latitude offset applies to the vehicle's position as well: -20.25 + 0.001 = -20.249
  // degrees.
  EXPECT_EQ(s[0].get<i32>(0), -202490000);
  EXPECT_EQ(s[0].get<i32>(4), 105000000);
  v()->modeClass = FlightModeFlying;
  control(now += Second);
  s = sent(12904);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].get<i32>(0), 471244567);
}

// A button is a request flag in the control state. Each row sets one through its member pointer
// and runs two passes, so a flag left standing after sending would show up as a second command.
TEST_F(ArduPilotFixture, FlightButtonsSendTheirCommandsOnce) {
  struct Case {
    u32 ArduPilotControlState::*request;
    u16 command;
    f32 param1, param2;
  };
  // Command 176 is DO_SET_MODE, with param1 = 1 for a custom mode and param2 the mode: 6 is RTL,
  // 16 POSHOLD. Command 400 with param1 = 0 disarms, and 21196 in param2 forces it even in flight.
  const Case cases[] = {
      {&ArduPilotControlState::returnRequest, 176, 1, 6},
      {&ArduPilotControlState::hoverRequest, 176, 1, 16},
      {&ArduPilotControlState::disarmRequest, 400, 0, 0},
      {&ArduPilotControlState::forceDisarmRequest, 400, 0, 21196},
  };
  i64 now = 100 * Second;
  for (const Case& c : cases) {
    a()->*c.request = 1;
    control(now += FrameTime);
    control(now += FrameTime);
    std::vector<SentFrame> commands = sent(76);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].get<u16>(28), c.command);
    EXPECT_EQ(commands[0].get<f32>(0), c.param1);
    EXPECT_EQ(commands[0].get<f32>(4), c.param2);
    EXPECT_EQ(commands[0].get<f32>(8), 0.0f);
    EXPECT_EQ(commands[0].get<u8>(30), 1);
    EXPECT_EQ(commands[0].get<u8>(31), 1);
  }
  // A full ring holds the request, for up to 1 s.
  a()->returnRequest = 1;
  link.fillRing();
  control(now += FrameTime);
  EXPECT_EQ(a()->returnRequest, 1u);
  control(now += Second / 2);
  // Emptying the ring makes room again. Just over half a second has passed since the first
  // attempt, so the request is still alive and goes out on the next pass.
  link.take();
  control(now += FrameTime);
  EXPECT_EQ(sent(76).size(), 1u);
  EXPECT_EQ(a()->returnRequest, 0u);
  a()->disarmRequest = 1;
  link.fillRing();
  // The second is counted from the first pass that finds the ring full, not from the press. The
  // request survives the passes before full + Second and is dropped at exactly that time, so it
  // cannot go out later.
  i64 full = now + FrameTime;
  for (now = full; now < full + Second; now += FrameTime) control(now);
  EXPECT_EQ(a()->disarmRequest, 1u);
  control(full + Second);
  EXPECT_EQ(a()->disarmRequest, 0u);
}

TEST(ArduCopterModeNames, TheTable) {
  EXPECT_STREQ(getArduCopterModeName(0), "STABILIZE");
  EXPECT_STREQ(getArduCopterModeName(20), "GUIDED NO GPS");
  EXPECT_STREQ(getArduCopterModeName(27), "AUTO RTL");
  // 8, 10 and 12 are gaps inside the table and 28 lies just past its last name. The null result is
  // what the mode text turns into UNKNOWN MODE with the number.
  for (u32 none : {8u, 10u, 12u, 28u, 0xFFFFFFFFu}) EXPECT_EQ(getArduCopterModeName(none), nullptr) << none;
}

}  // namespace

namespace {

// Runs raw bytes through the whole receive path instead of calling the handler, because the reboot
// is noticed there.
TEST(ArduPilotRemoteId, AVehicleRebootKeepsTheIdentity) {
  RecordedServices services;
  HeapRecord<Drone> drone;
  HeapRecord<LinkStatistics> in, out;
  HeapRecord<Socket> socket;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  TakeoffLocation takeoff = {};
  Preferences preferences = defaultPreferences();
  socket->testMode = 1;
  const u8 address[4] = {192, 168, 4, 1};
  AddressRecord source = makeAddressRecord(AddressFamilyIpv4, address, 14550);
  auto feed = [&](const std::vector<u8>& bytes, i64 now) {
    processDroneLinkBytes(source, bytes.data(), (i32)bytes.size(), 0, socket.get(), out.get(), in.get(), mixer.get(),
                          clips.clips, &takeoff, drone.get(), nullptr, &preferences, nullptr, nullptr, nullptr, now, 0,
                          nullptr, nullptr);
  };
  auto position = [&](u32 bootMs) {
    return makeFrame(2, 0, AutopilotIds, 33, PayloadBytes(28).put<u32>(0, bootMs).bytes);
  };
  drone->arduPilot.identity.idType = 2;
  memcpy(drone->arduPilot.identity.id, "ARDU-1", 6);
  feed(makeFrame(1, 0, AutopilotIds, 0, PayloadBytes(9).put<u8>(4, 2).put<u8>(5, 3).put<u8>(7, 3).bytes), 700 * Second);
  EXPECT_EQ(drone->vehicle.autopilotKind, AutopilotArduPilot);
  feed(position(600000), 700 * Second);
  // The boot clock falls from 600 s to 1 s while receive time moves on by one second, which marks
  // a reboot. The autopilot kind is forgotten, but the identity set above has to outlive the
  // reset.
  feed(position(1000), 701 * Second);  // rebooted
  EXPECT_EQ(drone->vehicle.autopilotKind, AutopilotOther);
  EXPECT_EQ(drone->arduPilot.identity.idType, 2u);
  EXPECT_EQ(memcmp(drone->arduPilot.identity.id, "ARDU-1", 6), 0);
}

}  // namespace
