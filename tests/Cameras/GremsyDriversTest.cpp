// The Gremsy drivers frame by frame on a test socket: the Lynx's and the
// Vio's captures, fields of view, zoom levels, definition files and gimbal
// commands; the T3V3's mount commands, yaw unwrapping and posted camera word.
#include <cmath>
#include <cstdio>

#include "Cameras/CameraParameters.h"
#include "Cameras/GremsyDrivers.h"
#include "DroneLink/ParameterTestSupport.h"
#include "Foundation/DateTime.h"
#include "TestSupport.h"

namespace {

// Sender ids pack the system in the high byte and the component in the low one, so this is system
// 1, component 191.
const u16 GremsyIds = 1 << 8 | 191;

// Builds CAMERA_CAPTURE_STATUS by byte offset: image status at 16, video status at 17 and the
// image count at 18. Bytes not put here are left to PayloadBytes.
MavlinkFrame captureStatus(u16 sender, u32 imageCount, u8 imageStatus = 0, u8 videoStatus = 0) {
  PayloadBytes p(22);
  p.put<u32>(8, 1234).put<u8>(16, imageStatus).put<u8>(17, videoStatus).put<i32>(18, (i32)imageCount);
  return frameOf(sender, 262, p.bytes);
}
// MOUNT_ORIENTATION carries the yaw twice: relative to the vehicle at 12 and absolute at 16.
MavlinkFrame mountOrientation(u16 sender, f32 roll, f32 pitch, f32 yaw, f32 yawAbsolute = 0) {
  PayloadBytes p(20);
  p.put(4, roll).put(8, pitch).put(12, yaw).put(16, yawAbsolute);
  return frameOf(sender, 265, p.bytes);
}
// The type byte at offset 4 is 26, MAVLink's gimbal type.
MavlinkFrame gimbalHeartbeat(u16 sender) { return frameOf(sender, 0, PayloadBytes(9).put<u8>(4, 26).bytes); }
MavlinkFrame debugFrame(u16 sender, u8 index, f32 value) {
  return frameOf(sender, 254, PayloadBytes(9).put(4, value).put<u8>(8, index).bytes);
}
// PARAM_EXT_VALUE of a uint8 parameter.
MavlinkFrame paramExtValue(u16 sender, const std::string& name, u8 value) {
  // Count 20 and index 0 are the same for each parameter built here, so the name is what tells
  // them apart.
  PayloadBytes p(149);
  p.put<u16>(0, 20).put<u16>(2, 0).text(4, name).put<u8>(20, value).put<u8>(148, ParameterTypeUint8);
  return frameOf(sender, 322, p.bytes);
}
// Target system and component at this payload offset.
int target(const SentFrame& f, size_t at) { return f.payload[at] << 8 | f.payload[at + 1]; }
// A 16-byte MAVLink name has no terminator when it fills the field, so the length is capped
// instead of relying on a zero.
std::string nameText(const u8* name) { return std::string((const char*)name, strnlen((const char*)name, 16)); }

// Plays both ends of a driver: the Takes helpers hand it a received message, the Frame helpers run
// one control step, and wire holds what that step queued. The handlers and the control functions
// share state through drone, so the order of these calls is part of what a test checks.
struct GremsyFixture : ::testing::Test {
  HeapRecord<Drone> drone;
  TestDevice wire{0};
  Preferences preferences = defaultPreferences();
  CameraDriverLink link() {
    return CameraDriverLink{wire.socket.get(), {}, &wire.sequence, AppIds, wire.statistics.get(), nullptr};
  }
  // Announces a camera in slot 2, as if its information had already arrived. The names are copied
  // without a terminator, so the bytes after them must already be zero, and a second call should
  // not use a shorter model.
  void addCamera(const char* model, u16 version) {
    CameraSlot* slot = &drone->cameraSlots.slots[2];
    slot->senderIds = CameraIds;
    slot->informationReceived = 1;
    slot->definitionVersion = version;
    memcpy(slot->vendor, "Gremsy", 6);
    memcpy(slot->model, model, strlen(model));
  }
  // A frame's drone-link preparation, then the driver.
  void lynxFrame(i64 now) {
    // Both lists are emptied before the driver runs, so that an entry read by a test comes from
    // this frame and not from an earlier one.
    memset(drone->recordableCameras, 0, sizeof drone->recordableCameras);
    memset(drone->cameraStatus, 0, sizeof drone->cameraStatus);
    CameraDriverLink l = link();
    controlGremsyLynx(drone.get(), &l, &preferences, now);
  }
  void vioFrame(i64 now) {
    memset(drone->recordableCameras, 0, sizeof drone->recordableCameras);
    memset(drone->cameraStatus, 0, sizeof drone->cameraStatus);
    CameraDriverLink l = link();
    // The wall clock stays at Unix time 1700000000000 ms whatever now is, which gives the
    // SYSTEM_TIME check a fixed value to expect.
    controlGremsyVio(drone.get(), &l, &preferences, nullptr, now, UnixEpochMsSince1601 + 1700000000000ll);
  }
  // Returns the handler's verdict: 1 when the message was taken, 0 when it is left for others.
  u32 lynxTakes(const MavlinkFrame& f, i64 now) {
    return handleGremsyLynxMessage(&f, &drone->gremsyLynx, &drone->sharedCamera.captures, &drone->vehicle,
                                   &drone->cameraDefinitions[0], &drone->parameters, now);
  }
  u32 vioTakes(const MavlinkFrame& f, i64 now) {
    return handleGremsyVioMessage(&f, &drone->gremsyVio, &drone->sharedCamera.captures, &drone->cameraDefinitions[0],
                                  &drone->parameters, now);
  }
  // A missing name records a failure and returns null, because gtest's ASSERT macros cannot be
  // used in a function that returns a value. The definition file must be loaded first, which takes
  // a driver frame.
  ParameterRecord* definitionParameter(const char* name) {
    i32 at = findCameraDefinitionParameter(&drone->cameraDefinitions[0], name);
    EXPECT_GE(at, 0) << name;
    return at >= 0 ? &drone->cameraDefinitions[0].parameters[at].value : nullptr;
  }
  // Picks COMMAND_LONGs by the command number at offset 28. It filters a list already taken from
  // the wire, so several commands can be looked up in the same frame's output.
  std::vector<SentFrame> commands(const std::vector<SentFrame>& sent, int command) {
    std::vector<SentFrame> out;
    for (const SentFrame& f : sent) {
      if (f.messageId == 76 && f.get<u16>(28) == command) out.push_back(f);
    }
    return out;
  }
  std::vector<SentFrame> ofId(const std::vector<SentFrame>& sent, u32 id) {
    std::vector<SentFrame> out;
    for (const SentFrame& f : sent) {
      if (f.messageId == id) out.push_back(f);
    }
    return out;
  }
};

// ---------------------------------------------------------------- Lynx

TEST_F(GremsyFixture, LynxPhotoCountsBecomeCaptureTextsAfterTheFirstStatus) {
  drone->gremsyLynx.cameraIds = CameraIds;
  RecentCaptures* ring = &drone->sharedCamera.captures;
  EXPECT_EQ(lynxTakes(captureStatus(CameraIds, 5), Second), 1u);
  EXPECT_EQ(ring->count, 0u);  // the very first status sets the baseline
  // The count is still 5, so no text is added. Image status 2 is MAVLink's idle state with an
  // interval set, and it counts as an active interval capture although no picture is being taken
  // at that moment.
  lynxTakes(captureStatus(CameraIds, 5, 2, 1), 2 * Second);
  EXPECT_EQ(ring->count, 0u);
  EXPECT_EQ(drone->gremsyLynx.intervalCaptureActive, 1u);
  EXPECT_EQ(drone->gremsyLynx.recording, 1u);
  // Going from 5 to 6 adds one text, numbered with the new count and stamped with the arrival time
  // of the status.
  lynxTakes(captureStatus(CameraIds, 6), 3 * Second);
  ASSERT_EQ(ring->count, 1u);
  EXPECT_STREQ((const char*)ring->texts[0], "Lynx Photo 6");
  EXPECT_EQ(ring->times[0], 3 * Second);
}

TEST_F(GremsyFixture, LynxHandlerTakesItsThreeComponentsAndLeavesOthers) {
  drone->gremsyLynx.cameraIds = CameraIds;
  // The verdict depends on sender and message together: ATTITUDE is taken from component 26 but
  // left when it comes from the gimbal or from 1/1.
  struct Case {
    MavlinkFrame frame;
    u32 taken;
  } cases[] = {
      {paramValueFrame(GimbalIds, "VERSION_X", 7, 0, 60), 1},
      {paramValueFrame(2 << 8 | 154, "STIFF_TILT", 40, 3, 60), 1},  // any system's component 154
      {mountOrientation(GimbalIds, 0, -10, 20, 50), 1},
      {frameOf(GimbalIds, 27, PayloadBytes(26).bytes), 1},  // a stream of the rate table
      {frameOf(GimbalIds, 30, PayloadBytes(28).bytes), 0},  // ATTITUDE is not the gimbal's
      {paramValueFrame(1 << 8 | 26, "IR_TEMP_MAX", 61.5f, 2, 3), 1},
      {frameOf(1 << 8 | 26, 30, PayloadBytes(28).bytes), 1},
      {frameOf(CameraIds, 260, PayloadBytes(13).bytes), 1},
      {frameOf(1 << 8 | 1, 30, PayloadBytes(28).bytes), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lynxTakes(c.frame, Second), c.taken) << c.frame.messageId;
  // These values were stored by the loop above, so the checks depend on the cases having run in
  // this drone.
  EXPECT_EQ(drone->gremsyLynx.versionX.currentValue, 7);
  EXPECT_EQ(drone->gremsyLynx.irTempMax.currentValue, 61.5);
  EXPECT_EQ(drone->gremsyLynx.pitch, -10);
  EXPECT_EQ(drone->gremsyLynx.yawAbsolute, 50);
  EXPECT_EQ(drone->gremsyLynx.rates[0].arrivalTimes[0], Second);
  EXPECT_NE(findParameter(&drone->parameters, &drone->gremsyLynx.gimbal, "STIFF_TILT"), nullptr);
}

TEST_F(GremsyFixture, LynxFieldOfViewFollowsTheSourceAndZoom) {
  addCamera("Lynx Payload", 4);
  drone->gremsyLynx.cameraIds = CameraIds;
  // The first frame picks and loads the definition file. The reports below need it, since they
  // fill the parameters that the file defines.
  lynxFrame(Second);
  ASSERT_EQ(drone->cameraDefinitions[0].loadedFile, (u64)DefinitionGremsyLynx);
  // Tangents of the half angles at zoom 1: about 0.582 for the visible camera (30.2 degrees) and
  // 0.287 for the infrared one (16 degrees).
  const f64 visibleH = tan(0.5270894341022875), infraredH = tan(16 * 0.017453292519943295);
  struct Case {
    // A zoom level is one less than its factor: visible level 1 halves the tangent and thermal
    // level 3 divides it by 4.
    u8 source, thermalZoom, visibleZoom;
    f64 h, v;
    // Left and right edges of the picture as fractions of the frame. A 640 by 512 picture in a
    // 16:9 frame fills 1.25 / 1.7778 = 0.703125 of the width, which leaves 0.1484375 on either
    // side.
    f32 left, right;
  } cases[] = {
      {0, 0, 1, visibleH / 2, visibleH * 720 / 1280 / 2, 0, 1},
      {2, 3, 0, infraredH / 4, infraredH * 512 / 640 / 4, 0.1484375f, 0.8515625f},  // the infrared crop
      {3, 1, 0, infraredH / 2, infraredH * 512 / 640 / 2, 0, 1},  // picture in picture: the full frame
  };
  i64 now = 2 * Second;
  for (const Case& c : cases) {
    lynxTakes(paramExtValue(CameraIds, "C_SOURCE", c.source), now);
    lynxTakes(paramExtValue(CameraIds, "C_T_ZOOM", c.thermalZoom), now);
    lynxTakes(paramExtValue(CameraIds, "C_V_ZOOM", c.visibleZoom), now);
    lynxFrame(now += 10000);
    const CameraStatusEntry& view = drone->cameraStatus[0];
    EXPECT_NEAR(view.horizontalTangent, c.h, 1e-9) << (int)c.source;
    EXPECT_NEAR(view.verticalTangent, c.v, 1e-9) << (int)c.source;
    EXPECT_FLOAT_EQ(view.crop[0], c.left);
    EXPECT_FLOAT_EQ(view.crop[1], c.right);
    // Picture in picture, source 3, counts as infrared too, although its crop is the full frame.
    EXPECT_EQ(drone->gremsyLynx.infraredActive, c.source >= 2 ? 1u : 0u);
  }
  EXPECT_EQ(nameText((const u8*)drone->recordableCameras[0].name.text).substr(0, 12), "Lynx Visible");
  // The last case left thermal level 1, hence half of the infrared tangent.
  EXPECT_NEAR(drone->recordableCameras[1].horizontalHalfAngleTangent, infraredH / 2, 1e-9);
  EXPECT_EQ(drone->recordableCameras[1].displayScale, 1.0);

  // A wanted tangent far below the infrared one asks for the largest zoom levels.
  drone->gimbal.zoomRequest = 1;
  // 0.287 / 0.001 asks for a factor of about 287, far past the range, so the levels stop at 7 and
  // 9. Both cameras are zoomed, not just the one being shown.
  drone->gimbal.wantedTangent = 0.001;
  lynxFrame(now += Second);
  EXPECT_EQ(definitionParameter("C_T_ZOOM")->wantedValue, 7);
  EXPECT_EQ(definitionParameter("C_V_ZOOM")->wantedValue, 9);
  // The pilot's switch to infrared wants source 2.
  drone->gremsyLynx.infraredRequest = 1;
  lynxFrame(now += Second);
  EXPECT_EQ(definitionParameter("C_SOURCE")->wantedValue, 2);
  // The request is used up by the frame that acts on it; left standing, it would be applied again
  // in the next one.
  EXPECT_EQ(drone->gremsyLynx.infraredRequest, 0u);
}

TEST_F(GremsyFixture, LynxSendsAsTheOnboardComputerWithItsOwnCounter) {
  addCamera("Lynx Payload", 4);
  drone->gremsyLynx.cameraIds = CameraIds;
  drone->cameraSummary.photoRequest = 1;
  // This preference has to come back as parameter 2 of the capture command below.
  preferences.photoIntervalS0ForSingle = 2;
  lynxFrame(10 * Second);
  std::vector<SentFrame> sent = wire.take();
  ASSERT_FALSE(sent.empty());
  for (const SentFrame& f : sent) EXPECT_EQ(f.senderIds, GremsyIds) << f.messageId;
  EXPECT_EQ(wire.sequence, 0);  // the app's own counter is untouched
  // The alternate counter advances by one for each frame sent. The cast matches its 8 bits, which
  // wrap after 255.
  EXPECT_EQ(drone->cameraSlots.alternateSequence, (u8)sent.size());
  // Status polls and the stream-information request while the slot has none.
  for (int command : {522, 527, 525, 2504}) EXPECT_EQ(commands(sent, command).size(), 1u) << command;
  std::vector<SentFrame> start = commands(sent, 2000);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].get<f32>(4), 2.0f);  // param2: the photo interval
  // The same photo request also sends one camera mode command, MAV_CMD_SET_CAMERA_MODE.
  EXPECT_EQ(commands(sent, 530).size(), 1u);
  // The gimbal, without input: rates, flags 32, to 1/154.
  std::vector<SentFrame> attitude = ofId(sent, 284);
  ASSERT_EQ(attitude.size(), 1u);
  // Flag 32 is MAVLink's yaw in the vehicle frame. The flags follow the quaternion and the three
  // rates, 28 bytes in all.
  EXPECT_EQ(attitude[0].get<u16>(28), 32);
  EXPECT_EQ(target(attitude[0], 30), GimbalIds);
  // The temperatures of the onboard computer are read whatever they hold.
  std::vector<SentFrame> reads = ofId(sent, 20);
  ASSERT_GE(reads.size(), 3u);
  // Byte 3 of PARAM_REQUEST_READ is the target component, after the 16-bit index and the target
  // system.
  EXPECT_EQ(reads[0].payload[3], 26);
}

