// The NextVision gimbal camera: its telemetry, and the driver's pointing,
// zoom and one-shot commands as they leave through a test-mode socket.
#include <functional>

#include "Cameras/GimbalDriverRig.h"
#include "Cameras/NextVision.h"
#include "Foundation/MathConstants.h"
#include "TestSupport.h"

namespace {

// System 255 in the high byte, component 190 in the low one. Telemetry is recognised by this
// sender.
const u16 Camera = 255 << 8 | 190;

// Builds a V2_EXTENSION message (id 248) of 254 payload bytes with the type in the first two.
// Offsets count from the start of the payload, type included. The pairs are written in order, so a
// later one wins where they overlap, and nothing checks that they end inside the payload.
MavlinkFrame extension(u16 type, const std::vector<std::pair<size_t, std::vector<u8>>>& bytes, u16 sender = Camera) {
  PayloadBytes p(254);
  // The width written follows the argument's type, so type must remain a u16 or it would run into
  // byte 2.
  p.put(0, type);
  for (const auto& [at, b] : bytes) {
    for (size_t i = 0; i < b.size(); ++i) p.bytes[at + i] = b[i];
  }
  return frameOf(sender, 248, p.bytes);
}

// Copies the float as it lies in memory, which on a little-endian machine is also the byte order
// of MAVLink.
std::vector<u8> f32Bytes(f32 v) {
  std::vector<u8> b(4);
  memcpy(b.data(), &v, 4);
  return b;
}

// A message of type 0. Byte 15 holds two indicators, A in the low four bits and B in the high
// four, so 0x21 gives A = 1 and B = 2. The values that are not parameters are fixed so that the
// tests can look for them.
MavlinkFrame telemetry(f32 azimuth, f32 elevation, f32 fov, u8 byte15 = 0, u8 holding = 0, u8 byte43 = 0) {
  return extension(0, {{2, f32Bytes(azimuth)}, {6, f32Bytes(elevation)}, {10, f32Bytes(fov)}, {14, {holding}},
                       {15, {byte15}}, {16, {1}}, {43, {byte43}}, {44, {9}}, {53, f32Bytes(41.5f)},
                       {57, f32Bytes(0)}});
}

// Telemetry goes straight into the state through handleNextVisionMessage, and frame() then runs
// the driver on it. Tests that look for one particular command first call commands() to get rid of
// what earlier frames sent.
struct NextVisionRig : GimbalDriverRig {
  NextVisionState* s() { return &drone->nextVision; }
  void frame(i64 now) {
    CameraDriverLink l = link();
    controlNextVision(drone.get(), &l, &preferences, now);
  }
  // The commands of one frame besides the periodic pointing, zoom and streams.
  std::vector<SentCommand> oneShots() {
    std::vector<SentCommand> out;
    for (const SentCommand& c : commands()) {
      // A first parameter of 0 is a pointing command unless the second is 7, which is the tap and
      // has to be kept.
      bool periodic = c.params[0] == 23 || c.params[0] == 12 || (c.params[0] == 0 && c.params[1] != 7);
      if (!periodic) out.push_back(c);
    }
    return out;
  }
};

TEST(NextVisionTelemetryTest, OnlyTheCameraExtensionIsTaken) {
  struct Case {
    u16 sender;
    u32 id;
    size_t length;
    u32 taken;
  } cases[] = {{Camera, 248, 254, 1}, {1 << 8 | 190, 248, 254, 0}, {255 << 8 | 1, 248, 254, 0},
               {Camera, 0, 9, 0}, {Camera, 76, 33, 0}};
  for (const Case& c : cases) {
    HeapRecord<NextVisionState> s;
    RecentCaptures ring = {};
    MavlinkFrame f = frameOf(c.sender, c.id, PayloadBytes(c.length).bytes);
    EXPECT_EQ(handleNextVisionMessage(&f, s.get(), &ring, 5), c.taken) << c.sender << " " << c.id;
  }
}

TEST(NextVisionTelemetryTest, TypesFillTheirFieldsAndARecordingNibbleIsStampedOnce) {
  HeapRecord<NextVisionState> s;
  RecentCaptures ring = {};
  // Both indicators are 0 in this message, so no indicator time is set. Byte 43 is 2, which
  // selects the other angle convention.
  MavlinkFrame f = telemetry(12.5f, 80, 40, 0x00, 1, 2);
  handleNextVisionMessage(&f, s.get(), &ring, 10);
  EXPECT_EQ(s->azimuth, 12.5f);
  EXPECT_EQ(s->elevation, 80);
  EXPECT_EQ(s->horizontalFov, 40);
  EXPECT_EQ(s->holding, 1);
  EXPECT_EQ(s->irActive, 1);
  EXPECT_EQ(s->altConvention, 1u);
  EXPECT_EQ(s->byte44, 9);
  EXPECT_EQ(s->statusValue, 41.5f);
  EXPECT_EQ(s->type0Time, 10);
  EXPECT_EQ(s->indicatorATime, 0);
  f = telemetry(0, 0, 0, 0x21);
  handleNextVisionMessage(&f, s.get(), &ring, 20);
  EXPECT_EQ(s->indicatorA, 1);
  EXPECT_EQ(s->indicatorB, 2);
  EXPECT_EQ(s->indicatorATime, 20);
  handleNextVisionMessage(&f, s.get(), &ring, 30);  // still 1: no new stamp
  EXPECT_EQ(s->indicatorATime, 20);
  // Indicator B went to 2, not 1, and that sets no time.
  EXPECT_EQ(s->indicatorBTime, 0);

  f = extension(6, {{2, {1}}, {3, f32Bytes(100)}, {7, f32Bytes(2048.5f)}});
  handleNextVisionMessage(&f, s.get(), &ring, 40);
  EXPECT_EQ(s->storagePresent, 1);
  EXPECT_EQ(s->storageValue2, 2048.5f);
  EXPECT_EQ(s->type6Time, 40);
  // The receive time is 50 plus the type, so each time field can be traced to its own message.
  // Type 9 has no field checked here, but the message still counts as taken.
  for (u16 type : {1, 2, 9}) {
    f = extension(type, {});
    EXPECT_EQ(handleNextVisionMessage(&f, s.get(), &ring, 50 + type), 1u);
  }
  EXPECT_EQ(s->type1Time, 51);
  EXPECT_EQ(s->type2Time, 52);
}

TEST(NextVisionTelemetryTest, ATextKeepsAtMostFortyEightBytesAndPicksItsChannel) {
  HeapRecord<NextVisionState> s;
  RecentCaptures ring = {};
  // The text runs from byte 2 to byte 49, which makes 48 bytes, and byte 50 picks the channel. The
  // pair for byte 50 is written last, so it holds 1 and the time goes to text B.
  MavlinkFrame f = extension(5, {{2, std::vector<u8>(60, 'x')}, {50, {1}}});  // byte 50 overwritten by 'x' too
  handleNextVisionMessage(&f, s.get(), &ring, 7);
  EXPECT_EQ(std::string((const char*)ring.texts[0]), std::string(48, 'x'));
  EXPECT_EQ(s->textBTime, 7);
  // The text ends at the zero, so the z after it is dropped. Byte 50 is 0 this time, which selects
  // text A.
  f = extension(5, {{2, {'I', 'M', 'G', 0, 'z'}}});
  handleNextVisionMessage(&f, s.get(), &ring, 8);
  EXPECT_EQ(std::string((const char*)ring.texts[1]), "IMG");
  EXPECT_EQ(s->textATime, 8);
  EXPECT_EQ(ring.count, 2u);
}

TEST(NextVisionDriverTest, CameraAttitudeFollowsElevationInBothConventions) {
  struct Case {
    f32 elevation, azimuth;
    u8 byte43;
    f64 pitch;
  } cases[] = {{90, 0, 0, 0}, {45, 0, 0, -45}, {0, 30, 0, -60}, {30, 0, 2, -30}, {10, 40, 2, -10}};
  for (const Case& c : cases) {
    NextVisionRig rig;
    MavlinkFrame f = telemetry(c.azimuth, c.elevation, 60, 0, 0, c.byte43);
    handleNextVisionMessage(&f, rig.s(), &rig.drone->sharedCamera.captures, 1);
    rig.frame(Second);
    YawPitchRoll a = quaternionToYawPitchRoll(rig.drone->gimbal.attitude);
    // In the first convention elevation counts from straight down and the
    // azimuth turns about the forward axis; in the second elevation counts
    // downwards from level.
    EXPECT_NEAR(a.pitchDegrees, c.pitch, 1e-3) << c.elevation << " " << c.azimuth << " " << (int)c.byte43;
    // The telemetry gives the whole horizontal field, 60 degrees, so half of it is used: tan 30 is
    // 0.577, and 9/16 of that, 0.325, is the vertical tangent.
    EXPECT_NEAR(rig.drone->cameraStatus[0].horizontalTangent, tan(30 * Pi / 180), 1e-9);
    EXPECT_NEAR(rig.drone->cameraStatus[0].verticalTangent, tan(30 * Pi / 180) * 9 / 16, 1e-9);
    EXPECT_STREQ(cString(rig.drone->recordableCameras[0].name), "NextVision Channel 0");
  }
}

// Each case raises one request after a quiet first frame and lists the leading parameters of the
// commands it should send, in the order they leave. Photo and video requests send one command for
// 0 and one for 1.
TEST(NextVisionDriverTest, OneShotRequestsSendTheirCommands) {
  struct Case {
    const char* name;
    std::function<void(Drone*, Preferences*)> raise;
    std::vector<std::vector<f32>> sent;
  } cases[] = {
      {"NUC", [](Drone* d, Preferences*) { d->nextVision.nucRequest = 1; }, {{11}}},
      {"IR", [](Drone* d, Preferences*) { d->nextVision.irRequest = 1; }, {{3, 1}}},
      {"Vis", [](Drone* d, Preferences*) { d->nextVision.visibleRequest = 1; }, {{3, 0}}},
      {"single photo",
       [](Drone* d, Preferences* p) {
         p->photoIntervalS0ForSingle = 0;
         d->cameraSummary.photoRequest = 1;
       },
       {{1, 0}, {1, 1}}},
      {"interval photo",
       [](Drone* d, Preferences* p) {
         // The interval is set in seconds and sent in milliseconds, so 2.5 becomes 2500. The 0 in
         // the case before asks for a single photo and leads to a different command.
         p->photoIntervalS0ForSingle = 2.5;
         d->cameraSummary.photoRequest = 1;
       },
       {{28, 2500, -1, 0}, {28, 2500, -1, 1}}},
      {"stop interval", [](Drone* d, Preferences*) { d->cameraSummary.stopIntervalRequest = 1; },
       {{28, 0, 0, 0}, {28, 0, 0, 1}}},
      {"start video", [](Drone* d, Preferences*) { d->cameraSummary.startRecordingRequest = 1; },
       {{2, 1, 1}, {2, 1, 0}}},
      {"stop video", [](Drone* d, Preferences*) { d->cameraSummary.stopRecordingRequest = 1; },
       {{2, 0, 0}, {2, 0, 1}}},
      {"tap",
       [](Drone* d, Preferences*) {
         d->nextVision.pointRequest = 1;
         d->nextVision.pointX = 640;
         d->nextVision.pointY = 100;
       },
       {{0, 7, 640, 100, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    NextVisionRig rig;
    rig.frame(Second);
    // Throws away what the first frame sent, so that only the request's own commands are compared.
    rig.commands();
    c.raise(rig.drone.get(), &rig.preferences);
    rig.frame(Second + 10000);
    std::vector<SentCommand> sent = rig.oneShots();
    ASSERT_EQ(sent.size(), c.sent.size()) << c.name;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].command, 203) << c.name;
      // System 1 with component 0, which addresses all components of that system.
      EXPECT_EQ(sent[i].target, 1 << 8) << c.name;
      EXPECT_EQ(sent[i].senderIds, 183 << 8) << c.name;
      EXPECT_TRUE(sameParams(sent[i], c.sent[i])) << c.name << " " << describe(sent[i]);
    }
    // Consumed: nothing again on the next frame.
    rig.frame(Second + 20000);
    EXPECT_TRUE(rig.oneShots().empty()) << c.name;
  }
}

TEST(NextVisionDriverTest, ARequestMeetingAFullRingIsDroppedNotRetried) {
  NextVisionRig rig;
  rig.frame(Second);
  rig.commands();
  rig.s()->nucRequest = 1;
  // The ring is filled after the request is raised and emptied after the frame, so the one frame
  // that handles the request is the one that cannot send it.
  rig.device.fillRing();
  rig.frame(Second + 10000);
  EXPECT_EQ(rig.s()->nucRequest, 0u);
  rig.device.socket->readIndex = rig.device.socket->writeIndex;  // the ring drained
  rig.frame(Second + 20000);
  EXPECT_TRUE(rig.oneShots().empty());
}

TEST(NextVisionDriverTest, ConsecutivePointingCommandsDifferByOneHundredth) {
  NextVisionRig rig;
  rig.drone->vehicle.pitchDegrees = 0;
  std::vector<f32> third;
  for (int i = 0; i < 4; ++i) {
    // Nothing about the target changes between the frames, and 150 ms is long enough for each to
    // send one pointing command. The difference found below is therefore added by the driver
    // itself.
    rig.frame(Second + i * 150000);
    for (const SentCommand& c : rig.commands()) {
      if (c.params[0] == 0 && (c.params[1] == 4 || c.params[1] == 5)) third.push_back(c.params[2]);
    }
  }
  ASSERT_EQ(third.size(), 4u);
  // The absolute value is compared because the hundredth may be added or taken off.
  for (size_t i = 1; i < third.size(); ++i) EXPECT_NEAR(std::fabs(third[i] - third[i - 1]), 0.01f, 1e-5) << i;
}

TEST(NextVisionDriverTest, TargetsAreClampedAndAReleasedStickCoastsByTheMeasuredRate) {
  NextVisionRig rig;
  GimbalRequests* g = &rig.drone->gimbal;
  g->requestFlag = 1;
  g->requestYaw = 200;
  g->requestPitch = -120;
  // A yaw of 200 is held to 175 and a pitch of -120 to -90.
  rig.frame(Second);
  EXPECT_EQ(rig.s()->yawTarget, 175);
  EXPECT_EQ(rig.s()->pitchTarget, -90);
  g->requestFlag = 0;

  // The camera tilts up while the stick asks for 10 degrees per second.
  i64 t = 2 * Second;
  for (int i = 0; i < 12; ++i, t += 60000) {
    // 0.6 degrees in 60 ms is 10 degrees per second, so the measured rate agrees with the stick.
    MavlinkFrame f = telemetry(0, 40 + i * 0.6f, 60);
    handleNextVisionMessage(&f, rig.s(), &rig.drone->sharedCamera.captures, t);
    g->pitchTarget = 10;
    rig.frame(t);
  }
  g->pitchTarget = 0;
  MavlinkFrame f = telemetry(0, 40 + 12 * 0.6f, 60);
  handleNextVisionMessage(&f, rig.s(), &rig.drone->sharedCamera.captures, t);
  rig.frame(t);
  f32 cameraPitch = rig.s()->pitchHistory[0].value;
  EXPECT_NEAR(rig.s()->pitchRate, 10, 0.1);
  // The target is set a quarter of a second ahead of the camera, by the last stick input plus the
  // measured rate: (10 + 10) * 0.25 puts it about 5 degrees above the camera's present pitch.
  EXPECT_NEAR(rig.s()->pitchTarget, (10 + rig.s()->pitchRate) * 0.25f + cameraPitch, 1e-3);
}

TEST(NextVisionDriverTest, ATapHoldsTheGimbalForASecondAndWhileTheCameraHolds) {
  for (u8 holding : {0, 1}) {
    NextVisionRig rig;
    MavlinkFrame f = telemetry(0, 60, 60, 0, holding);
    handleNextVisionMessage(&f, rig.s(), &rig.drone->sharedCamera.captures, 1);
    rig.frame(Second);
    rig.commands();
    rig.s()->pointRequest = 1;
    rig.frame(Second + 10000);
    int pointing = 0;
    // Frames at 1.15 to 1.90 s all fall within a second of the tap at 1.01 s. The one at 2.2 s
    // comes after it, so there the camera's holding flag alone decides.
    for (i64 t = Second + 150000; t <= 2 * Second; t += 150000) {
      rig.frame(t);
      for (const SentCommand& c : rig.commands()) pointing += c.params[0] == 0 && c.params[1] != 7;
    }
    EXPECT_EQ(pointing, 0) << (int)holding;
    rig.frame(2 * Second + 200000);
    pointing = 0;
    for (const SentCommand& c : rig.commands()) pointing += c.params[0] == 0 && c.params[1] != 7;
    EXPECT_EQ(pointing, holding ? 0 : 1);
  }
}

TEST(NextVisionDriverTest, ZoomStepsTowardsTheWantedFieldOfView) {
  struct Case {
    f64 wanted;
    f32 z;
  } cases[] = {{0.05, 1}, {2.0, 2}};  // narrower: in; wider: out
  for (const Case& c : cases) {
    NextVisionRig rig;
    MavlinkFrame f = telemetry(0, 60, 60);
    handleNextVisionMessage(&f, rig.s(), &rig.drone->sharedCamera.captures, 1);
    rig.frame(Second);  // no zoom asked: the wanted field is the camera's
    // Asking for the field the camera already has settles the zoom before the real request, so the
    // command seen later answers the new wanted tangent.
    rig.drone->gimbal.wantedTangent = rig.drone->cameraStatus[0].verticalTangent;
    rig.frame(Second + 50000);
    rig.commands();
    rig.drone->gimbal.zoomRequest = 1;
    // The camera's own vertical tangent is about 0.325. 0.05 is narrower and sends 1; 2.0 is wider
    // and sends 2.
    rig.drone->gimbal.wantedTangent = c.wanted;
    rig.frame(Second + 150000);
    std::vector<f32> zooms;
    for (const SentCommand& c2 : rig.commands()) {
      if (c2.params[0] == 23) zooms.push_back(c2.params[1]);
    }
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0], c.z) << c.wanted;
  }
}

TEST(NextVisionDriverTest, RecordingIndicatorShowsTheTimeSinceItBegan) {
  NextVisionRig rig;
  MavlinkFrame f = telemetry(0, 60, 60, 0x01);
  handleNextVisionMessage(&f, rig.s(), &rig.drone->sharedCamera.captures, Second);
  // Indicator A turned to 1 in the message of 1 s, so at 3 s the recording has run for 2000 ms.
  // Indicator B stayed 0, which leaves the second camera idle.
  rig.frame(3 * Second);
  EXPECT_EQ(rig.drone->recordableCameras[0].recording, 1u);
  EXPECT_EQ(rig.drone->recordableCameras[0].recordingTimeMs, 2000);
  EXPECT_EQ(rig.drone->recordableCameras[1].recording, 0u);
}

}  // namespace
