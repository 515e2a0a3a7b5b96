// The per-frame link update without a network: MANUAL_CONTROL and mode
// buttons from the handheld controller, controller bindings, the camera
// link's device kind, and the flight log of every queued packet.
#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Network/Address.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"
#include "TestSupport.h"

namespace {

struct SentMessage {
  u32 messageId;
  MavlinkFrame frame;
};

// The HeapRecord members come from calloc, so drone, link, sockets and keys start all zero and
// SetUp sets a few fields on top. The services member swaps in its recorders while the fixture is
// built and restores the defaults when it is destroyed.
struct UpdateFixture : ::testing::Test {
  RecordedServices services;
  HeapRecord<Drone> drone;
  HeapRecord<DroneLinkState> link;
  HeapRecord<Socket> droneSocket, cameraSocket;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  GamePadState previous = {}, controller = {};
  HeapRecord<KeyboardState> keys;
  // The tests' own cursor into the drone socket's send ring. It moves only in sent(), which then
  // copies it to the socket.
  u8 readIndex = 0;
  void SetUp() override {
    droneSocket->testMode = 1;
    cameraSocket->testMode = 1;
    link->relayClientSocket.testMode = 1;
    preferences.mavlinkConnection.kind = 1;
    const u8 vehicle[4] = {192, 168, 4, 1};
    preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, vehicle, 14550);
    // System id in the high byte, component id in the low one. The mode button test expects its
    // command to be addressed to this 1/1 pair.
    drone->vehicle.autopilotSenderIds = 1 << 8 | 1;
  }
  // Runs one update at the given time in microseconds, then makes this frame's input the previous
  // input. Tests change controller or keys between calls, so a change counts as new in exactly one
  // frame.
  void frame(i64 now, RelayState* relay = nullptr) {
    updateDroneLink(0, droneSocket.get(), cameraSocket.get(), nullptr, mixer.get(), clips.clips, nullptr, nullptr,
                    nullptr, LngLat{}, nullptr, nullptr, nullptr, nullptr, nullptr, &preferences, nullptr, link.get(),
                    drone.get(), relay, nullptr, &previous, &controller, keys.get(), now, 0);
    previous = controller;
    // Without this copy a held key would differ from its previous state in each frame and look
    // newly pressed again.
    memcpy(keys->previousKeyDown, keys->keyDown, sizeof keys->keyDown);
  }
  // The messages queued on the drone socket since the last call.
  std::vector<SentMessage> sent() {
    std::vector<SentMessage> out;
    // Equal indexes mean an empty ring, so a test has to call sent() before the writer goes all
    // the way round. The modulo carries the cursor from the last slot back to slot 0.
    for (; readIndex != droneSocket->writeIndex; readIndex = (u8)((readIndex + 1) % SendRingSlotCount)) {
      const SendSlot& slot = droneSocket->sendRing[readIndex];
      MavlinkFrame f = {};
      // Each slot is parsed from a zeroed frame, so nothing carries over from the slot before, and
      // it is expected to hold one complete message.
      parseMavlinkBytes(&f, slot.data, 0, (i32)slot.writer.position);
      EXPECT_TRUE(f.ready);
      out.push_back(SentMessage{f.messageId, f});
    }
    // Gives the slots just read back to the ring, so the next call starts with what later frames
    // queue.
    droneSocket->readIndex = readIndex;
    return out;
  }
  static int count(const std::vector<SentMessage>& messages, u32 id) {
    int n = 0;
    for (const SentMessage& m : messages) n += m.messageId == id;
    return n;
  }
};