TEST_F(GremsyFixture, LynxPitchInputEndsAtItsLimit) {
  addCamera("Lynx Payload", 4);
  drone->gremsyLynx.cameraIds = CameraIds;
  drone->gimbal.pitchTarget = 10;  // degrees per second
  i64 now = Second;
  // 201 steps of 50000 microseconds make about ten seconds. At 10 degrees per second that would be
  // some 100 degrees, so the target must have been stopped at 35.
  for (int i = 0; i <= 200; ++i) lynxFrame(now += 50000);
  EXPECT_FLOAT_EQ(drone->gremsyLynx.pitchTarget, 35);
  // A target carries the pitch in a quaternion sent as (w, -y, x, z), flags 12.
  drone->gimbal.pitchTarget = 0;
  drone->gimbal.requestFlag = 1;
  drone->gimbal.requestPitch = -90;
  drone->gimbal.requestYaw = 0;
  // Drops what the 201 frames queued, so that the single attitude message found below belongs to
  // the new target.
  wire.take();
  lynxFrame(now += Second);
  std::vector<SentFrame> attitude = ofId(wire.take(), 284);
  ASSERT_EQ(attitude.size(), 1u);
  // 12 is roll lock (4) plus pitch lock (8); the vehicle-frame yaw flag of the rate command is
  // absent.
  EXPECT_EQ(attitude[0].get<u16>(28), 12);
  // Yaw nudged to +1 degree for the new target, pitch -90.
  Quaternion q = quaternionFromYawPitchRoll(-1 * 0.017453292519943295, -90 * 0.017453292519943295, 0);
  EXPECT_NEAR(attitude[0].get<f32>(0), q.w, 1e-6);
  EXPECT_NEAR(attitude[0].get<f32>(4), -q.y, 1e-6);
  EXPECT_NEAR(attitude[0].get<f32>(8), q.x, 1e-6);
  EXPECT_NEAR(attitude[0].get<f32>(12), q.z, 1e-6);
  // Offset 16 is the first angular rate. NaN marks it as not given, so the quaternion alone sets
  // the attitude.
  EXPECT_TRUE(std::isnan(attitude[0].get<f32>(16)));
}

