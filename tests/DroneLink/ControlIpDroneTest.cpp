// The per-frame control of a drone: the ground-station HEARTBEAT, the
// telemetry and low-altitude voice, the camera the slots report, and the
// flight logger's copies of the telemetry.
#include "DroneLink/ControlIpDrone.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "DroneLink/DroneTestSupport.h"
#include "TestSupport.h"

namespace {

struct ControlFixture : ::testing::Test {
  RecordedServices services;
  HeapRecord<Drone> drone;
  HeapRecord<LinkStatistics> out;
  HeapRecord<Socket> socket;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  void SetUp() override { socket->testMode = 1; }
  void frame(i64 now) {
    CameraDriverLink camera = {socket.get(), drone->linkAddress, &drone->linkSequence, 183 << 8, out.get(), nullptr};
    controlIpDrone(socket.get(), out.get(), 100, &camera, 1, nullptr, mixer.get(), clips.clips, nullptr, nullptr,
                   nullptr, nullptr, nullptr, &preferences, drone.get(), nullptr, nullptr, LngLat{}, now, 0,
                   nullptr);
  }
  int queued() { return (socket->writeIndex + SendRingSlotCount - socket->readIndex) % SendRingSlotCount; }
};

TEST_F(ControlFixture, HeartbeatEverySixtyFirstFrameAndOnTheFirstFreeSlot) {
  std::vector<int> sentAt;
  i64 start = 10 * Second;
  for (int i = 0; i < 200; ++i) {
    int before = queued();
    frame(start + (i64)i * Second / 60);
    if (queued() > before) sentAt.push_back(i);
  }
  EXPECT_EQ(sentAt, (std::vector<int>{0, 61, 122, 183}));
  const SendSlot& slot = socket->sendRing[0];
  const std::vector<u8> expected =
      makeFrame(1, 0, 183 << 8, 0, std::vector<u8>{0, 0, 0, 0, 6, 8, 192, 4, 3});
  EXPECT_EQ(std::vector<u8>(slot.data, slot.data + slot.writer.position), expected);

  // A full ring: it goes out on the first frame with a free slot.
  socket->writeIndex = (u8)((socket->readIndex + SendRingSlotCount - 1) % SendRingSlotCount);
  i64 now = start + 300 * FrameTime;
  frame(now);
  frame(now + FrameTime);
  EXPECT_EQ(queued(), SendRingSlotCount - 1);
  socket->readIndex = (u8)((socket->readIndex + 1) % SendRingSlotCount);
  frame(now + 2 * FrameTime);
  EXPECT_EQ(queued(), SendRingSlotCount - 1);
  EXPECT_EQ(drone->control.lastHeartbeatTime, now + 2 * FrameTime);
}

// None sent yet: the first goes in the first frame, also within the
// program's first second (the link runs before the window is made).
TEST_F(ControlFixture, TheFirstHeartbeatGoesInTheFirstFrameHoweverEarly) {
  for (i64 start : {(i64)1000, (i64)300000, 10 * Second}) {
    memset(drone.get(), 0, sizeof(Drone));
    socket->readIndex = socket->writeIndex;
    frame(start);
    EXPECT_EQ(queued(), 1) << start;
    EXPECT_EQ(drone->control.lastHeartbeatTime, start);
    frame(start + Second);  // then once a second
    EXPECT_EQ(queued(), 1) << start;
  }
}

TEST_F(ControlFixture, TelemetryLostAndRegainedOnceEach) {
  i64 now = 10 * Second;
  for (int i = 0; i < 120; ++i) frame(now += FrameTime);
  EXPECT_TRUE(clips.take(mixer.get()).empty());  // never heard: neither
  drone->vehicle.lastMessageTime = now;
  for (int i = 0; i < 200; ++i) frame(now += FrameTime);
  EXPECT_EQ(clips.take(mixer.get()), std::vector<int>{VoiceClipTelemetryLost});
  drone->vehicle.lastMessageTime = now;
  for (int i = 0; i < 10; ++i) {
    frame(now += FrameTime);
    drone->vehicle.lastMessageTime = now;
  }
  EXPECT_EQ(clips.take(mixer.get()), std::vector<int>{VoiceClipTelemetryRegained});
}

TEST_F(ControlFixture, LowAltitudeWarnsOnceOnTheWayDown) {
  RecordedServices::elevation = 300;  // flat ground, home known
  preferences.lowAltitudeWarningM = 30;
  i64 now = 10 * Second;
  for (f64 height = 40; height >= 20; height -= 0.5) {
    drone->vehicle.relativeAltitude = height;
    frame(now += FrameTime);
  }
  for (int i = 0; i < 300; ++i) frame(now += FrameTime);  // hovering at 20 m
  drone->vehicle.relativeAltitude = 25;
  for (int i = 0; i < 300; ++i) frame(now += FrameTime);
  EXPECT_EQ(clips.take(mixer.get()), std::vector<int>{VoiceClipLowAltitude});
  // Without a known elevation nothing is said.
  RecordedServices::elevation = NAN;
  drone->vehicle.relativeAltitude = 40;
  frame(now += Second);
  drone->vehicle.relativeAltitude = 20;
  frame(now += Second);
  EXPECT_TRUE(clips.take(mixer.get()).empty());
}

TEST_F(ControlFixture, TheCameraSlotsDecideTheDeviceKind) {
  struct Case {
    const char* vendor;
    const char* model;
    u32 kind;
  };
  const Case cases[] = {
      {"Gremsy", "Vio Payload G1", DeviceKindGremsyVio}, {"Gremsy", "Lynx Payload", DeviceKindGremsyLynx},
      {"WORKSWELL", "WIRIS-Pro", DeviceKindMavlinkCamera}, {"Sony", "\xCE\xB1" "7R IV", DeviceKindMavlinkGimbal},
      {"Arducam Technology Co., Ltd.", "anything", DeviceKindMavlinkGimbal}, {"Gremsy", "Vio Payload X", 0},
  };
  for (const Case& c : cases) {
    memset(drone.get(), 0, sizeof(Drone));
    CameraSlot* slot = &drone->cameraSlots.slots[1];
    slot->informationReceived = 1;
    slot->senderIds = 1 << 8 | 100;
    memcpy(slot->vendor, c.vendor, strlen(c.vendor));
    memcpy(slot->model, c.model, strlen(c.model));
    frame(10 * Second);
    EXPECT_EQ(drone->deviceKind, c.kind) << c.vendor << " " << c.model;
  }
  EXPECT_EQ(drone->gremsyVio.cameraIds, 0);
  memset(drone.get(), 0, sizeof(Drone));
  drone->cameraSlots.slots[0].informationReceived = 1;
  memcpy(drone->cameraSlots.slots[0].vendor, "Gremsy", 6);
  memcpy(drone->cameraSlots.slots[0].model, "Vio Payload G1", 14);
  drone->cameraSlots.slots[0].senderIds = 1 << 8 | 154;
  frame(10 * Second);
  EXPECT_EQ(drone->gremsyVio.cameraIds, 1 << 8 | 154);
}

// The camera a slot names is driven through the handlers the test program
// installed at its start; without them the link still sends its HEARTBEAT,
// chooses the device kind and drops the keys no camera takes.
TEST_F(ControlFixture, TheCameraDriverRunsThroughTheHandlerTable) {
  for (bool installed : {true, false}) {
    DroneLinkHandlers kept = droneLinkHandlers;
    if (!installed) droneLinkHandlers = DroneLinkHandlers{};
    memset(drone.get(), 0, sizeof(Drone));
    memset(socket.get(), 0, sizeof(Socket));
    socket->testMode = 1;
    CameraSlot* slot = &drone->cameraSlots.slots[0];
    slot->informationReceived = 1;
    slot->senderIds = 1 << 8 | 154;
    memcpy(slot->vendor, "Gremsy", 6);
    memcpy(slot->model, "Vio Payload G1", 14);
    drone->cameraKeyCode = 7;
    frame(10 * Second);
    droneLinkHandlers = kept;
    EXPECT_EQ(drone->deviceKind, (u32)DeviceKindGremsyVio) << installed;
    // The HEARTBEAT, and the driver's requests to the camera when it ran.
    EXPECT_EQ(queued() > 1, installed) << queued();
    EXPECT_EQ(drone->cameraKeyCode, 0) << installed;
  }
}

TEST_F(ControlFixture, TheLoggersListTakesTheTelemetryCopiesInOrderUntilFull) {
  MavlinkFrame f = frameOf(1 << 8 | 1, 24, std::vector<u8>(52, 1));
  drone->vehicle.gpsRawCopy.copy = copyMavlinkFrame(&f, drone->vehicle.gpsRawCopy.bytes, 64, 1);
  MavlinkFrame h = frameOf(1 << 8 | 1, 0, std::vector<u8>(9, 2), 1);
  drone->heartbeatCopy.copy = copyMavlinkFrame(&h, drone->heartbeatCopy.bytes, 21, 1);
  frame(10 * Second);
  ASSERT_EQ(services.ownItems.size(), 3u);  // the two copies, then the position entry
  EXPECT_EQ(services.ownItems[0], &drone->heartbeatCopy.copy);
  EXPECT_EQ(services.ownItems[1], &drone->vehicle.gpsRawCopy.copy);
  EXPECT_EQ(services.ownItems[2], &drone->control.positionEntry.entry);
  EXPECT_EQ(services.types(), std::vector<u32>{FlightLogAugmentedPosition});
  EXPECT_EQ(services.ownEntries[0].bytes.size(), 36u);

  services.ownItems.assign(FlightLogPendingCapacity, nullptr);
  frame(11 * Second);
  EXPECT_EQ(services.ownItems.size(), (size_t)FlightLogPendingCapacity);
}

}  // namespace