TEST(ManualControl, TheStickOnTheCircleReachesTheSquaresCorner) {
  GamePadState pad = {};
  HeapRecord<KeyboardState> keys;
  struct Case {
    f32 a0, a1, a2, a3;
    i16 x, y, z, r;
  };
  // Expected columns are x, y, z, r. Axis 0 drives r and axis 1 drives z, whose centre is 500;
  // this stick is stretched from circle to square. Axis 2 drives y and axis 3 drives x without
  // stretching: 0.5 and -0.25 give 500 and -250. In the last row the stick's radius is 0.7071, so
  // r is 707 and z is 500 + 353.55, rounded to 854.
  const Case cases[] = {
      {0.707f, 0.707f, 0, 0, 0, 0, 1000, 1000},
      {0, 0, 0, 0, 0, 0, 500, 0},
      {-1, 0, 0.5f, -0.25f, -250, 500, 500, -1000},
      {0, -1, 0, 0, 0, 0, 0, 0},
      {0.5f, 0.5f, 0, 0, 0, 0, 854, 707},  // half way to the corner on the diagonal
  };
  for (const Case& c : cases) {
    pad.axes[0] = c.a0, pad.axes[1] = c.a1, pad.axes[2] = c.a2, pad.axes[3] = c.a3;
    ManualControlValues m = computeManualControl(&pad, keys.get());
    EXPECT_EQ(m.x, c.x) << c.a0 << "," << c.a1;
    EXPECT_EQ(m.y, c.y) << c.a0 << "," << c.a1;
    EXPECT_EQ(m.r, c.r) << c.a0 << "," << c.a1;
    EXPECT_EQ(m.z, c.z) << c.a0 << "," << c.a1;
  }
  // The keys were all up in the table above. Two go down together here, and only the aux values
  // are checked, each at one end of its range or the other.
  setKeyState(KeyPadA + 6, keys.get(), 1);
  setKeyState(KeyPadA + 8, keys.get(), 1);
  ManualControlValues m = computeManualControl(&pad, keys.get());
  EXPECT_EQ(m.aux[0], 1000);
  EXPECT_EQ(m.aux[1], -1000);
  EXPECT_EQ(m.aux[2], -1000);
  EXPECT_EQ(m.aux[3], 1000);
}

TEST_F(UpdateFixture, ManualControlAtLeastFortyMillisecondsApartEvenAtTwoHundredFrames) {
  controller.padKind = ControllerKindHandheld;
  std::vector<i64> times;
  i64 now = 10 * Second;
  // 400 frames of 5 ms make 2 seconds. The ring is drained after each frame, so a message can be
  // stamped with the time of the frame that queued it.
  for (int i = 0; i < 400; ++i) {
    frame(now += 5000);
    for (const SentMessage& m : sent()) {
      if (m.messageId == 69) times.push_back(now);
    }
  }
  // The gap must exceed 40 ms, so with 5 ms frames the tightest spacing is 45 ms, or about 44
  // messages in 2 seconds. More than 40 shows that the limit does not slow the stream much
  // further.
  ASSERT_GT(times.size(), 40u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 40000) << i;
  // Another kind of game pad, or one held by another part, sends none.
  for (u32 holdFlag : {0u, 1u}) {
    // Each pass breaks one condition alone: first another pad kind with the hold flag clear, then
    // the handheld kind with the flag set.
    controller.padKind = holdFlag ? ControllerKindHandheld : 1;
    controller.holdFlag = holdFlag;
    // 100 ms of frames is longer than two sending intervals, so a message that was still allowed
    // would show up.
    for (int i = 0; i < 20; ++i) frame(now += 5000);
    EXPECT_EQ(count(sent(), 69), 0);
  }
}