// ---------------------------------------------------------------- T3V3

TEST_F(GremsyFixture, T3v3CommandsOnlyWithInputAndLimitsTheYaw) {
  GremsyT3v3State* s = &drone->gremsyT3v3;
  ParameterStore* store = &drone->parameters;
  MavlinkFrame heartbeat = gimbalHeartbeat(GimbalIds);
  // The heartbeat is returned as not taken, yet the driver learns the gimbal's address from it;
  // the mount commands further down are sent to that address.
  EXPECT_EQ(handleGimbalComponentMessage(&heartbeat, s, store, Second), 0u);
  EXPECT_EQ(s->gimbalIds, GimbalIds);
  EXPECT_GT(s->heartbeat.copy.writer.position, 0);
  MavlinkFrame orientation = mountOrientation(GimbalIds, 0, 0, 0);
  EXPECT_EQ(handleGimbalComponentMessage(&orientation, s, store, Second), 1u);
  CameraDriverLink l = link();
  i64 now = Second;
  // Five frames, 0.2 seconds apart, with no input: an idle driver must not send mount commands
  // that would hold the gimbal.
  for (int i = 0; i < 5; ++i) controlGremsyT3v3(drone.get(), &l, nullptr, now += 200000);
  EXPECT_TRUE(commands(wire.take(), 205).empty());

  drone->gimbal.requestFlag = 1;
  drone->gimbal.requestYaw = 200;
  drone->gimbal.requestPitch = -20;
  controlGremsyT3v3(drone.get(), &l, nullptr, now += 200000);
  std::vector<SentFrame> mount = commands(wire.take(), 205);
  ASSERT_EQ(mount.size(), 1u);
  EXPECT_EQ(mount[0].get<f32>(0), -20);
  // The requested yaw of 200 is cut to 170. Pitch is parameter 1, at offset 0, and yaw is
  // parameter 3, at offset 8.
  EXPECT_EQ(mount[0].get<f32>(8), 170);
  EXPECT_EQ(mount[0].get<f32>(20), 1);
  // Parameter 7 is the mount mode, and 2 is MAVLink targeting.
  EXPECT_EQ(mount[0].get<f32>(24), 2);
  EXPECT_EQ(target(mount[0], 30), GimbalIds);
}

