// The MAVLink camera driver of a gimbal with up to three cameras: which
// cameras become entries, the definitions they load, the fields of view and
// feeds they publish, the gimbal, zoom, poll and capture commands, the fixed
// RTSP camera, and what the receive handler keeps of the gimbal's and the
// cameras' messages.
#include "Cameras/MavlinkCamera.h"
#include "DroneLink/ParameterTestSupport.h"
#include "Foundation/MathConstants.h"
#include "TestSupport.h"

namespace {

// The bytes CE B1 are the UTF-8 form of the Greek letter alpha. The literal is split because a hex
// escape takes in all the hex digits that follow it, so an unbroken "\xB17" would swallow the 7.
const std::string A7r4 = "\xCE\xB1" "7R IV";

// Writes a slot as if the camera had answered with its information. The sender packs the system id
// in the high byte and the component id in the low one, so 1 << 8 | 100 is camera 1/100. The whole
// record is cleared first, which also drops a stream, so giveStream has to come after this.
void fillSlot(CameraSlot* slot, u16 sender, const std::string& vendor, const std::string& model, u16 version = 0) {
  memset(slot, 0, sizeof *slot);
  slot->senderIds = sender;
  slot->informationReceived = 1;
  // Vendor and model are fields of 32 bytes, so longer names are cut. A name of exactly 32 bytes
  // would have no terminator, while a shorter one is ended by the zeros of the memset.
  memcpy(slot->vendor, vendor.data(), std::min<size_t>(32, vendor.size()));
  memcpy(slot->model, model.data(), std::min<size_t>(32, model.size()));
  slot->definitionVersion = version;
}

// Adds a video stream to a slot that is already filled, leaving the rest of it alone. The URI is
// not stored by itself: the slot keeps an offset and a length into the raw bytes of the received
// message.
void giveStream(CameraSlot* slot, u8 streamId, const std::string& uri) {
  slot->streamId = streamId;
  // A MAVLink 2 header takes 10 bytes, and in VIDEO_STREAM_INFORMATION the URI begins 53 bytes
  // into the payload, so the text starts at byte 63.
  slot->streamUriOffset = 10 + 53;
  // The length is one byte and the cast drops anything above it, so a test URI must stay under 256
  // characters.
  slot->streamUriLength = (u8)uri.size();
  slot->streamInformation.copy.writer.position = 100;
  memcpy(slot->streamInformation.bytes + slot->streamUriOffset, uri.data(), uri.size());
}

// Tests fill slots, set requests in the drone's records, run frame() and then look at the records
// and the sent frames. Camera entries, timers and the link's sequence number live in the fixture,
// so they carry over from one frame to the next, and times passed to frame() should move forward.
struct MavlinkCameraFixture : ::testing::Test {
  HeapRecord<Drone> drone;
  HeapRecord<Preferences> preferences;
  TestDevice link{0, AppIds};
  String relayed = {};
  GimbalCameraSet* set() { return &drone->mavlinkGimbal; }

