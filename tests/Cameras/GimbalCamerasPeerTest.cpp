// The NextVision, Pixy U and Workswell drivers against fake cameras built on
// node-mavlink (tests/peers/fake-gimbal-cameras.js) over loopback UDP: the
// telemetry they send is taken, and the commands and parameter messages the
// drivers send arrive with the right ids, parameters and cadence.
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "Cameras/CameraSlots.h"
#include "Cameras/GimbalDriverRig.h"
#include "Cameras/NextVision.h"
#include "Cameras/PixyU.h"
#include "Cameras/Workswell.h"
#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/NodePeerRig.h"
#include "OsLayer/OsLayer.h"

namespace {

// System 183, component 0. Tests check for these ids at the peer to show that a driver sends under
// the ids of its link.
const u16 GimbalPeerSenderIds = 183 << 8;

// Runs one driver against one fake camera process. A test calls start() first, then sets driver,
// and only then runs frames: frame() calls driver each time, and an empty std::function throws.
struct GimbalPeerRig : NodePeerRig<GimbalPeerRig> {
  HeapRecord<Drone> drone;
  HeapRecord<LinkStatistics> statistics;
  Preferences preferences = defaultPreferences();
  u8 sequence = 0;
  CameraDriverLink link = {};
  std::function<void(i64)> driver;

  bool start(const std::vector<std::string>& arguments) {
    if (!startPeer("fake-gimbal-cameras.js", arguments, true)) return false;
    // The link keeps pointers to the rig's own counter and statistics, so the rig must stay where
    // it is while a driver uses it.
    link = CameraDriverLink{socket.get(), peer, &sequence, GimbalPeerSenderIds, statistics.get(), nullptr};
    return true;
  }
  void service(i64 now) {
    // Every frame is offered to all three handlers, whichever camera is being played, so each has
    // to leave alone what is not meant for it.
    receiveFrames([&](const MavlinkFrame* f) {
      Drone* d = drone.get();
      handleMavlinkCameraMessage(f, &d->mavlinkCamera, &d->sharedCamera.captures, &d->parameters, now);
      handlePixyUMessage(f, &d->pixyU, &d->parameters, now);
      handleNextVisionMessage(f, &d->nextVision, &d->sharedCamera.captures, now);
    });
  }
  void frame() {
    i64 now = osMonotonicMicroseconds();
    // Received before the driver runs, so that it acts on the newest telemetry, and again
    // afterwards to pick up quick answers. Both passes use the same time.
    service(now);
    driver(now);
    service(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<Json> commands(i64 command) { return eventsWith("command", "command", command); }
};

// The index counts from 0, so param(c, 0) is the command's first parameter. JSON has no NaN, so
// one arrives as text and is turned back here.
double param(const Json& command, int index) {
  const Json& p = command["params"].items[(size_t)index];
  return p.kind == Json::Text ? NAN : p.number;
}

TEST(GimbalCamerasPeer, NextVisionTelemetryIsTakenAndItsPointingCommandsAlternateByAHundredth) {
  GimbalPeerRig rig;
  ASSERT_TRUE(rig.start({"--device", "nextvision"}));
  rig.driver = [&](i64 now) {
    rig.drone->deviceKind = DeviceKindNextVision;
    controlNextVision(rig.drone.get(), &rig.link, &rig.preferences, now);
  };
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->nextVision.type0Time != 0; }));
  EXPECT_EQ(rig.drone->nextVision.azimuth, 10);
  EXPECT_EQ(rig.drone->nextVision.elevation, 60);
  EXPECT_EQ(rig.drone->nextVision.statusValue, 36.5f);
  EXPECT_EQ(rig.drone->nextVision.indicatorA, 1);
  // Set once, while the driver runs on every frame. The condition below wants exactly one such
  // command, so a request that was not cleared would soon push the count past 1.
  rig.drone->nextVision.nucRequest = 1;
  ASSERT_TRUE(rig.runUntil([&] {
    std::vector<Json> sent = rig.commands(203);
    int pointing = 0, nuc = 0;
    for (const Json& c : sent) {
      pointing += param(c, 0) == 0 && (param(c, 1) == 4 || param(c, 1) == 5);
      nuc += param(c, 0) == 11;
    }
    return pointing >= 4 && nuc == 1;
  }));
  std::vector<double> third;
  for (const Json& c : rig.commands(203)) {
    EXPECT_EQ(c["target"].integer(), 1 << 8);
    EXPECT_EQ(c["sysid"].integer(), 183);
    EXPECT_EQ(c["compid"].integer(), 0);
    if (param(c, 0) == 0 && (param(c, 1) == 4 || param(c, 1) == 5)) third.push_back(param(c, 2));
  }
  // The difference is taken without its sign because the value goes up and down in turn. The
  // tolerance allows for the parameter having travelled as a 32-bit float.
  for (size_t i = 1; i < third.size(); ++i) EXPECT_NEAR(std::fabs(third[i] - third[i - 1]), 0.01, 1e-4) << i;
  // No storage report: its stream is asked for.
  bool storageAsked = false;
  for (const Json& c : rig.commands(203)) storageAsked |= param(c, 0) == 12 && param(c, 1) == 6 && param(c, 2) == 1;
  EXPECT_TRUE(storageAsked);
}

