// The Pixy U gimbal: its reports, the firmware that mirrors pitch and roll,
// and the integrated pointing commands.
#include "Cameras/GimbalDriverRig.h"
#include "Cameras/PixyU.h"
#include "TestSupport.h"

namespace {

// A sender packs the system in the high byte and the component in the low one, so system 1 with
// component 154 is 410.
const u16 Gimbal = 1 << 8 | 154;

// The absolute yaw is put in 5 above the plain yaw, so a handler that swapped offsets 12 and 16
// would show.
MavlinkFrame orientation(f32 roll, f32 pitch, f32 yaw, u16 sender = Gimbal) {
  PayloadBytes p(20);
  p.put(4, roll).put(8, pitch).put(12, yaw).put(16, yaw + 5);
  return frameOf(sender, 265, p.bytes);
}

MavlinkFrame heartbeat(u8 type, u16 sender = Gimbal) {
  PayloadBytes p(9);
  p.put(4, type);
  return frameOf(sender, 0, p.bytes);
}

struct PixyURig : GimbalDriverRig {
  PixyUState* s() { return &drone->pixyU; }
  u32 take(const MavlinkFrame& f, i64 now) { return handlePixyUMessage(&f, s(), &drone->parameters, now); }
  // Reports x, y and z as three floats, each under the name at the same index in
  // PixyUParameterNames; that array has to begin with these three in this order.
  void version(int x, int y, int z, i64 now) {
    const int parts[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) take(paramValueFrame(Gimbal, PixyUParameterNames[i], (f32)parts[i], i, 80), now);
  }
  void frame(i64 now) {
    CameraDriverLink l = link();
    controlPixyU(drone.get(), &l, nullptr, now);
  }
  // Picks out command 205, MAV_CMD_DO_MOUNT_CONTROL, so nothing else the driver may send can upset
  // the counts below.
  std::vector<SentCommand> mountCommands() {
    std::vector<SentCommand> out;
    for (const SentCommand& c : commands()) {
      if (c.command == 205) out.push_back(c);
    }
    return out;
  }
};

TEST(PixyUTest, OnlyComponent154IsHeardAndItsHeartbeatIsLeftToOthers) {
  PixyURig rig;
  EXPECT_EQ(rig.take(orientation(1, 2, 3, 1 << 8 | 1), 5), 0u);
  EXPECT_EQ(rig.s()->orientationTime, 0);
  // In MAVLink type 30 is a camera and 26 a gimbal. Only the second makes the sender known, yet
  // both return 0, so the state has to be checked to see whether a heartbeat was used.
  EXPECT_EQ(rig.take(heartbeat(30), 5), 0u);
  EXPECT_EQ(rig.s()->sender, 0);
  EXPECT_EQ(rig.take(heartbeat(26), 6), 0u);
  EXPECT_EQ(rig.s()->sender, Gimbal);
  EXPECT_EQ(rig.s()->heartbeatTime, 6);
  EXPECT_GT(rig.s()->heartbeat.copy.writer.position, 0);
  EXPECT_EQ(rig.take(orientation(1, 2, 3), 7), 1u);
  EXPECT_EQ(rig.s()->roll, 1);
  EXPECT_EQ(rig.s()->pitch, 2);
  EXPECT_EQ(rig.s()->yaw, 3);
  EXPECT_EQ(rig.s()->yawAbsolute, 8);
  EXPECT_EQ(rig.s()->rates[2].arrivalTimes[0], 7);
  for (u32 id : {27u, 158u, 285u}) EXPECT_EQ(rig.take(frameOf(Gimbal, id, PayloadBytes(40).bytes), 8), 1u) << id;
  EXPECT_EQ(rig.s()->rates[0].arrivalTimes[0], 8);
  EXPECT_EQ(rig.take(frameOf(Gimbal, 30, PayloadBytes(28).bytes), 9), 0u);

  // A known name fills its own record; any other goes to the store alone.
  EXPECT_EQ(rig.take(paramValueFrame(Gimbal, "VERSION_Y", 5, 67, 80), 10), 1u);
  EXPECT_EQ(rig.s()->parameters[1].currentValue, 5);
  // The longer name begins with a known one, so this fails if names are matched by prefix.
  EXPECT_EQ(rig.take(paramValueFrame(Gimbal, "VERSION_YY", 9, 69, 80), 11), 1u);
  EXPECT_EQ(rig.s()->parameters[1].currentValue, 5);
  EXPECT_NE(findParameter(&rig.drone->parameters, &rig.s()->link, "VERSION_YY"), nullptr);
}

TEST(PixyUTest, FirmwareBefore758MirrorsPitchAndRoll) {
  struct Case {
    int x, y, z;
    f64 sign;
  } cases[] = {{7, 5, 7, -1}, {7, 5, 8, 1}, {8, 0, 0, 1}, {71, 5, 7, -1}};  // 71 mod 64 is 7
  for (const Case& c : cases) {
    PixyURig rig;
    rig.take(heartbeat(26), 1);
    rig.take(orientation(4, 20, 0), 2);
    rig.drone->gimbal.pitchTarget = 10;  // degrees per second
    rig.frame(Second / 2);
    EXPECT_TRUE(rig.mountCommands().empty());  // no version yet
    rig.version(c.x, c.y, c.z, 3);
    rig.drone->gimbal.pitchTarget = 0;
    // At a rate of 0 this frame sends no mount command; it gives the next one a start to measure
    // its half second from.
    rig.frame(Second);
    rig.drone->gimbal.pitchTarget = 10;
    rig.frame(Second + 500000);
    YawPitchRoll a = quaternionToYawPitchRoll(rig.drone->gimbal.attitude);
    EXPECT_NEAR(a.pitchDegrees, c.sign * 20, 1e-3) << c.x << "." << c.y << "." << c.z;
    std::vector<SentCommand> sent = rig.mountCommands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, Gimbal);
    // 10 degrees per second for 0.5 s is 5 degrees. Mirroring firmware gets it as -5, just as its
    // reported pitch of 20 is read as -20.
    EXPECT_TRUE(sameParams(sent[0], {(f32)(c.sign * 5), 0, 0, 0, 0, 1, 2})) << describe(sent[0]);
  }
}

