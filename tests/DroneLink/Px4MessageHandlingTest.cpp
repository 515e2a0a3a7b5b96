// The PX4 handler on single frames: mode texts and classes, the item answers
// of a mission upload, the upload's and the mode switch's results, the
// thrust from motor outputs, and what the handler takes for itself.
#include "DroneLink/Px4TestSupport.h"
#include "TestSupport.h"

namespace {

// Each row is fed to a freshly cleared controller as an optional landed state followed by one
// HEARTBEAT, and the text and class are read straight after that. The class depends on arming,
// landed state and mode together, so the same POSCTL heartbeat gives three different classes
// depending on the other two inputs.
TEST_F(Px4Fixture, ModeNamesAndClasses) {
  struct Case {
    const char* name;
    u8 baseMode, status, mainMode, subMode;
    // The type is int rather than u8 so that -1 can mean that no landed state was ever reported.
    // That differs from a reported value: an armed vehicle without one is classed as unknown, not
    // as flying or on the ground.
    int landedState;  // -1: no EXTENDED_SYS_STATE yet
    const char* text;
    u32 modeClass;
  };
  const Case cases[] = {
      {"armed in air on a mission", 0x80, 4, 4, 4, 2, "ACTIVE - AUTO - MISSION", FlightModeFlyingMission},
      {"disarmed in position mode", 0, 3, 3, 0, 1, "STANDBY - POSCTL", FlightModeDisarmed},
      {"armed, no landed state yet", 0x80, 4, 3, 0, -1, "ACTIVE - POSCTL", FlightModeUnknown},
      {"armed on the ground", 0x80, 4, 3, 0, 1, "ACTIVE - POSCTL", FlightModeArmedOnGround},
      {"returning", 0x80, 4, 4, 5, 2, "ACTIVE - AUTO - RTL", FlightModeFlyingHomeOrLanding},
      {"landing", 0x80, 4, 4, 6, 4, "ACTIVE - AUTO - LAND", FlightModeFlyingHomeOrLanding},
      {"precision landing", 0x80, 4, 4, 8, 2, "ACTIVE - AUTO - PRECISION LAND", FlightModeFlyingHomeOrLanding},
      {"loiter while flying", 0x80, 4, 4, 3, 2, "ACTIVE - AUTO - LOITER", FlightModeFlying},
      {"an unknown auto sub mode", 0x80, 4, 4, 9, 2, "ACTIVE - AUTO -  - UNKNOWN SUB MODE (9)", FlightModeFlying},
      {"orbit", 0x80, 6, 3, 1, 2, "EMERGENCY - POSCTL - ORBIT", FlightModeFlying},
      {"an unknown position sub mode", 0, 5, 3, 7, 1, "CRITICAL - POSCTL - UNKNOWN SUB MODE (7)", FlightModeDisarmed},
      {"an unknown main mode", 0, 0, 12, 0, 1, "UNINITIALIZED - UNKNOWN MODE (12)", FlightModeDisarmed},
      {"pending", 0, 3, 10, 0, 1, "STANDBY - PENDING", FlightModeDisarmed},
      {"booting", 0, 1, 3, 0, 1, "BOOTING", FlightModeDisarmed},
      {"terminating", 0x80, 8, 3, 0, 2, "TERMINATING FLIGHT", FlightModeArmedOnGround},
      {"an unknown state", 0, 9, 3, 0, 1, "UNKNOWN STATE (9)", FlightModeDisarmed},
  };
  // This has to run before the loop, while the controller has not yet heard a HEARTBEAT;
  // afterwards the same call would describe the last row.
  EXPECT_EQ(text(getPx4ModeName(px4()).text), "UNKNOWN");
  EXPECT_EQ(getPx4ModeName(px4()).modeClass, (u32)FlightModeUnknown);
  for (const Case& c : cases) {
    *px4() = {};
    i64 now = 10 * Second;
    // The landed state goes in first because the expectations are checked right after the
    // heartbeat, which must already find it. A row with -1 skips this, and the reset above keeps
    // the previous row's state from leaking in.
    if (c.landedState >= 0) landed((u8)c.landedState, now);
    heartbeat(c.baseMode, c.status, c.mainMode, c.subMode, now);
    EXPECT_EQ(text(v()->modeText), c.text) << c.name;
    EXPECT_EQ(v()->modeClass, c.modeClass) << c.name;
  }
}

// The value returned by take tells whether the handler kept the message: 1 means it is consumed, 0
// that it is left for further handling. A 0 does not mean the message was ignored, as the wind and
// Remote ID cases below show.
TEST_F(Px4Fixture, HandlerTakesHeartbeatsParametersSysStateAndOdometryOnly) {
  i64 now = 10 * Second;
  EXPECT_EQ(take(0, PayloadBytes(9).bytes, now, 1), 1u);
  EXPECT_EQ(take(22, PayloadBytes(25).put<u16>(4, 900).text(8, "RTL_TYPE").put<u8>(24, 6).bytes, now), 1u);
  EXPECT_EQ(take(245, PayloadBytes(2).bytes, now), 1u);
  EXPECT_EQ(take(331, PayloadBytes(230).bytes, now), 1u);
  EXPECT_EQ(take(331, PayloadBytes(230).bytes, now + 100000), 1u);
  // The newest arrival sits at index 0 and the earlier one has moved to index 1, so the two
  // messages must be fed in time order for this check to hold.
  EXPECT_EQ(px4()->odometry.arrivalTimes[0], now + 100000);
  EXPECT_EQ(px4()->odometry.arrivalTimes[1], now);
  EXPECT_EQ(take(33, PayloadBytes(28).bytes, now), 0u);  // GLOBAL_POSITION_INT goes on
  // The two wind components of WIND_COV follow its 8-byte timestamp, hence offsets 8 and 12. The
  // handler notes them and still passes the message on.
  EXPECT_EQ(take(231, PayloadBytes(40).put<f32>(8, 3.5f).put<f32>(12, -1.25f).bytes, now), 0u);
  EXPECT_EQ(px4()->windNorth, 3.5f);
  EXPECT_EQ(px4()->windEast, -1.25f);
  EXPECT_EQ(take(12901, PayloadBytes(59).bytes, now + 5), 0u);
  // Only the arrival time of the vehicle's Remote ID message is noted, which is why the payload
  // can be all zeros. The odd offset of 5 tells this stamp from those of the other messages.
  EXPECT_EQ(px4()->openDroneIdTime, now + 5);
}

// PARAM_VALUE has its value at offset 0, the parameter count at 4, the 16-byte name at 8 and the
// type at 24, where 6 is INT32 and 9 is REAL32. A report is stored only if both name and type
// match a tracked entry.
TEST_F(Px4Fixture, TrackedParametersTakeTheirReportedValues) {
  i64 now = 10 * Second;
  // INT32 carried bytewise; REAL32 as its float.
  take(22, PayloadBytes(25).put<u16>(4, 900).put<i32>(0, 2).text(8, "FF_IESC_TYPE").put<u8>(24, 6).bytes, now);
  take(22, PayloadBytes(25).put<u16>(4, 900).put<f32>(0, 1.5f).text(8, "COM_FAIL_ACT_T").put<u8>(24, 9).bytes, now);
  // A 16-character id fills the field without a terminator.
  take(22, PayloadBytes(25).put<u16>(4, 900).put<i32>(0, 4).text(8, "RC_MAP_RETURN_SW").put<u8>(24, 6).bytes, now);
  // The name of an INT32 under another type is not the tracked one.
  take(22, PayloadBytes(25).put<u16>(4, 900).put<f32>(0, 9).text(8, "RTL_TYPE").put<u8>(24, 9).bytes, now);
  EXPECT_EQ(px4()->integerParameters[Px4ParamFfIescType].currentValue, 2);
  EXPECT_EQ(px4()->realParameters[Px4ParamComFailActT].currentValue, 1.5);
  EXPECT_EQ(px4()->integerParameters[25].currentValue, 4);
  // Ties the bare index 25 above to its name, so a reordered table shows up here. The explicit
  // length of 16 compares the whole field without relying on a terminator.
  EXPECT_EQ(std::string(px4TrackedIntegerNames[25], 16), "RC_MAP_RETURN_SW");
  // A receive time of 0 means never received: the report under the wrong type left no trace, not
  // even a time stamp.
  EXPECT_EQ(px4()->integerParameters[7].receiveTime, 0);
}

// Thrust is a percentage worked out from the mean motor output, limited to 0 and 100 at the ends.
// It needs the frame kind, which decides how many outputs are motors, and the ESC type, which
// arrives as a parameter.
TEST_F(Px4Fixture, ThrustFromMotorOutputsUntilTheAutopilotReportsIt) {
  struct Case {
    const char* name;
    u32 frameKind;
    std::vector<u16> outputs;
    int escType;
    i64 thrust;
  };
  const Case cases[] = {
      {"tricopter, ESC type 1", 1, {1500, 1500, 1500}, 1, 32},
      {"quadrotor, ESC type 2", 0, {1500, 1500, 1500, 1501}, 2, 47},
      {"hexarotor below the lowest", 2, {1000, 1000, 1000, 1000, 1000, 1000}, 0, 0},
      {"quadrotor above the highest", 0, {2000, 2000, 2000, 2000}, 2, 100},
  };
  for (const Case& c : cases) {
    *px4() = {};
    v()->frameKind = c.frameKind;
    // The marker is -1 because 0 is a genuine result, as in the hexarotor row; starting from 0
    // could not show whether anything had been computed.
    v()->thrust = -1;
    i64 now = 10 * Second;
    PayloadBytes servo(21);
    // SERVO_OUTPUT_RAW holds 16-bit outputs from offset 4 on, so the fourth motor is at 4 + 2 * 3
    // = 10. Outputs not listed stay 0, and the port in byte 20 stays 0 as well.
    for (size_t i = 0; i < c.outputs.size(); ++i) servo.put<u16>(4 + 2 * i, c.outputs[i]);
    take(36, servo.bytes, now);
    EXPECT_EQ(v()->thrust, -1) << c.name;  // the ESC type is not known yet
    take(22, PayloadBytes(25).put<u16>(4, 900).put<i32>(0, c.escType).text(8, "FF_IESC_TYPE").put<u8>(24, 6).bytes, now);
    // The same outputs again, one tick later: only the ESC type has changed, and the new time
    // proves that the values below come from this second message.
    take(36, servo.bytes, now + 1);
    EXPECT_EQ(v()->thrust, c.thrust) << c.name;
    EXPECT_EQ(v()->thrustTime, now + 1) << c.name;
    EXPECT_EQ(px4()->updraft.averageTime, now + 1) << c.name;
  }
  // Port 1 and an octocopter's outputs are not the motors; a reported thrust wins.
  v()->frameKind = 0;
  // Byte 20 is the port. With 1 there, the message must not touch the motor average, whose time
  // therefore stays at that of the last row.
  take(36, PayloadBytes(21).put<u16>(4, 1900).put<u8>(20, 1).bytes, 20 * Second);
  EXPECT_NE(px4()->updraft.averageTime, 20 * Second);
  // A nonzero time here stands for an autopilot that reports its own thrust. From then on motor
  // outputs still update the average used for the updraft, but no longer overwrite the thrust.
  v()->attitudeTargetTime = 1;
  v()->thrust = 55;
  PayloadBytes high(21);
  for (size_t i = 0; i < 4; ++i) high.put<u16>(4 + 2 * i, 1900);
  take(36, high.bytes, 21 * Second);
  EXPECT_EQ(px4()->updraft.averageMotorOutput, 1900);
  EXPECT_EQ(v()->thrust, 55);
}

// A mission of the speed item, three waypoints and the final item, uploading.
void prepareUpload(Px4Fixture* f) {
  // The latitudes use all seven decimals that the 1e-7 degree integers can carry, and one is
  // negative, so that a loss of precision or a wrong rounding direction shows in the answered
  // items.
  f->editor.add(8.5, 47.1234567, 20);
  f->editor.add(8.501, -33.9876543, 20);
  f->editor.add(8.502, 47.2, 20);
  f->preferences.verticalFlightPathToFirstWaypoint = 1;
  f->v()->position = LngLat{8.49, 47.1};
  buildMissionItems(&f->px4()->mission, AutopilotPx4, f->v(), nullptr, &f->preferences);
  f->px4()->mission.missionState = MissionUploading;
  // Sequence 0 is a real item, the speed item, so -1 stands for no item requested yet. The upload
  // error texts depend on this difference.
  f->px4()->mission.lastRequestedSequence = -1;
}

TEST_F(Px4Fixture, ItemRequestsAreAnsweredWithTheItem) {
  prepareUpload(this);
  ASSERT_EQ(px4()->mission.itemCount, 5);
  i64 now = 10 * Second;
  // Builds either kind of item request, since both share one layout. The target packs the system
  // id into the high byte and the component id into the low byte.
  auto request = [&](u32 id, u16 seq, u16 target, u8 missionType) {
    take(id, PayloadBytes(5).put<u16>(0, seq).put<u8>(2, (u8)(target >> 8)).put<u8>(3, (u8)target)
                 .put<u8>(4, missionType).bytes, now);
  };
  request(51, 1, OwnIds, 0);
  std::vector<SentMessage> items = sent();
  ASSERT_EQ(items.size(), 1u);
  const SentMessage& m = items[0];
  EXPECT_EQ(m.messageId, 73u);
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.payload.size(), 37u);  // MAVLink 1: no mission_type
  EXPECT_EQ(m.i32At(16), 471234567);
  EXPECT_EQ(m.i32At(20), 85000000);
  EXPECT_EQ(m.u16At(28), 1);
  EXPECT_EQ(m.u16At(30), 16);
  EXPECT_EQ(m.byte(32), 1);
  EXPECT_EQ(m.byte(33), 1);
  EXPECT_EQ(m.byte(34), 3);
  EXPECT_EQ(m.byte(36), 1);  // autocontinue
  EXPECT_FLOAT_EQ(m.f32At(24), 20);
  // Progress counts the requested item as done: sequence 1 of 5 items gives (1 + 1) / 5 = 40%, and
  // sequence 0 below gives 20%.
  EXPECT_EQ(status(), "Uploading 40%");
  request(51, 2, OwnIds, 0);
  EXPECT_EQ(sent()[0].i32At(16), -339876543);  // towards zero
  // Message 40 is the older MISSION_REQUEST and is answered with the float MISSION_ITEM (39),
  // while 51 gets the integer form (73). The reply must match the kind of request.
  request(40, 0, OwnIds, 0);
  items = sent();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].messageId, 39u);
  EXPECT_EQ(items[0].u16At(30), 178);
  EXPECT_FLOAT_EQ(items[0].f32At(0), 1);
  EXPECT_FLOAT_EQ(items[0].f32At(8), -1);
  EXPECT_EQ(items[0].byte(34), 2);
  EXPECT_EQ(status(), "Uploading 20%");
  // The last request was for item 2, so this value follows the latest request even backwards and
  // is not a maximum.
  EXPECT_EQ(px4()->mission.lastRequestedSequence, 0);
  // Not ours, another mission type, beyond the list, or outside the upload: only progress.
  request(51, 1, 200 << 8, 0);
  request(51, 1, OwnIds, 2);
  // Five items have sequences 0 to 4, so 5 is the first one past the end.
  request(51, 5, OwnIds, 0);
  px4()->mission.missionState = MissionIdle;
  // Time moves on only for the last request, so the progress time checked below can come only from
  // the one made outside the upload.
  now += Second;
  request(51, 1, OwnIds, 0);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(px4()->mission.uploadProgressTime, now);
  EXPECT_EQ(px4()->mission.lastRequestedSequence, 0);
}