  void SetUp() override {
    *preferences = defaultPreferences();
    // Tests that want a camera fixed to the airframe and looking down replace this with -90.
    preferences->fpvCameraOrientation = 613841;
    preferences->photoIntervalS0ForSingle = 0;
    preferences->videoStream.protocol = 0;
    // The tests start with the app itself in primary control of the gimbal; those about control
    // overwrite primaryControlIds afterwards.
    drone->vehicle.autopilotSenderIds = AutopilotIds;
    set()->primaryControlIds = AppIds;
  }
  // The fields are filled by position, so the order here must match the declaration of
  // MavlinkCameraContext. Nearly everything is a pointer into the fixture, which is why a context
  // built anew for each frame still works on the same state.
  MavlinkCameraContext context() {
    return MavlinkCameraContext{&drone->cameraSummary, &drone->gimbal,    drone->recordableCameras,
                                drone->cameraStatus,   drone->cameraDefinitions, &drone->vehicle,
                                &drone->payload.rangefinderState, &drone->cameraSlots, &drone->parameters,
                                preferences.get(),     &relayed,          {},
                                link.socket.get(),     &link.sequence,    AppIds,
                                link.statistics.get()};
  }
  // One frame as the drone link runs it: the per-frame records cleared first.
  std::vector<SentFrame> frame(i64 now) {
    memset(drone->recordableCameras, 0, sizeof drone->recordableCameras);
    memset(drone->cameraStatus, 0, sizeof drone->cameraStatus);
    // 255 means that no feed shows the camera. The zero left by the memset would name the first
    // feed, so it has to be replaced before the driver runs.
    for (CameraStatusEntry& e : drone->cameraStatus) e.streamIndex = 255;
    MavlinkCameraContext c = context();
    controlMavlinkCamera(set(), &c, now);
    return link.take();
  }
  // Hands one received message to the handler without running a frame. The result is 1 when the
  // handler took the message and 0 when it left it alone.
  u32 offer(const MavlinkFrame& f, i64 now) {
    return handleGimbalMavlinkMessage(&f, set(), drone->cameraDefinitions, &drone->sharedCamera.captures,
                                      &drone->parameters, now);
  }
  CameraSlot* slot(int i) { return &drone->cameraSlots.slots[i]; }
};

// Picks one command out of the COMMAND_LONG messages (id 76). Their payload starts with seven f32
// parameters, so parameter n is at byte 4 * (n - 1) and the command number follows at byte 28.
std::vector<SentFrame> commandsOf(const std::vector<SentFrame>& sent, u16 command) {
  std::vector<SentFrame> out;
  for (const SentFrame& f : sent) {
    if (f.messageId == 76 && f.get<u16>(28) == command) out.push_back(f);
  }
  return out;
}
// Puts the target system and component into the same system << 8 | component form as the sender
// ids, so both can be compared directly.
int targetOf(const SentFrame& f) { return f.payload[30] << 8 | f.payload[31]; }

TEST_F(MavlinkCameraFixture, KnownCamerasBecomeEntriesWithOneMainCameraSortedByKind) {
  fillSlot(slot(0), 1 << 8 | 100, "WorksWell", "WIRIS Pro");
  fillSlot(slot(1), 1 << 8 | 101, "Sony", A7r4);
  // The vendor is enough to recognise this one as a Boson, whatever its model says.
  fillSlot(slot(2), 1 << 8 | 102, "FLIR", "anything");
  frame(Second);
  ASSERT_EQ(set()->cameraCount, 2);  // the α7R IV is a second main camera
  EXPECT_EQ(set()->entries[0].kind, MavlinkCameraWirisPro);
  EXPECT_EQ(set()->entries[1].kind, MavlinkCameraBoson);
  EXPECT_EQ(set()->mainCameraKind, (u32)MavlinkCameraWirisPro);
  // linkNumber counts from one, so one is taken off to index links.
  EXPECT_TRUE(stringEqualsCString(set()->links[set()->entries[0].linkNumber - 1].name, "WIRIS Pro"));
  EXPECT_TRUE(stringEqualsCString(set()->links[set()->entries[1].linkNumber - 1].name, "Boson"));
  EXPECT_TRUE(stringEqualsCString(set()->gimbalLink.name, "Freefly Sony Gimbal"));
  // Definitions: the main camera's in the first, the Boson's in the second.
  EXPECT_EQ(drone->cameraDefinitions[0].loadedFile, (u64)DefinitionWirisPro);
  EXPECT_EQ(drone->cameraDefinitions[1].loadedFile, (u64)DefinitionFlirBoson);
  EXPECT_NE(gimbalCameraImageDestination(set(), drone->cameraDefinitions), nullptr);
  EXPECT_NE(gimbalCameraStream(set(), drone->cameraDefinitions), nullptr);

  // The WIRIS Pro's slot goes to an unknown camera: its entry leaves, the α7R IV comes in.
  fillSlot(slot(0), 1 << 8 | 103, "Nobody", "Nothing");
  // The entries are worked out again from the slots in each frame. Sender 1/101, passed over while
  // the WIRIS Pro was the main camera, now takes entry 0 and the Boson stays behind it.
  frame(2 * Second);
  ASSERT_EQ(set()->cameraCount, 2);
  EXPECT_EQ(set()->entries[0].kind, MavlinkCameraSonyA7r4);
  EXPECT_EQ(set()->entries[0].senderIds, 1 << 8 | 101);
  EXPECT_EQ(set()->entries[1].kind, MavlinkCameraBoson);
  EXPECT_EQ(gimbalCameraStream(set(), drone->cameraDefinitions), nullptr);  // only the WIRIS Pro has one
  EXPECT_NE(gimbalCameraImageDestination(set(), drone->cameraDefinitions), nullptr);

  // Without a main camera neither parameter is offered.
  fillSlot(slot(1), 1 << 8 | 104, "Nobody", "Nothing");
  // Only the Boson is left as a known camera, and it does not count as a main camera, so the kind
  // falls back to 0.
  frame(3 * Second);
  EXPECT_EQ(set()->mainCameraKind, 0u);
  EXPECT_EQ(gimbalCameraImageDestination(set(), drone->cameraDefinitions), nullptr);
}

// Runs one camera after another through slot 0 and checks which definition lands in the first
// record, then that the record is left alone until the reported version changes.
TEST_F(MavlinkCameraFixture, DefinitionsLoadByKindAndVersionOnceAndReloadOnAChange) {
  struct Case {
    const char* vendor;
    std::string model;
    u16 version;
    u32 file;
  } cases[] = {
      {"Sony", A7r4, 824, DefinitionSonyA7r4V824},        {"Sony", A7r4, 52739, DefinitionSonyA7r4V52739},
      {"Sony", A7r4, 9694, DefinitionSonyA7r4V9694},      {"Sony", A7r4, 1, DefinitionSonyA7r4},
      {"Sony", "ILX-LR1", 65505, DefinitionSonyLr1V65505}, {"Sony", "ILX-LR1", 26986, DefinitionSonyLr1V26986},
      {"Sony", "ILX-LR1", 7, DefinitionSonyLr1},          {"WorksWell", "WIRIS Pro", 3, DefinitionWirisPro},
  };
  i64 now = Second;
  u16 sender = 1 << 8 | 100;
  for (const Case& k : cases) {
    fillSlot(slot(0), ++sender, k.vendor, k.model, k.version);  // a new camera each time
    frame(now += Second);
    SCOPED_TRACE(k.version);
    EXPECT_EQ(drone->cameraDefinitions[0].loadedFile, (u64)k.file);
    // The version kept is the one the camera reported, even where the general definition was used.
    // A later change can therefore be noticed by comparing the two.
    EXPECT_EQ(drone->cameraDefinitions[0].loadedVersion, k.version);
    EXPECT_GT(drone->cameraDefinitions[0].parameterCount, 0);
    EXPECT_NE(gimbalCameraImageDestination(set(), drone->cameraDefinitions), nullptr);
  }
  // Loaded once: a value written into the record survives the next frame.
  drone->cameraDefinitions[0].parameters[0].value.currentValue = 42;
  // A receive time is planted beside the value because it shows a reload: a freshly loaded
  // parameter has 0 there.
  drone->cameraDefinitions[0].parameters[0].value.receiveTime = now;
  frame(now += Second);
  EXPECT_EQ(drone->cameraDefinitions[0].parameters[0].value.currentValue, 42);
  // The last case left version 3 in the slot. Version 4 of the WIRIS Pro is a change of version
  // alone, with the same sender and model, and that is enough to load the definition again.
  slot(0)->definitionVersion = 4;
  frame(now += Second);
  EXPECT_EQ(drone->cameraDefinitions[0].parameters[0].value.receiveTime, 0);  // reloaded
}

// One α7R IV on the gimbal, zoomed twice in video mode, next to a Sonix that is a fixed camera or
// a gimbal camera depending on its stream id.
TEST_F(MavlinkCameraFixture, FieldsOfViewAndFeedsFollowKindModeAndZoom) {
  fillSlot(slot(0), 1 << 8 | 100, "Sony", A7r4);
  fillSlot(slot(1), 1 << 8 | 101, "Sonix Technology Co., Ltd.", "FPV");
  giveStream(slot(1), 1, "rtsp://10.0.0.2/fpv");
  preferences->fpvCameraOrientation = -90;
  preferences->videoStream.protocol = 2;
  // The same URL as in the Sonix's slot, so that its stream can be matched with the configured one
  // and gets feed index 0.
  preferences->videoStream.rtspUrl = makeString("rtsp://10.0.0.2/fpv");
  set()->zoomLevel = 2;
  set()->cameraMode = GimbalCameraModeVideo;
  // The frame at 10 s comes 5 s after the turbo photo and is inside the 10 s window; the one at 16
  // s comes 11 s after it and is outside.
  drone->payload.rangefinderState.lastTurboTime = 5 * Second;
  frame(10 * Second);
  // The tangent of half the unzoomed horizontal field, about 0.700. At zoom 2 it becomes 0.350,
  // and the 1280 by 720 picture makes the vertical one 0.197.
  f64 h = tan(35 * Pi / 180);
  EXPECT_NEAR(drone->cameraStatus[0].horizontalTangent, h / 2, 1e-9);
  EXPECT_NEAR(drone->cameraStatus[0].verticalTangent, h * 720 / 1280 / 2, 1e-9);
  EXPECT_TRUE(stringEqualsCString(drone->recordableCameras[0].name, "a7R Video"));
  EXPECT_TRUE(stringEqualsCString(drone->recordableCameras[1].name, "a7R Photo"));
  // The photo entry keeps the unzoomed tangent, about 0.700 * 680 / 1024 = 0.465. Its zoom shows
  // up in displayScale instead.
  EXPECT_NEAR(drone->recordableCameras[1].verticalHalfAngleTangent, h * 680 / 1024, 1e-9);
  EXPECT_EQ(drone->recordableCameras[1].displayScale, 0.5);  // turbo photos within 10 s
  EXPECT_EQ(drone->recordableCameras[0].displayScale, 2.0);
  EXPECT_EQ(drone->cameraStatus[0].streamIndex, 255);

  // The Sonix on stream id 1 with the orientation at -90: fixed, looking straight down.
  EXPECT_TRUE(stringEqualsCString(drone->recordableCameras[2].name, "Sonix"));
  EXPECT_EQ(drone->recordableCameras[2].fixedMount, 1);
  EXPECT_EQ(drone->cameraStatus[1].fixedMount, 1);
  EXPECT_EQ(drone->cameraStatus[1].streamIndex, 0);  // the configured stream shows it
  EXPECT_NEAR(drone->cameraStatus[1].horizontalTangent, tan(50 * Pi / 180), 1e-9);  // not zoomed
  ASSERT_EQ(drone->gimbal.fixedOrientationValid, 1u);
  // The forward axis is y and up is z, so a camera looking straight down turns (0, 1, 0) into a
  // vector whose z is -1.
  Vector3 forward = rotateByQuaternion(Vector3{0, 1, 0}, drone->gimbal.fixedOrientation);
  EXPECT_NEAR(forward.z, -1, 1e-9);

  frame(16 * Second);
  EXPECT_EQ(drone->recordableCameras[1].displayScale, 2.0);
  // On another stream id the Sonix is a gimbal camera in feed 3.
  giveStream(slot(1), 2, "rtsp://10.0.0.2/gimbal");
  // The same camera moves from recordable entry 2 to entry 3 and loses its fixed mount, though the
  // orientation preference is still -90. The stream id alone decides this.
  frame(17 * Second);
  EXPECT_TRUE(stringEqualsCString(drone->recordableCameras[3].name, "Gimbal Sonix"));
  EXPECT_EQ(drone->recordableCameras[3].fixedMount, 0);
}

TEST_F(MavlinkCameraFixture, StreamInformationIsAskedEverySecondUntilTheSlotHoldsIt) {
  fillSlot(slot(0), 1 << 8 | 100, "FLIR", "Boson");
  i64 now = 10 * Second;
  int asked = 0;
  // Thirty frames 0.1 s apart run from 10.0 to 12.9 s, which leaves room for three requests a
  // second apart.
  for (int i = 0; i < 30; ++i, now += 100000) {
    for (const SentFrame& f : commandsOf(frame(now), 512)) {
      // Command 512 is MAVLink's request for a single message, and its first parameter is the id
      // of the wanted one: 269, the video stream information.
      EXPECT_EQ(f.get<f32>(0), 269.0f);
      EXPECT_EQ(targetOf(f), 1 << 8 | 100);
      ++asked;
    }
  }
  EXPECT_EQ(asked, 3);
  giveStream(slot(0), 2, "rtsp://x/y");
  // Five seconds later a request would be long overdue, so silence here means that the filled slot
  // has stopped them.
  EXPECT_TRUE(commandsOf(frame(now + 5 * Second), 512).empty());
}

// First a foreign ground station and then the autopilot holds primary control. The pitch input is
// the same in both halves, so the difference in what is sent comes from the holder.
TEST_F(MavlinkCameraFixture, GimbalCommandsGoToTheAutopilotOnlyWhileTheAppHoldsControl) {
  fillSlot(slot(0), 1 << 8 | 100, "Sony", A7r4);
  // Another ground station holds control: ask for it every 0.5 s, no pitch commands.
  set()->primaryControlIds = 2 << 8 | 1;
  drone->gimbal.pitchTarget = 10;
  i64 now = 10 * Second;
  std::vector<SentFrame> sent;
  // Ten frames cover 0.9 s, so with one request per 0.5 s two of them fit.
  for (int i = 0; i < 10; ++i, now += 100000) {
    for (SentFrame& f : frame(now)) sent.push_back(f);
  }
  std::vector<SentFrame> configure = commandsOf(sent, 1001);
  ASSERT_EQ(configure.size(), 2u);
  EXPECT_EQ(targetOf(configure[0]), AutopilotIds);
  // The first two parameters name the wanted holder of primary control, 255/190, which is the app
  // itself. The -1 in the third leaves the secondary holder's system as it is.
  EXPECT_EQ(configure[0].get<f32>(0), 255.0f);
  EXPECT_EQ(configure[0].get<f32>(4), 190.0f);
  EXPECT_EQ(configure[0].get<f32>(8), -1.0f);
  EXPECT_TRUE(commandsOf(sent, 205).empty());
  for (const SentFrame& f : sent) EXPECT_NE(f.messageId, 288u);

  // The autopilot (1/1) holds primary control: pitch commands go without asking.
  set()->primaryControlIds = AutopilotIds;
  drone->gimbal.pitchTarget = 10;  // candidate 0 + 2 = 2: a rate command
  sent = frame(now += Second);
  ASSERT_EQ(sent.size() > 0, true);
  // The pointer refers into sent and is good only until that vector is assigned again.
  const SentFrame* rate = nullptr;
  for (const SentFrame& f : sent) {
    if (f.messageId == 288) rate = &f;
  }
  ASSERT_NE(rate, nullptr);
  // 12 is 4 + 8, the roll lock and pitch lock flags of the gimbal manager.
  EXPECT_EQ(rate->get<u32>(0), 12u);
  // NaN in the pitch angle tells the gimbal to ignore it, so the rate at byte 12 is the one in
  // force. An input of 10 becomes a rate of 0.2.
  EXPECT_TRUE(std::isnan(rate->get<f32>(4)));
  EXPECT_FLOAT_EQ(rate->get<f32>(12), 0.2f);
  EXPECT_EQ(rate->payload[20] << 8 | rate->payload[21], AutopilotIds);
}

TEST_F(MavlinkCameraFixture, PitchLimitAndRateZeroForOneSecondAfterTheInput) {
  fillSlot(slot(0), 1 << 8 | 100, "Sony", A7r4);
  set()->primaryControlIds = AutopilotIds;
  // The gimbal at 6 degrees up with an upward input: pitch 5 as an angle command, at most every 0.1 s.
  set()->earthFrame = 1;
  set()->attitude = quaternionFromYawPitchRoll(0, 6 * Pi / 180, 0);
  drone->gimbal.pitchTarget = 5;
  i64 now = 10 * Second;
  std::vector<SentFrame> mount;
  // Ten frames 25 ms apart cover 225 ms. Sending at 0, 100 and 200 ms gives three commands; if the
  // gap has to exceed 100 ms, the sends at 0 and 125 ms give two. Both counts are accepted.
  for (int i = 0; i < 10; ++i, now += 25000) {
    for (SentFrame& f : commandsOf(frame(now), 205)) mount.push_back(f);
  }
  ASSERT_GE(mount.size(), 2u);
  ASSERT_LE(mount.size(), 3u);
  EXPECT_EQ(mount[0].get<f32>(0), 5.0f);
  // Parameter 7 is the mount mode, and 2 means that the angles in the command are to be followed.
  EXPECT_EQ(mount[0].get<f32>(24), 2.0f);
  EXPECT_EQ(targetOf(mount[0]), AutopilotIds);

  // Level again; a rate input, then none: rate 0 for 1 s after the last input, then silence.
  set()->attitude = quaternionFromYawPitchRoll(0, 0, 0);
  drone->gimbal.pitchTarget = -10;
  // This frame carries the last input, so the second of zero rates is measured from its time.
  frame(now += Second);
  drone->gimbal.pitchTarget = 0;
  i64 released = now;
  std::vector<i64> zeroRates;
  for (; now < released + 3 * Second; now += 50000) {
    for (const SentFrame& f : frame(now)) {
      if (f.messageId == 288) {
        EXPECT_EQ(f.get<f32>(12), 0.0f);
        zeroRates.push_back(now);
      }
    }
  }
  ASSERT_FALSE(zeroRates.empty());
  EXPECT_LE(zeroRates.back() - released, Second);
  // Frames are 50 ms apart and not each of them has to send, so the last zero rate may come up to
  // 150 ms before the second is over.
  EXPECT_GE(zeroRates.back() - released, Second - 150000);
}

TEST_F(MavlinkCameraFixture, ZoomStepsGoOutEveryQuarterSecondUntilFiveAreOutstanding) {
  fillSlot(slot(0), 1 << 8 | 100, "Sony", A7r4);
  // Needed before the request: it fills in the camera's current tangent, from which the wanted one
  // is derived.
  frame(Second);
  drone->gimbal.zoomRequest = 1;
  drone->gimbal.wantedTangent = drone->cameraStatus[0].verticalTangent / 2;  // twice the zoom: five steps
  i64 now = 2 * Second;
  std::vector<i64> times;
  for (; now < 5 * Second; now += 50000) {
    // The wanted tangent is saved and put back around the frame, so the request stays at twice the
    // zoom even if the driver rewrites the field.
    f64 wanted = drone->gimbal.wantedTangent;
    for (const SentFrame& f : commandsOf(frame(now), 531)) {
      EXPECT_EQ(f.get<f32>(0), 1.0f);
      EXPECT_EQ(f.get<f32>(4), 1.0f);
      EXPECT_EQ(targetOf(f), 1 << 8 | 100);
      times.push_back(now);
    }
    drone->gimbal.wantedTangent = wanted;
  }
  // Five steps 0.25 s apart or more, then a second without news from the camera: again.
  ASSERT_GE(times.size(), 6u);
  // With frames 50 ms apart and a gap that must exceed 0.25 s, steps come 0.3 s apart at the
  // soonest: 2.0, 2.3, 2.6, 2.9 and 3.2 s. The sixth waits for more than a second and still fits
  // before 5 s.
  for (size_t i = 1; i < 5; ++i) EXPECT_GT(times[i] - times[i - 1], 250000);
  EXPECT_GT(times[5] - times[4], Second);
  // The camera reports the zoom it reached: the seen steps are taken off.
  set()->zoomStepsUnseen = 5;
  // Message 260 carries the camera mode at byte 4 and the zoom level at byte 5. Zoom 2 is what
  // five steps reach, so all five outstanding ones count as seen and the count drops to 0.
  offer(frameOf(1 << 8 | 100, 260, PayloadBytes(13).put<u8>(4, 0).put<f32>(5, 2.0f).bytes), now);
  EXPECT_EQ(set()->zoomStepsUnseen, 0);
  EXPECT_EQ(set()->zoomLevel, 2.0f);
}

TEST_F(MavlinkCameraFixture, PollsGoOutOnAHalfSecondSchedule) {
  fillSlot(slot(0), 1 << 8 | 100, "Sony", A7r4);
  fillSlot(slot(1), 1 << 8 | 101, "FLIR", "Boson");
  std::vector<SentFrame> sent;
  // Two seconds hold four polls at half-second intervals. The settings go to the α7R IV alone,
  // which makes 4, while the capture status is asked of both cameras, which makes 8.
  for (i64 now = 10 * Second; now < 12 * Second; now += 30000) {
    for (SentFrame& f : frame(now)) sent.push_back(f);
  }
  std::vector<SentFrame> settings = commandsOf(sent, 522), status = commandsOf(sent, 527),
                         storage = commandsOf(sent, 525);
  EXPECT_EQ(settings.size(), 4u);
  EXPECT_EQ(status.size(), 8u);
  ASSERT_EQ(storage.size(), 8u);
  // Parameter 1 is the storage id, and the first two requests ask for ids 0 and 1.
  EXPECT_EQ(storage[0].get<f32>(0), 0.0f);
  EXPECT_EQ(storage[1].get<f32>(0), 1.0f);
  EXPECT_TRUE(std::isnan(storage[0].get<f32>(4)));
  for (const SentFrame& f : settings) EXPECT_EQ(targetOf(f), 1 << 8 | 100);
}

// Raises the request flags one at a time and checks that a single frame clears the flag and sends
// the command, then that cameras which should be recording but are not are asked again.
TEST_F(MavlinkCameraFixture, PhotoVideoAndModeRequestsBecomeCameraCommands) {
  fillSlot(slot(0), 1 << 8 | 100, "Sony", A7r4);
  fillSlot(slot(1), 1 << 8 | 101, "FLIR", "Boson");
  frame(Second);
  // Shows up as the second parameter of the start photo command, the interval in seconds.
  preferences->photoIntervalS0ForSingle = 2;
  CameraSummary* camera = &drone->cameraSummary;
  struct Case {
    const char* name;
    // Points at the flag in the live records, so the loop can raise it and see the driver clear it
    // without knowing which request it is.
    u32* request;
    u16 command;
    f32 p1, p2, p3;
  } cases[] = {
      {"start photo", &camera->photoRequest, 2000, 0, 2, 0},
      {"stop photo", &camera->stopIntervalRequest, 2001, 0, NAN, NAN},
      {"start video", &camera->startRecordingRequest, 2500, 6, 10, NAN},
      {"stop video", &camera->stopRecordingRequest, 2501, NAN, NAN, NAN},
      {"photo mode", &set()->toPhotoModeRequest, 530, 0, 0, NAN},
      {"video mode", &set()->toVideoModeRequest, 530, 0, 1, NAN},
  };
  i64 now = 2 * Second;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    *k.request = 1;
    std::vector<SentFrame> sent = commandsOf(frame(now += 50000), k.command);
    EXPECT_EQ(*k.request, 0u);
    // Photo and video commands go to both cameras. A change of mode (530) goes to one.
    ASSERT_EQ(sent.size(), k.command == 530 ? 1u : 2u);
    // NaN marks a parameter that is not used, and it never equals itself, so two NaNs have to be
    // matched by hand.
    auto same = [](f32 a, f32 b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(sent[0].get<f32>(0), k.p1));
    EXPECT_TRUE(same(sent[0].get<f32>(4), k.p2));
    EXPECT_TRUE(same(sent[0].get<f32>(8), k.p3));
  }
  // The photo sequence number counts the start requests.
  camera->photoRequest = 1;
  std::vector<SentFrame> sent = commandsOf(frame(now += 50000), 2000);
  ASSERT_EQ(sent.size(), 2u);
  // The "start photo" case above was the first start request and took sequence number 0, so this
  // one carries 1.
  EXPECT_EQ(sent[0].get<f32>(12), 1.0f);