TEST(PixyUTest, AFrameGapLeavesTheTargetsAndYawIsCommandedWithin170OfTheGimbal) {
  PixyURig rig;
  rig.take(heartbeat(26), 1);
  rig.take(orientation(0, 0, 10), 2);
  rig.version(7, 5, 8, 3);
  GimbalRequests* g = &rig.drone->gimbal;
  rig.frame(Second);
  // Counted in full, 2 s at this rate would swing the target by 200 degrees.
  g->yawTarget = 100;
  rig.frame(3 * Second);  // 2 s since the last frame
  EXPECT_EQ(rig.s()->yawTarget, 0);
  g->requestFlag = 1;
  g->requestYaw = 210;
  g->requestPitch = -10;
  rig.frame(3 * Second + 200000);
  std::vector<SentCommand> sent = rig.mountCommands();
  ASSERT_EQ(sent.size(), 2u);
  // The gimbal reports yaw 10, so a request for 210 is 200 away and goes out as 10 + 170 = 180.
  EXPECT_TRUE(sameParams(sent[1], {-10, 0, 180, 0, 0, 1, 2})) << describe(sent[1]);
}

TEST(PixyUTest, APresetGoesOutOnceAndIsDroppedOnAFullRing) {
  for (bool full : {false, true}) {
    PixyURig rig;
    rig.take(heartbeat(26), 1);
    rig.s()->presetRequest = 1;
    rig.s()->presetPitch = -45;
    rig.s()->presetYaw = 30;
    rig.s()->presetRoll = 2;
    if (full) rig.device.fillRing();
    rig.frame(Second);
    if (full) rig.device.socket->readIndex = rig.device.socket->writeIndex;
    std::vector<SentCommand> sent = rig.mountCommands();
    // Cleared whether or not the command found room: a preset that meets a full ring is lost, not
    // sent late.
    EXPECT_EQ(rig.s()->presetRequest, 0u);
    if (full) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_TRUE(sameParams(sent[0], {-45, 2, 30, 0, 0, 1, 2})) << describe(sent[0]);
    }
  }
}

}  // namespace