TEST(GimbalCamerasPeer, PixyUFirmware757IsCommandedWithMirroredAngles) {
  struct Case {
    const char* version;
    double sign;
  } cases[] = {{"7.5.7", -1}, {"7.5.8", 1}};
  for (const Case& c : cases) {
    GimbalPeerRig rig;
    ASSERT_TRUE(rig.start({"--device", "pixyu", "--version", c.version}));
    // No pitch is asked for until the firmware version is known: a command sent earlier could not
    // yet be mirrored and would carry the wrong sign for 7.5.7.
    rig.driver = [&](i64 now) {
      // The sticks ask for 20 degrees per second upwards.
      rig.drone->gimbal.pitchTarget = pixyUFirmwareVersion(&rig.drone->pixyU) != 0 ? 20 : 0;
      controlPixyU(rig.drone.get(), &rig.link, nullptr, now);
    };
    ASSERT_TRUE(rig.runUntil([&] { return rig.commands(205).size() >= 3; })) << c.version;
    EXPECT_EQ(rig.drone->pixyU.sender, 1 << 8 | 154);
    for (const Json& m : rig.commands(205)) {
      EXPECT_EQ(m["target"].integer(), 1 << 8 | 154);
      EXPECT_EQ(param(m, 5), 1);
      EXPECT_EQ(param(m, 6), 2);
      // Commands from before the version arrived carry 0, which has no sign to check.
      if (param(m, 0) != 0) {
        EXPECT_EQ(param(m, 0) > 0 ? 1 : -1, c.sign) << c.version << " " << param(m, 0);
      }
    }
    YawPitchRoll a = quaternionToYawPitchRoll(rig.drone->gimbal.attitude);
    // The attitude is mirrored as well: +20 degrees is expected for 7.5.7 and -20 for 7.5.8.
    EXPECT_NEAR(a.pitchDegrees, c.sign * -20, 1e-3) << c.version;
  }
}

TEST(GimbalCamerasPeer, WorkswellIsPolledZoomedAndItsLayoutRoundTrips) {
  GimbalPeerRig rig;
  ASSERT_TRUE(rig.start({"--device", "workswell"}));
  rig.drone->mavlinkCamera.senderIds = 1 << 8 | 100;
  bool zooming = false;
  // The program's time of each command it queued, by command: the peer's
  // receive times would add a loaded machine's delays to the cadence.
  std::map<u16, std::vector<i64>> queuedAt;
  rig.driver = [&](i64 now) {
    // Asked again on each frame until the first value arrives, since the later layout check starts
    // from a received value.
    if (rig.drone->mavlinkCamera.layoutMain.receiveTime == 0) requestParameterRead(&rig.drone->mavlinkCamera.layoutMain, now);
    rig.drone->gimbal.zoomRequest = zooming;
    // A third of the full view's tangent is a zoom of 3, the figure checked at the end of the
    // test.
    rig.drone->gimbal.wantedTangent = rig.drone->cameraStatus[0].verticalTangent / 3;
    Socket* socket = rig.socket.get();
    u8 from = socket->writeIndex;
    controlWorkswellCamera(rig.drone.get(), &rig.link, &rig.preferences, now);
    // Walks the ring entries this driver call added, from the write index noted beforehand to the
    // present one, wrapping at the end of the ring.
    for (u8 i = from; i != socket->writeIndex; i = (u8)((i + 1) % SendRingSlotCount)) {
      MavlinkFrame f = {};
      parseMavlinkBytes(&f, socket->sendRing[i].data, 0, (i32)socket->sendRing[i].writer.position);
      // The command id sits in bytes 28 and 29. MAVLink 2 drops trailing zero bytes, so the length
      // has to be checked before they are read.
      if (f.ready && f.messageId == CommandLongId && f.payloadLength >= 30) {
        queuedAt[(u16)(f.payload[28] | f.payload[29] << 8)].push_back(now);
      }
    }
  };
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->mavlinkCamera.mode == 1 && rig.commands(527).size() >= 4; }));
  for (u16 command : {522, 527}) {
    const std::vector<i64>& times = queuedAt[command];
    // The peer may not yet have logged the latest command, but it cannot have received more than
    // were queued.
    EXPECT_GE(times.size(), rig.commands(command).size()) << command;
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 500000) << command;  // 0.5 s
    for (const Json& p : rig.commands(command)) EXPECT_EQ(p["target"].integer(), 1 << 8 | 100);
  }
  // The wanted layout reaches the camera and reads back.
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->mavlinkCamera.layoutMain.receiveTime != 0; }));
  setWantedParameterValue(&rig.drone->mavlinkCamera.layoutMain, 2, osMonotonicMicroseconds());
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->mavlinkCamera.layoutMain.currentValue == 2; }));
  // The camera's account of the set it took may reach the test after its
  // answer reached the program.
  EXPECT_TRUE(rig.runUntil([&] {
    bool set = false;
    for (const Json& p : rig.node.all("param")) set |= p["name"].str() == "ext-set" && p["value"].integer() == 2;
    return set;
  }));
  // Layout 2 with the visible picture main: the whole frame.
  rig.frame();
  EXPECT_EQ(rig.drone->cameraStatus[0].crop[1], 1);

  // The driver lambda holds this variable by reference, so the next frame already asks for zoom.
  zooming = true;
  ASSERT_TRUE(rig.runUntil([&] { return !rig.commands(203).empty(); }));
  EXPECT_NEAR(param(rig.commands(203)[0], 1), 3, 1e-3);
  EXPECT_TRUE(std::isnan(param(rig.commands(203)[0], 0)));
}

}  // namespace