  // Recording wanted for 10 s: cameras not yet recording are asked again each second.
  camera->recordingFlag = 1;
  // Entry 0 is marked as recording and entry 1 is not, so the repeats should go to the Boson
  // alone.
  camera->recordingStartTime = now;
  set()->entries[0].recording = 1;
  std::vector<SentFrame> again;
  // The loop runs 2 s past the 10 s window, so the upper bound of ten also shows that the repeats
  // stop.
  for (i64 t = now; t < now + 12 * Second; t += 100000) {
    for (SentFrame& f : commandsOf(frame(t), 2500)) again.push_back(f);
  }
  ASSERT_GE(again.size(), 8u);
  ASSERT_LE(again.size(), 10u);
  for (const SentFrame& f : again) EXPECT_EQ(targetOf(f), 1 << 8 | 101);
}

TEST_F(MavlinkCameraFixture, AFullSendRingSkipsTheFrameWithoutLosingThePolls) {
  fillSlot(slot(0), 1 << 8 | 100, "Sony", A7r4);
  link.fillRing();
  drone->cameraSummary.photoRequest = 1;
  frame(10 * Second);
  EXPECT_EQ(drone->cameraSummary.photoRequest, 0u);  // handled, lost with the ring full
  // Equal indices mean an empty ring, so there is room again for the next frame.
  link.socket->writeIndex = link.socket->readIndex;
  // 0.6 s is past the half-second poll interval, so the status requests must be back after the
  // frame that could not send.
  EXPECT_FALSE(commandsOf(frame(10 * Second + 600000), 527).empty());
}