// The result code alone does not fix the text: the item last requested names the culprit. Code 3
// after item 3 blames that item's command 16, but with nothing requested there is no item to name
// and the generic text is used. Item 0 is the speed item, and from 1 on the sequence doubles as
// the waypoint number.
TEST_F(Px4Fixture, UploadResultsAndTheirTexts) {
  struct Case {
    u8 type;
    i16 lastRequested;
    const char* text;
  };
  const Case cases[] = {
      {1, 2, "Upload Failed (Generic Error / Not accepting mission commands at all right now)"},
      {2, -1, "Upload Failed (Coordinate Frame is not supported)"},
      {3, 3, "Upload Failed (Command 16 not supported)"},
      {3, -1, "Upload Failed (Unrecognized error 3)"},
      {4, 1, "Upload Failed (Mission items exceed storage space)"},
      {6, 0, "Upload Failed (Speed reference an invalid value)"},
      {5, 0, "Upload Failed (One of the parameters of the cruise speed mission item has an invalid value)"},
      {10, 3, "Upload Failed (Latitude of WP 3 has an invalid value)"},
      {7, 1, "Upload Failed (Accept Radius of WP 1 has an invalid value)"},
      {12, 4, "Upload Failed (Altitude of WP 4 has an invalid value)"},
      {9, -1, "Upload Failed (Unrecognized error 9)"},
      {13, 2, "Upload Failed (Mission item received out of sequence)"},
      {14, 2, "Upload Failed (Denied)"},
      {15, 2, "Upload Failed (Cancelled)"},
      {30, 2, "Upload Failed (Unrecognized error 30 after uploading WP 2)"},
      {30, 0, "Upload Failed (Unrecognized error 30)"},
  };
  for (const Case& c : cases) {
    // Without this the waypoints would pile up, three more per row, and the mission would no
    // longer have the five items the texts assume.
    editor.own.clear();
    prepareUpload(this);
    px4()->mission.lastRequestedSequence = c.lastRequested;
    // Set beforehand so that the check for 0 below means something: a failed upload leaves the
    // vehicle's mission in doubt, so the count is no longer taken as known.
    px4()->mission.missionCountKnown = 1;
    i64 now = 10 * Second;
    // The foreign acknowledgement has to come first, because the one addressed to this station
    // ends the upload and later ones are then ignored in any case.
    take(47, {182, 0, c.type, 0}, now);  // addressed to another system: ignored
    EXPECT_EQ(px4()->mission.missionState, (u32)MissionUploading);
    take(47, {183, 0, c.type, 0}, now);
    EXPECT_EQ(status(), c.text) << (int)c.type;
    EXPECT_EQ(v()->missionStatusTime, now);
    EXPECT_EQ(px4()->mission.missionState, (u32)MissionIdle);
    EXPECT_EQ(px4()->mission.missionCountKnown, 0u);
  }
  editor.own.clear();
  prepareUpload(this);
  take(47, {183, 0, 0, 0}, 20 * Second);
  // Success does not make the mission run yet; the state waits in MissionStarting for the mode
  // switch, whose answers the next test covers.
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionStarting);
  EXPECT_EQ(px4()->mission.vehicleMissionCount, 5);
  EXPECT_EQ(px4()->mission.ownMissionOnVehicle, 1u);
  EXPECT_EQ(px4()->mission.modeCommandTime, 0);
  // Outside the upload an acknowledgement is ignored.
  take(47, {183, 0, 4, 0}, 21 * Second);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionStarting);
}