TEST_F(UpdateFixture, ModeButtonsPressedTogetherSendOneSetMode) {
  controller.padKind = ControllerKindHandheld;
  i64 now = 10 * Second;
  frame(now);
  // Throws away what the first frame queued with no key down, leaving only the messages that
  // follow the key presses.
  sent();
  setKeyState(KeyPadA + 3, keys.get(), 1);  // POSCTL
  setKeyState(KeyPadA + 2, keys.get(), 1);  // RTL
  frame(now += 20000);
  frame(now += 20000);  // still held: nothing new
  std::vector<SentMessage> messages = sent();
  ASSERT_EQ(count(messages, CommandLongId), 1);
  for (const SentMessage& m : messages) {
    if (m.messageId != CommandLongId) continue;
    // Command 176 is MAV_CMD_DO_SET_MODE. Param 1 flags a custom mode, and params 2 and 3 carry
    // PX4's main and sub mode, so 4 and 5 show that RTL won over POSCTL.
    EXPECT_EQ(commandLongCommand(m.frame.payload), 176);
    EXPECT_FLOAT_EQ(commandLongParam1(m.frame.payload), 1);
    EXPECT_FLOAT_EQ(commandLongParam2(m.frame.payload), 4);  // AUTO
    EXPECT_FLOAT_EQ(commandLongParam3(m.frame.payload), 5);  // RTL
    EXPECT_EQ(commandLongTargetSystem(m.frame.payload), 1);
    EXPECT_EQ(commandLongTargetComponent(m.frame.payload), 1);
  }
  // The other two keys are still down, so only this one is new. Held keys must neither repeat
  // their own command nor block a fresh press; which mode is sent is not checked.
  setKeyState(KeyPadA + 1, keys.get(), 1);  // ALTCTL, newly
  frame(now += 20000);
  messages = sent();
  ASSERT_EQ(count(messages, CommandLongId), 1);
}

TEST_F(UpdateFixture, EveryPacketQueuedInAFrameIsLoggedOnce) {
  controller.padKind = ControllerKindHandheld;
  i64 now = 10 * Second;
  for (int i = 0; i < 100; ++i) {
    // The recorder appends across frames, so it is emptied to hold this frame's entries alone.
    services.ownEntries.clear();
    frame(now += 16667);
    std::vector<std::vector<u8>> queued;
    // Walks the ring with a separate index and leaves readIndex alone, because sent() below still
    // has to consume the same slots.
    for (u8 j = readIndex; j != droneSocket->writeIndex; j = (u8)((j + 1) % SendRingSlotCount)) {
      const SendSlot& slot = droneSocket->sendRing[j];
      queued.emplace_back(slot.data, slot.data + slot.writer.position);
    }
    std::vector<std::vector<u8>> logged;
    for (const LoggedEntry& e : services.ownEntries) {
      if (e.type == FlightLogOutgoingDroneMavlink) logged.push_back(e.bytes);
    }
    // Comparing the whole lists checks number, order and bytes at once, so a packet logged twice,
    // left out or logged before a later change to its bytes fails.
    EXPECT_EQ(logged, queued) << i;
    // Moves past this frame's packets. Otherwise they would be counted as queued again in the next
    // frame, whose log starts empty.
    sent();
  }
}

TEST_F(UpdateFixture, TheCameraLinkFollowsTheRtspUrl) {
  struct Case {
    u32 protocol;
    const char* url;
    u32 kindBefore, kindAfter;
    u32 active;
  };
  // Protocol 2 is RTSP. The path video2 shows that merely beginning with "video" is not enough. A
  // NextVision kind is withdrawn when the RTSP address no longer fits, but kept under another
  // protocol, and a Gremsy kind is left alone.
  const Case cases[] = {
      {2, "rtsp://192.168.144.10:554/video", 0, DeviceKindNextVision, 1},
      {2, "rtsp://192.168.144.10:554/live1", 0, DeviceKindNextVision, 1},
      {2, "rtsp://192.168.144.10:554/video2", DeviceKindNextVision, 0, 0},
      {1, "rtsp://192.168.144.10:554/video2", DeviceKindNextVision, DeviceKindNextVision, 0},
      {2, "rtsp://192.168.144.10:554/video2", DeviceKindGremsyVio, DeviceKindGremsyVio, 0},
  };
  // One drone serves all rows. The kind is set anew for each, while cameraLinkActive carries over,
  // so the third row also shows the flag falling from 1 to 0.
  for (const Case& c : cases) {
    preferences.videoStream.protocol = c.protocol;
    preferences.videoStream.rtspUrl = makeString(c.url);
    drone->deviceKind = c.kindBefore;
    frame(10 * Second);
    EXPECT_EQ(drone->deviceKind, c.kindAfter) << c.url;
    EXPECT_EQ(drone->cameraLinkActive, c.active) << c.url;
  }
}