// Each row sets the configured, second and relayed URLs and tells which feed the known camera
// should be found in. Protocol 2 looks at the two configured URLs, protocol 1 at the relayed one
// and protocol 0 at none of them.
TEST_F(MavlinkCameraFixture, TheKnownRtspCameraGetsItsFieldOfViewAndOrientation) {
  const char* known = "rtsp://192.168.144.200:554/stream0";
  struct Case {
    u32 protocol;
    const char* first;
    const char* second;
    const char* relayed;
    // The fourth row differs from the known URL in its last character and also carries the known
    // one as relayed, which protocol 2 does not look at. The last row has it in all three places
    // and still matches nothing.
    int streamIndex;  // -1: nothing changes
  } cases[] = {
      {2, known, "", "", 0},
      {2, "rtsp://other", known, "", 1},
      {1, "", "", known, 0},
      {2, "rtsp://192.168.144.200:554/stream1", "", known, -1},
      {0, known, known, known, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.streamIndex);
    preferences->videoStream.protocol = k.protocol;
    preferences->videoStream.rtspUrl = makeString(k.first);
    preferences->videoStream.secondRtspUrl = makeString(k.second);
    preferences->fpvCameraOrientation = -90;
    String relayedUrl = makeString(k.relayed);
    memset(drone->cameraStatus, 0, sizeof drone->cameraStatus);
    // Both this and the validity flag below are reset in each round. Otherwise a row that expects
    // no change would see the result of the row before it.
    drone->cameraStatus[2].streamIndex = 255;
    drone->gimbal.fixedOrientationValid = 0;
    applyKnownRtspCameraFov(&drone->vehicle, preferences.get(), &relayedUrl, drone->cameraStatus, &drone->gimbal);
    if (k.streamIndex < 0) {
      EXPECT_EQ(drone->cameraStatus[2].streamIndex, 255);
      EXPECT_EQ(drone->gimbal.fixedOrientationValid, 0u);
      continue;
    }
    EXPECT_EQ(drone->cameraStatus[2].streamIndex, k.streamIndex);
    // Half of the 93.7 degree field is 46.85, whose tangent is about 1.067. The 1920 by 1080
    // picture makes the vertical one about 0.600.
    EXPECT_NEAR(drone->cameraStatus[2].horizontalTangent, tan(46.85 * Pi / 180), 1e-9);
    EXPECT_NEAR(drone->cameraStatus[2].verticalTangent, tan(46.85 * Pi / 180) * 1080 / 1920, 1e-9);
    EXPECT_EQ(drone->cameraStatus[2].fixedMount, 1);
    EXPECT_EQ(drone->cameraStatus[2].crop[1], 1.0f);
    EXPECT_EQ(drone->gimbal.fixedOrientationValid, 1u);
  }
}