// Only a final refusal returns the state to idle. Accepted (0) and in progress (5) keep it
// starting, and so does a temporary rejection (1), although that one is reported as a failure with
// a time stamp.
TEST_F(Px4Fixture, ModeSwitchResults) {
  struct Case {
    u8 result;
    const char* text;
    bool stamped;
    u32 state;
  };
  const Case cases[] = {
      {0, "Switching to Mission mode", false, MissionStarting},
      {5, "Switching to Mission mode", false, MissionStarting},
      {1, "Failed to switch to Mission mode (Temporarily Rejected)", true, MissionStarting},
      {2, "Failed to switch to Mission mode (Invalid Parameters)", true, MissionIdle},
      {3, "Failed to switch to Mission mode (Command not supported)", true, MissionIdle},
      {4, "Failed to switch to Mission mode (Execution failed)", true, MissionIdle},
      {6, "Failed to switch to Mission mode (Unrecognized error 6)", true, MissionIdle},
  };
  for (const Case& c : cases) {
    px4()->mission.missionState = MissionStarting;
    px4()->mission.itemCount = 7;
    // Cleared for each row, or the stamp of an earlier failure would hide whether this answer set
    // one.
    v()->missionStatusTime = 0;
    take(77, PayloadBytes(3).put<u16>(0, 176).put<u8>(2, c.result).bytes, 10 * Second);
    EXPECT_EQ(status(), c.text);
    EXPECT_EQ(v()->missionStatusTime, c.stamped ? 10 * Second : 0) << c.text;
    EXPECT_EQ(px4()->mission.missionState, c.state) << c.text;
  }
  // Another command's answer leaves the switch alone.
  px4()->mission.missionState = MissionStarting;
  // Result 4 would end the start if it answered command 176, so the unchanged state shows that the
  // command id is checked.
  take(77, PayloadBytes(3).put<u16>(0, 400).put<u8>(2, 4).bytes, 10 * Second);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionStarting);
}