// Bindings through a stand-in that presses the inputs a test names.
struct BindingInputs {
  // Static, so that the lambdas in SetUp can read these without capturing anything. They outlive a
  // single test, which is why SetUp resets them.
  static inline std::vector<i32> pressed;
  static inline std::vector<i32> clicked;
  static inline f32 axisValue;
  static inline i32 axisBinding;
};

struct BindingFixture : UpdateFixture {
  void SetUp() override {
    UpdateFixture::SetUp();
    BindingInputs::pressed.clear();
    BindingInputs::clicked.clear();
    BindingInputs::axisValue = 0;
    BindingInputs::axisBinding = -1;
    // The recorders were installed when the fixture was constructed, so these replacements come
    // after them and last until the services member is destroyed.
    droneLinkServices.getBoundButtonState = [](i32 binding, const Drone*, const GamePadState*, const GamePadState*,
                                               const KeyboardState*, BoundButtonHistory*, i64) {
      BoundButtonState s = {};
      for (i32 b : BindingInputs::pressed) {
        if (b == binding) s.pressed = s.pressedOrRepeat = s.down = 1;
      }
      for (i32 b : BindingInputs::clicked) {
        if (b == binding) s.tapped = 1;
      }
      return s;
    };
    droneLinkServices.getBoundAxisValue = [](i32 binding, const Drone*, const GamePadState*, const KeyboardState*,
                                             i64) { return binding == BindingInputs::axisBinding ? BindingInputs::axisValue : 0.0f; };
    AppBindings* b = &preferences.bindings;
    // Each binding gets its own number, from 1 for pitchGimbal to 14 for setOffboardFlightmode, so
    // an input raises one action unless a test makes two bindings equal. The -1 in axisBinding
    // matches none of them.
    i32 input = 1;
    for (i32* binding : {&b->pitchGimbal, &b->yawGimbal, &b->zoomCamera, &b->recenterGimbal,
                         &b->goToSecondaryGimbalPosition, &b->togglePitchYawOrRecenter, &b->togglePitchZoomOrRecenter,
                         &b->shootPhotoOrStartIntervalPhoto, &b->stopIntervalPhoto, &b->startRecordingVideo, &b->stopRecordingVideo,
                         &b->switchVideoFeedOrRecord, &b->dropOnePayload, &b->setOffboardFlightmode}) {
      *binding = input++;
    }
  }
};

TEST_F(BindingFixture, ButtonsRaiseTheirRequests) {
  AppBindings* b = &preferences.bindings;
  drone->payload.kind = PayloadKindAurex;
  drone->deviceKind = DeviceKindGremsyVio;
  BindingInputs::pressed = {b->dropOnePayload, b->setOffboardFlightmode, b->shootPhotoOrStartIntervalPhoto, b->startRecordingVideo};
  frame(10 * Second);
  EXPECT_EQ(drone->payload.aurexState.commandCounters[AurexCounterStart], 1u);
  EXPECT_EQ(drone->payload.aurexState.dropsRequested, 1u);
  EXPECT_EQ(drone->px4.commandRequests[Px4RequestOffboard], 1u);
  EXPECT_EQ(drone->cameraSummary.recordingFlag, 1u);  // the request became the recording record
  EXPECT_EQ(drone->cameraSummary.startRecordingRequest, 0u);  // and was cleared at the frame's end
  EXPECT_EQ(link->photoButtonHeld, 1u);

  // A photo button that is also the stop button starts interval photos, or
  // stops them while a camera reports them running.
  b->stopIntervalPhoto = b->shootPhotoOrStartIntervalPhoto;
  preferences.photoIntervalS0ForSingle = 2;
  // Replaces the earlier list, so the drop, offboard and recording buttons are released before the
  // next frame.
  BindingInputs::pressed = {b->shootPhotoOrStartIntervalPhoto};
  frame(11 * Second);
  EXPECT_EQ(drone->cameraSummary.intervalSeconds, 2);
  EXPECT_EQ(drone->cameraSummary.intervalStartTime, 11 * Second);
  drone->cameraSummary.intervalCapture = 1;  // as the drivers reported it last frame
  // The button still reads as pressed, and with intervalCapture set the same press now stops: the
  // interval goes from 2 back to 0.
  frame(12 * Second);
  EXPECT_EQ(drone->cameraSummary.intervalSeconds, 0);
  // Without a camera (device kind 0) the buttons ask nothing of one.
  drone->deviceKind = DeviceKindNone;
  frame(13 * Second);
  EXPECT_EQ(drone->cameraSummary.intervalSeconds, 0);
}