TEST_F(MavlinkCameraFixture, TheHandlerKeepsWhatTheCamerasAndTheGimbalReport) {
  fillSlot(slot(0), 1 << 8 | 100, "Sony", A7r4);
  // The handler is given the camera entries and not the slots, so a frame has to turn the slot
  // into an entry before messages from 1/100 are recognised.
  frame(Second);
  const u16 cam = 1 << 8 | 100;
  // Camera messages.
  std::string url = "http://10.0.0.5/DCIM/0001.JPG";
  EXPECT_EQ(offer(frameOf(cam, 263, PayloadBytes(255).text(50, url).bytes), Second), 1u);
  EXPECT_EQ(std::string((const char*)drone->sharedCamera.captures.texts[0]), url);
  PayloadBytes status(22);
  // Recording time is at byte 8, image status at 16, video status at 17 and the image count at 18.
  // Image status 3 means that an interval is set and a capture is running, hence
  // intervalCaptureActive.
  status.put<u32>(8, 61000).put<u8>(16, 3).put<u8>(17, 1).put<u32>(18, 77);
  EXPECT_EQ(offer(frameOf(cam, 262, status.bytes), 2 * Second), 1u);
  const GimbalCameraEntry& e = set()->entries[0];
  EXPECT_EQ(e.intervalCaptureActive, 1u);
  EXPECT_EQ(e.recording, 1u);
  EXPECT_EQ(e.recordingTimeMs, 61000u);
  EXPECT_EQ(e.imageCount, 77u);
  EXPECT_EQ(e.captureStatusTime, 2 * Second);
  // The handler writes the count into the camera's entry; after this frame the set shows the main
  // camera's count as its own.
  frame(3 * Second);
  EXPECT_EQ(set()->imageCount, 77u);
  EXPECT_EQ(offer(frameOf(cam, 260, PayloadBytes(13).put<u8>(4, 1).put<f32>(5, 1.0f).bytes), Second), 1u);
  EXPECT_EQ(set()->cameraMode, (u32)GimbalCameraModeVideo);

  // Message 261 gives the capacity in MiB while the set keeps bytes, hence the factor 1048576.
  // Type 2 is an SD card and type 1 a USB stick. The rows build on each other: what one message
  // leaves untouched is expected again in the next row, so their order matters.
  struct Storage {
    u8 type, count;
    f32 total, available;
    u32 sd, usb;
    f32 sdFree, usbFree;
  } storages[] = {
      {2, 3, 1000, 10, 1, 1, 10 * 1048576.0f, 0},
      {1, 1, 500, 20, 1, 1, 10 * 1048576.0f, 20 * 1048576.0f},
      {2, 1, 0, 0, 0, 0, 0, 20 * 1048576.0f},
      {4, 1, 9, 9, 0, 0, 0, 20 * 1048576.0f},  // another type changes nothing
  };
  for (const Storage& s : storages) {
    PayloadBytes p(28);
    p.put<f32>(4, s.total).put<f32>(12, s.available).put<u8>(25, s.count).put<u8>(27, s.type);
    EXPECT_EQ(offer(frameOf(cam, 261, p.bytes), Second), 1u);
    EXPECT_EQ(set()->sdPresent, s.sd);
    EXPECT_EQ(set()->usbPresent, s.usb);
    EXPECT_EQ(set()->sdFreeBytes, s.sdFree);
    EXPECT_EQ(set()->usbFreeBytes, s.usbFree);
  }
  // Taken because of its sender. The same message from the autopilot is left alone at the end of
  // this test.
  EXPECT_EQ(offer(frameOf(cam, 30, PayloadBytes(28).bytes), Second), 1u);  // any other message of a camera

  // The gimbal and the autopilot.
  EXPECT_EQ(offer(frameOf(AutopilotIds, 281, PayloadBytes(13).put<u8>(9, 255).put<u8>(10, 190).bytes), 5 * Second), 1u);
  // Bytes 9 and 10 of the manager status are the system and component in primary control, here 255
  // and 190.
  EXPECT_EQ(set()->primaryControlIds, AppIds);
  EXPECT_EQ(set()->managerStatusTime, 5 * Second);
  PayloadBytes attitude(40);
  // The quaternion starts at byte 4 with w, so this is the level attitude. The device flags are at
  // byte 36.
  attitude.put<f32>(4, 1).put<u16>(36, 28);
  EXPECT_EQ(offer(frameOf(GimbalIds, 285, attitude.bytes), Second), 1u);
  EXPECT_EQ(set()->gimbalDeviceIds, GimbalIds);
  EXPECT_EQ(set()->attitude.w, 1);
  EXPECT_EQ(set()->attitude.x, 0);
  EXPECT_EQ(set()->earthFrame, 1u);
  attitude.put<u16>(36, 28 | 32).put<f32>(4, 0);  // a zero quaternion keeps the last
  offer(frameOf(GimbalIds, 285, attitude.bytes), Second);
  EXPECT_EQ(set()->earthFrame, 1u);
  EXPECT_EQ(set()->attitude.w, 1);
  // Without bit 16, the yaw lock, the attitude no longer counts as given in the earth frame. Both
  // earlier values, 28 and 28 | 32, had it.
  attitude.put<u16>(36, 12);
  offer(frameOf(GimbalIds, 285, attitude.bytes), Second);
  EXPECT_EQ(set()->earthFrame, 0u);

  EXPECT_EQ(offer(frameOf(1 << 8 | 90, 132, PayloadBytes(14).put<u16>(8, 3120).bytes), 6 * Second), 1u);
  // The distance at byte 8 is in centimetres, so 3120 is 31.2 m. The message from 1/91 is refused
  // and changes neither value nor time.
  EXPECT_EQ(set()->rangefinderCentimetres, 3120);
  EXPECT_EQ(offer(frameOf(1 << 8 | 91, 132, PayloadBytes(14).put<u16>(8, 1).bytes), 7 * Second), 0u);
  EXPECT_EQ(set()->rangefinderTime, 6 * Second);

  // Accepted because the attitude messages above made this sender known as the gimbal; the value
  // is then found under the gimbal's own link. A parameter from system 2 is refused.
  EXPECT_EQ(offer(paramValueFrame(GimbalIds, "PITCH_MAX", 30, 0, 1), 8 * Second), 1u);
  frame(9 * Second);
  ParameterRecord* stored = findParameter(&drone->parameters, &set()->gimbalLink, "PITCH_MAX");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->currentValue, 30);
  EXPECT_EQ(offer(paramValueFrame(2 << 8 | 1, "OTHER", 1, 0, 1), Second), 0u);
  EXPECT_EQ(offer(frameOf(AutopilotIds, 30, PayloadBytes(28).bytes), Second), 0u);
}

}  // namespace