TEST_F(Px4Fixture, MissionCountIsCancelledAndCurrentRemovesReachedWaypoints) {
  take(44, PayloadBytes(5).put<u16>(0, 9).put<u8>(2, 183).bytes, 10 * Second);
  EXPECT_EQ(px4()->mission.vehicleMissionCount, 9);
  EXPECT_EQ(px4()->mission.missionCountKnown, 1u);
  std::vector<SentMessage> acks = sent(47);
  ASSERT_EQ(acks.size(), 1u);
  // Only the count is wanted, so the transfer it would open is closed at once with result 15,
  // cancelled, sent to system 1, component 1.
  EXPECT_EQ(acks[0].payload, (std::vector<u8>{1, 1, 15}));
  take(44, PayloadBytes(5).put<u16>(0, 4).put<u8>(4, 1).bytes, 10 * Second);  // a fence count
  EXPECT_EQ(px4()->mission.vehicleMissionCount, 9);
  // Another station's download (255/190) is not ours to cancel.
  take(44, PayloadBytes(5).put<u16>(0, 7).put<u8>(2, 255).put<u8>(3, 190).bytes, 10 * Second);
  EXPECT_EQ(px4()->mission.vehicleMissionCount, 7);
  // Covers the fence count as well as the other station's, as neither may be answered. Only the
  // latter, a count of flight mission items, updates the known number.
  EXPECT_TRUE(sent(47).empty());

  prepareUpload(this);  // items 1 to 3 the waypoints
  px4()->mission.missionState = MissionRunning;
  take(42, PayloadBytes(2).put<u16>(0, 3).bytes, 10 * Second);  // waypoint 2 (item 2) reached
  ASSERT_EQ(editor.own.size(), 1u);
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionRunning);
  // Item 4 is the final item, past the last waypoint. Becoming current removes the one waypoint
  // left and ends the mission.
  take(42, PayloadBytes(2).put<u16>(0, 4).bytes, 10 * Second);
  EXPECT_TRUE(editor.own.empty());
  EXPECT_EQ(px4()->mission.missionState, (u32)MissionIdle);
}

}  // namespace