TEST_F(GremsyFixture, T3v3YawUnwrapsAcrossTheBackAndOthersAreLeft) {
  GremsyT3v3State* s = &drone->gremsyT3v3;
  // 170 to -175 is a jump of -345 degrees, so the offset becomes 360 and the yaw reads on as 185.
  // It stays for -170, which gives 190. From there to 175 the jump is +345, which takes the offset
  // back to 0.
  const f32 yaws[] = {170, -175, -170, 175};
  const f32 offsets[] = {0, 360, 360, 0};
  for (int i = 0; i < 4; ++i) {
    MavlinkFrame f = mountOrientation(GimbalIds, 0, 0, yaws[i]);
    handleGimbalComponentMessage(&f, s, &drone->parameters, Second);
    EXPECT_EQ(s->yawOffset, offsets[i]) << i;
  }
  // Component 155 is not the gimbal at 154, so its orientation must not be taken.
  MavlinkFrame other = mountOrientation(1 << 8 | 155, 0, 0, 10);
  EXPECT_EQ(handleGimbalComponentMessage(&other, s, &drone->parameters, Second), 0u);
  MavlinkFrame status = frameOf(GimbalIds, 1, PayloadBytes(31).bytes);
  EXPECT_EQ(handleGimbalComponentMessage(&status, s, &drone->parameters, Second), 1u);
  MavlinkFrame parameter = paramValueFrame(GimbalIds, "PITCH_P", 3, 1, 20);
  EXPECT_EQ(handleGimbalComponentMessage(&parameter, s, &drone->parameters, Second), 1u);
  EXPECT_NE(findParameter(&drone->parameters, &s->gimbal, "PITCH_P"), nullptr);
}