TEST_F(BindingFixture, SticksDriveTheGimbalAndToggleA) {
  AppBindings* b = &preferences.bindings;
  b->sticksScalar = 0.5;
  BindingInputs::axisBinding = b->pitchGimbal;
  BindingInputs::axisValue = 1;
  frame(10 * Second);
  EXPECT_EQ(drone->gimbal.active, 1u);  // the pitch target was 35
  BindingInputs::clicked = {b->togglePitchYawOrRecenter};
  frame(11 * Second);
  EXPECT_EQ(link->gimbalToggleA, 1u);
  BindingInputs::clicked.clear();
  drone->deviceKind = DeviceKindMavlinkGimbal;  // no yaw: a click only clears toggle A
  BindingInputs::clicked = {b->togglePitchYawOrRecenter};
  frame(12 * Second);
  EXPECT_EQ(link->gimbalToggleA, 0u);
  // Zoom: 4^(-v dt) per frame.
  BindingInputs::clicked.clear();
  BindingInputs::axisBinding = b->zoomCamera;
  drone->gimbal.wantedTangent = 2;
  drone->cameraStatus[0].verticalTangent = 2;
  // Half a second after the last frame, so dt is 0.5. Full deflection times the 0.5 sticksScalar
  // gives v = 0.5, and the tangent becomes 2 * 4^-0.25, about 1.414, a narrower view.
  frame(12 * Second + 500000);
  EXPECT_EQ(drone->gimbal.zoomRequest, 0u);  // cleared at the frame's end
  EXPECT_DOUBLE_EQ(drone->gimbal.wantedTangent, 2 * pow(4.0, -0.5 * 0.5));
}

// The feed button hands the relay the next stream a client may open: a
// slot's text comes unauthenticated from the drone's link.
TEST_F(BindingFixture, FeedButtonSkipsStreamsNoRtspClientMayOpen) {
  auto announce = [&](i32 i, u16 ids, const char* address) {
    announceCameraStream(&drone->cameraSlots.slots[i], ids, address);
  };
  const char* A = "rtsp://192.168.144.25:8554/main";
  const char* B = "rtsp://192.168.144.26:8554/fpv";
  announce(0, 1 << 8 | 100, A);
  // Placed between the two RTSP streams, so stepping on from A meets this address first and has to
  // pass over it to reach B.
  announce(1, 1 << 8 | 101, "file:///etc/passwd");
  announce(2, 1 << 8 | 102, B);
  drone->deviceKind = DeviceKindMavlinkGimbal;
  preferences.videoStream.protocol = 2;  // "RTSP"
  preferences.videoStream.rtspUrl = makeString(A);
  HeapRecord<RelayState> relay;
  BindingInputs::clicked = {preferences.bindings.switchVideoFeedOrRecord};
  frame(10 * Second, relay.get());
  // Without a relay client the request is settled at once: the station's own
  // stream follows it.
  EXPECT_STREQ(cString(relay->control.text), B);
  EXPECT_STREQ(cString(preferences.videoStream.rtspUrl), B);
  // The click is still listed, so this frame steps again. The station's own address is now B, and
  // the search comes round from slot 2 to slot 0.
  frame(11 * Second, relay.get());
  EXPECT_STREQ(cString(relay->control.text), A);
  EXPECT_STREQ(cString(preferences.videoStream.rtspUrl), A);
}

}  // namespace