TEST_F(GremsyFixture, CameraKeyCodeGoesToTheCameraOnceWithTheFieldOfView) {
  // The word packs the command from bit 20, the parameter number from bit 16 and the value in the
  // low 16 bits: here command 203 with parameter 5 set to 1.
  drone->cameraKeyCode = 203u << 20 | 5u << 16 | 1u;
  CameraDriverLink l = link();
  updateCameraFieldOfView(drone.get(), &l, Second);
  EXPECT_EQ(drone->cameraKeyCode, 0u);
  std::vector<SentFrame> sent = commands(wire.take(), 203);
  ASSERT_EQ(sent.size(), 1u);
  // Parameter 5 sits at index 4; the others go out as zero, not NaN.
  for (int p = 0; p < 7; ++p) EXPECT_EQ(sent[0].get<f32>(p * 4), p == 4 ? 1.0f : 0.0f) << p;
  EXPECT_EQ(target(sent[0], 30), 1 << 8 | 105);
  EXPECT_EQ(sent[0].senderIds, AppIds);
  const CameraStatusEntry& view = drone->cameraStatus[0];
  // The horizontal half angle is 25.5 degrees, and 960 / 1440 scales its tangent of about 0.477 to
  // 0.318.
  EXPECT_NEAR(view.verticalTangent, tan(0.44505895925855404) * 960 / 1440, 1e-12);
  EXPECT_FLOAT_EQ(view.crop[2], 0.1111111f);
  EXPECT_EQ(view.streamIndex, 0);
  // A full ring loses the word rather than repeating it.
  drone->cameraKeyCode = 202u << 20 | 1u << 16 | 106u;
  wire.fillRing();
  updateCameraFieldOfView(drone.get(), &l, 2 * Second);
  EXPECT_EQ(drone->cameraKeyCode, 0u);
}

TEST_F(GremsyFixture, MenuKeysWaitForTheKeyCodeAndGoOneAFrame) {
  CameraDriverLink l = link();
  // Each key alone: up, down, cancel, enter.
  struct Case {
    // A pointer to member lets one loop raise and check a different flag in each case.
    u32 Drone::*flag;
    u32 param1;
  } const cases[] = {{&Drone::menuKeyUp, 0x66}, {&Drone::menuKeyDown, 0x67}, {&Drone::menuKeyCancel, 0x69},
                     {&Drone::menuKeyEnter, 0x68}};
  for (const Case& c : cases) {
    drone.get()->*c.flag = 1;
    updateCameraFieldOfView(drone.get(), &l, Second);
    // Clearing the flag makes one press send one command.
    EXPECT_EQ(drone.get()->*c.flag, 0u) << c.param1;
    std::vector<SentFrame> sent = commands(wire.take(), 202);
    ASSERT_EQ(sent.size(), 1u) << c.param1;
    EXPECT_EQ(sent[0].get<f32>(0), (f32)c.param1);
  }
  // A key code of the same frame goes first; the menu key waits a frame.
  drone->cameraKeyCode = 0x0CA40065;
  // The word 0x0CA40065 splits into 0x0CA, which is 202, parameter 4 and value 0x65. It uses the
  // same command as the menu keys, so the parameter position tells the two apart.
  drone->menuKeyDown = 1;
  updateCameraFieldOfView(drone.get(), &l, Second);
  std::vector<SentFrame> first = commands(wire.take(), 202);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].get<f32>(12), (f32)0x65);  // parameter 4
  // The flag has to survive the frame that sent the key code, or the press would be lost.
  EXPECT_EQ(drone->menuKeyDown, 1u);
  updateCameraFieldOfView(drone.get(), &l, Second);
  std::vector<SentFrame> second = commands(wire.take(), 202);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].get<f32>(0), (f32)0x67);
  EXPECT_EQ(drone->menuKeyDown, 0u);
}

// ---------------------------------------------------------------- files

std::string xmllint(const std::string& path, const std::string& xpath) {
  std::string out;
  // Error output is merged into the result, so a missing file or bad XPath shows up in the failed
  // comparison. The expression stands in double quotes and the path in single ones, so neither may
  // contain its own kind.
  FILE* pipe = popen(("xmllint --xpath \"" + xpath + "\" '" + path + "' 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The file each driver picks holds every name it looks up, for its model.
TEST(GremsyDefinitionFiles, EachPickedFileHoldsTheDriversParameters) {
  struct Case {
    const char* model;  // as CAMERA_INFORMATION names it
    // 0 selects the F1 files and 1 the G1 files.
    u32 vioModel;
    u16 reported;
    std::vector<std::string> names;
  };
  const std::vector<std::string> vio = {"C_SOURCE", "C_T_ZOOM", "C_V_ZM_MODE", "C_V_ZM_CB_LV", "C_V_ZM_SR_LV", "GB_MODE"};
  std::vector<std::string> thermal = vio;
  // The thermal names are demanded of the F1 file for version 11 alone, the one version whose
  // thermal camera the driver sets up.
  thermal.insert(thermal.end(), {"C_T_CONST_M", "C_T_AGC_M", "C_T_AGC_LNP"});
  std::vector<Case> cases = {{"Lynx Payload", 0, 4, {"C_SOURCE", "C_T_ZOOM", "C_V_ZOOM", "GB_MODE"}},
                             {"Vio Payload F1", 0, 11, thermal}};
  // Version 11 is left out because the entry above already covers it with the longer list.
  for (u16 version : {5, 7, 8, 9, 10, 12, 13}) cases.push_back({"Vio Payload F1", 0, version, vio});
  for (u16 version : {5, 7, 8, 9, 10, 11, 12, 13}) cases.push_back({"Vio Payload G1", 1, version, vio});
  for (const Case& c : cases) {
    u16 fileVersion = 0;
    // File ids start at 1, hence the id - 1 below. The Lynx has a fixed file and leaves
    // fileVersion at 0, which then selects the expected version 4.
    u32 id = c.model[0] == 'L' ? (u32)DefinitionGremsyLynx : vioDefinitionFile(c.vioModel, c.reported, &fileVersion);
    std::string path = std::string(SORVANE_SOURCE_DIR) + "/src/Assets/CameraDefinitions/" + cameraDefinitionFiles[id - 1].name;
    // One xmllint run per file: model, vendor, version and a count per name.
    std::string xpath = "concat(string(//definition/model),'|',string(//definition/vendor),'|',string(//definition/@version)";
    std::string expected = std::string(c.model) + "|Gremsy|" + (fileVersion != 0 ? std::to_string(fileVersion) : std::string("4"));
    for (const std::string& name : c.names) {
      // The count must be exactly 1, so a doubled name fails like a missing one. For the Lynx the
      // expected text is Lynx Payload|Gremsy|4|1|1|1|1.
      xpath += ",'|',count(//parameter[@name='" + name + "'])";
      expected += "|1";
    }
    EXPECT_EQ(xmllint(path, xpath + ")"), expected) << path;
  }
}

// ---------------------------------------------------------------- Vio

TEST(GremsyVio, DefinitionFilesByModelAndVersion) {
  struct Case {
    u32 model;
    // The file's version can differ from the reported one: 0 and 5 use file 8, while 13 and 65535
    // use file 12.
    u16 reported, file;
    u32 id;
  } cases[] = {
      {1, 8, 8, DefinitionVioG1V8},   {1, 13, 12, DefinitionVioG1V12}, {0, 5, 8, DefinitionVioF1V8},
      {0, 7, 7, DefinitionVioF1V7},   {0, 9, 9, DefinitionVioF1V9},    {0, 10, 10, DefinitionVioF1V10},
      {0, 11, 11, DefinitionVioF1V11}, {1, 0, 8, DefinitionVioG1V8},   {1, 65535, 12, DefinitionVioG1V12},
  };
  for (const Case& c : cases) {
    u16 file = 0;
    EXPECT_EQ(vioDefinitionFile(c.model, c.reported, &file), c.id) << c.reported;
    EXPECT_EQ(file, c.file);
  }
}

TEST_F(GremsyFixture, VioOnboardComputerAndFileFollowTheReportedVersion) {
  addCamera("Vio Payload G1", 5);
  drone->gremsyVio.cameraIds = CameraIds;
  vioFrame(Second);  // learns the version: the onboard computer moves with the next frame
  wire.take();
  vioFrame(2 * Second);
  EXPECT_EQ(drone->cameraDefinitions[0].loadedFile, (u64)DefinitionVioG1V8);
  EXPECT_EQ(drone->gremsyVio.fileVersion, 8);
  // Reported version 5 puts the onboard computer on system 43; version 13, further down, puts it
  // on system 1.
  EXPECT_EQ(drone->gremsyVio.onboardComputerIds, 43 << 8 | 26);
  // Each second: HEARTBEAT, SYSTEM_TIME and the LRF_RANGE read, all as 1/191.
  std::vector<SentFrame> sent = wire.take();
  std::vector<SentFrame> reads = ofId(sent, 20);
  ASSERT_GE(reads.size(), 1u);
  // The read asks by index: 2 is the index under which LRF_RANGE also arrives in the debug and
  // parameter reports.
  EXPECT_EQ(reads[0].get<i16>(0), 2);
  EXPECT_EQ(reads[0].payload[2], 43);
  EXPECT_EQ(ofId(sent, 0).size(), 1u);
  ASSERT_EQ(ofId(sent, 2).size(), 1u);
  // SYSTEM_TIME counts microseconds, so the fixed 1700000000000 ms is multiplied by 1000.
  EXPECT_EQ(ofId(sent, 2)[0].get<u64>(0), 1700000000000000ull);
  for (const SentFrame& f : sent) EXPECT_EQ(f.senderIds, GremsyIds);

  addCamera("Vio Payload G1", 13);
  // Two frames again: the first notices the new version, the second works with the moved onboard
  // computer.
  vioFrame(3 * Second);
  vioFrame(4 * Second);
  EXPECT_EQ(drone->cameraDefinitions[0].loadedFile, (u64)DefinitionVioG1V12);
  EXPECT_EQ(drone->gremsyVio.onboardComputerIds, 1 << 8 | 26);
}

TEST_F(GremsyFixture, VioDebugReportsNameTheGimbalAndOnboardParameters) {
  GremsyVioState* s = &drone->gremsyVio;
  // Set by hand because no driver frame runs here to derive it from the camera's version.
  s->onboardComputerIds = 1 << 8 | 26;
  EXPECT_EQ(vioTakes(debugFrame(GimbalIds, 45, 3), Second), 1u);
  EXPECT_EQ(s->versionY.currentValue, 3);
  EXPECT_EQ(vioTakes(debugFrame(GimbalIds, 70, 9), Second), 1u);
  // The padding differs between names: index 70 becomes PARAM_0070, while index 12 below becomes
  // PARAM_12.
  ParameterRecord* far = findParameter(&drone->parameters, &s->gimbal, "PARAM_0070");
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->currentValue, 9);
  EXPECT_EQ(vioTakes(debugFrame(1 << 8 | 26, 2, 123.5f), 2 * Second), 1u);
  EXPECT_EQ(s->lrfRange.currentValue, 123.5);
  // One report fills both the parameter record and the rangefinder reading, and stamps the latter
  // with its arrival time.
  EXPECT_EQ(s->rangefinderDistance, 123.5);
  EXPECT_EQ(s->rangefinderTime, 2 * Second);
  EXPECT_EQ(vioTakes(debugFrame(1 << 8 | 26, 24, 2), Second), 1u);
  EXPECT_NE(findParameter(&drone->parameters, &s->onboardComputer, "GB_MODE"), nullptr);
  EXPECT_EQ(vioTakes(paramValueFrame(1 << 8 | 26, "", 80, 2, 25), 3 * Second), 1u);  // by index
  EXPECT_EQ(s->lrfRange.currentValue, 80);
  // As with the T3V3, the heartbeat is left for others although the gimbal's address is kept from
  // it.
  EXPECT_EQ(vioTakes(gimbalHeartbeat(GimbalIds), Second), 0u);
  EXPECT_EQ(s->gimbalIds, GimbalIds);
  u8 name[16];
  vioGimbalParameterName(12, name);
  EXPECT_EQ(nameText(name), "PARAM_12");
}

TEST_F(GremsyFixture, VioZoomLevelsByModeAndVersion) {
  struct Case {
    u16 version;
    u8 mode;  // C_V_ZM_MODE: 2 super resolution
    // The wanted zoom factor. The same factor can give another level by version: 120 is level 15
    // on version 11 but 5 on version 10.
    f64 ratio;
    const char* parameter;
    f64 level;
  } cases[] = {
      {11, 1, 120, "C_V_ZM_CB_LV", 15}, {10, 1, 120, "C_V_ZM_CB_LV", 5}, {11, 1, 10, "C_V_ZM_CB_LV", 5},
      {11, 1, 1.2, "C_V_ZM_CB_LV", 0},  {9, 1, 250, "C_V_ZM_CB_LV", 6},  {11, 2, 30, "C_V_ZM_SR_LV", 11},
      {11, 2, 24, "C_V_ZM_SR_LV", 10},  {9, 2, 100, "C_V_ZM_SR_LV", 15}, {9, 2, 7, "C_V_ZM_SR_LV", 4},
  };
  // 4852800 is 1920 squared plus 1080 squared, so this takes the vertical share of the diagonal
  // tangent: 0.817 * 1080 / 2202.9, about 0.40.
  const f64 diagonal = tan(0.6850417314077744), visibleV = diagonal * 1080 / sqrt(4852800.0);
  i64 now = Second;
  for (const Case& c : cases) {
    // Wipes the whole Drone, so that neither the definitions nor the zoom state of the previous
    // version reach this case. The clock keeps running forward.
    memset(drone.get(), 0, sizeof(Drone));
    addCamera("Vio Payload F1", c.version);
    drone->gremsyVio.cameraIds = CameraIds;
    // Loads the version's definition file, which the two reports below need.
    vioFrame(now += Second);
    vioTakes(paramExtValue(CameraIds, "C_V_ZM_MODE", c.mode), now);
    vioTakes(paramExtValue(CameraIds, c.parameter, 0), now);
    drone->gimbal.zoomRequest = 1;
    // Dividing by the factor turns it into the tangent the driver works from: 120 asks for about
    // 0.0033.
    drone->gimbal.wantedTangent = visibleV / c.ratio;
    vioFrame(now += Second);
    EXPECT_EQ(definitionParameter(c.parameter)->wantedValue, c.level) << c.version << " " << c.ratio;
  }
}

TEST_F(GremsyFixture, VioTargetCarriesPitchByVersionAndThermalCropByMode) {
  struct Case {
    u16 version;
    // True when the pitch goes out as the quaternion's pitch angle; otherwise it is passed in the
    // roll position.
    bool pitchAsPitch;
  } cases[] = {{7, true}, {9, false}};
  for (const Case& c : cases) {
    memset(drone.get(), 0, sizeof(Drone));
    addCamera("Vio Payload F1", c.version);
    GremsyVioState* s = &drone->gremsyVio;
    s->cameraIds = CameraIds;
    // Teaches the driver the gimbal's address before the frame that should command it.
    vioTakes(gimbalHeartbeat(GimbalIds), Second);
    drone->gimbal.requestFlag = 1;
    drone->gimbal.requestPitch = -45;
    drone->gimbal.requestYaw = 10;
    wire.take();
    vioFrame(2 * Second);
    std::vector<SentFrame> attitude = ofId(wire.take(), 284);
    ASSERT_EQ(attitude.size(), 1u);
    // The yaw changes sign as for the Lynx, so a request of 10 degrees is checked as -10.
    f64 p = -45 * 0.017453292519943295, y = -10 * 0.017453292519943295;
    Quaternion q = c.pitchAsPitch ? quaternionFromYawPitchRoll(y, p, 0) : quaternionFromYawPitchRoll(y, 0, p);
    EXPECT_NEAR(attitude[0].get<f32>(0), q.w, 1e-6) << c.version;
    // Here the components go out in plain w, x, y, z order, unlike the Lynx's rearranged one.
    EXPECT_NEAR(attitude[0].get<f32>(4), q.x, 1e-6) << c.version;
    EXPECT_NEAR(attitude[0].get<f32>(8), q.y, 1e-6) << c.version;
    EXPECT_NEAR(attitude[0].get<f32>(12), q.z, 1e-6) << c.version;
    EXPECT_EQ(attitude[0].get<u16>(28), 12);
  }
  // Source 6: the infrared picture fills the left half of the frame.
  vioTakes(paramExtValue(CameraIds, "C_SOURCE", 6), 3 * Second);
  // Continues with the Drone left by the last case, version 9, whose definition file is already
  // loaded.
  vioFrame(3 * Second);
  const CameraStatusEntry& view = drone->cameraStatus[0];
  EXPECT_FLOAT_EQ(view.crop[0], 0);
  EXPECT_FLOAT_EQ(view.crop[1], 0.5f);
  EXPECT_FLOAT_EQ(view.crop[2], 0.15f);
  EXPECT_FLOAT_EQ(view.crop[3], 0.85f);
  EXPECT_EQ(drone->gremsyVio.infraredActive, 1u);
}

TEST_F(GremsyFixture, VioF1VersionElevenConfiguresTheThermalCameraOnce) {
  addCamera("Vio Payload F1", 11);
  drone->gremsyVio.cameraIds = CameraIds;
  // Loads the definition file, so that the following reports have parameters to land in.
  vioFrame(Second);
  vioTakes(paramExtValue(CameraIds, "C_T_CONST_M", 0), Second);
  vioTakes(paramExtValue(CameraIds, "C_T_AGC_M", 0), Second);
  vioTakes(paramExtValue(CameraIds, "C_T_AGC_LNP", 50), Second);
  vioFrame(2 * Second);
  // The camera reported 50, but the driver overwrites the current value with 0, which leaves it
  // different from the wanted 100.
  EXPECT_EQ(definitionParameter("C_T_AGC_LNP")->currentValue, 0);  // no constant mode: no linear percentage
  EXPECT_EQ(definitionParameter("C_T_CONST_M")->wantedValue, 1);
  EXPECT_EQ(definitionParameter("C_T_AGC_M")->wantedValue, 4);
  EXPECT_EQ(definitionParameter("C_T_AGC_LNP")->wantedValue, 100);
  vioFrame(2 * Second + 600000);  // the wanted values go out with the next frame's parameter step
  // PARAM_EXT_SET messages, at least one for each of the three wanted values.
  std::vector<SentFrame> sets = ofId(wire.take(), 323);
  EXPECT_GE(sets.size(), 3u);
  vioTakes(paramExtValue(CameraIds, "C_T_CONST_M", 1), 3 * Second);
  vioTakes(paramExtValue(CameraIds, "C_T_AGC_M", 4), 3 * Second);
  vioTakes(paramExtValue(CameraIds, "C_T_AGC_LNP", 100), 3 * Second);
  vioFrame(3 * Second + 1);
  // The reports now equal the wanted 1, 4 and 100, and the next frame marks the thermal set-up as
  // done.
  EXPECT_EQ(drone->gremsyVio.thermalConfigured, 1u);
}

}  // namespace
