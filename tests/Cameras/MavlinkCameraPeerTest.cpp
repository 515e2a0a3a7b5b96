// The MAVLink camera driver against a fake gimbal, camera and gimbal manager
// built on node-mavlink (tests/peers/fake-mavlink-camera.js) over loopback
// UDP: the "Sony" "α7R IV" is identified and asked for its stream, polled
// every half second, its parameter read and written back, its photo, video
// and zoom commands reach it; the gimbal manager is asked for control while
// another holds it, the pitch stops at 5 degrees up, and rate commands go on
// for a second after the input.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "Cameras/MavlinkCamera.h"
#include "DroneLink/NodePeerRig.h"
#include "DroneLink/ParameterTestSupport.h"
#include "OsLayer/OsLayer.h"
#include "TestSupport.h"

namespace {

struct GimbalRig : NodePeerRig<GimbalRig> {
  HeapRecord<Drone> drone;
  HeapRecord<Preferences> preferences;
  HeapRecord<LinkStatistics> statistics;
  u8 sequence = 0;
  String relayed = {};

  bool start() {
    *preferences = defaultPreferences();
    preferences->fpvCameraOrientation = 613841;
    preferences->appSystemId = 255;
    preferences->appComponentId = 190;
    drone->vehicle.autopilotSenderIds = 1 << 8 | 1;
    return startPeer("fake-mavlink-camera.js", {}, true);
  }
  void service(i64 now) {
    receiveFrames([&](const MavlinkFrame* f) {
      if (handleCameraInformationMessage(f, &drone->cameraSlots, now)) return;
      handleGimbalMavlinkMessage(f, &drone->mavlinkGimbal, drone->cameraDefinitions, &drone->sharedCamera.captures,
                                 &drone->parameters, now);
    });
  }
  // One frame as the drone link runs device kind 3.
  void frame() {
    i64 now = osMonotonicMicroseconds();
    service(now);
    CameraSendRoute route = {socket.get(), peer, &sequence, AppIds, statistics.get()};
    requestCameraInformation(&drone->cameraSlots, nullptr, &route, now);
    memset(drone->recordableCameras, 0, sizeof drone->recordableCameras);
    memset(drone->cameraStatus, 0, sizeof drone->cameraStatus);
    for (CameraStatusEntry& e : drone->cameraStatus) e.streamIndex = 255;
    MavlinkCameraContext c = {&drone->cameraSummary, &drone->gimbal, drone->recordableCameras, drone->cameraStatus,
                              drone->cameraDefinitions, &drone->vehicle, &drone->payload.rangefinderState,
                              &drone->cameraSlots, &drone->parameters, preferences.get(), &relayed, peer,
                              socket.get(), &sequence, AppIds, statistics.get()};
    controlMavlinkCamera(&drone->mavlinkGimbal, &c, now);
    CameraSummary* camera = &drone->cameraSummary;
    camera->photoRequest = camera->stopIntervalRequest = camera->startRecordingRequest = 0;
    camera->stopRecordingRequest = 0;
    service(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<Json> commands(int command) { return eventsWith("command", "command", command); }
  bool cameraReady() {
    const GimbalCameraSet* set = &drone->mavlinkGimbal;
    const CameraSlot* slot = nullptr;
    for (const CameraSlot& s : drone->cameraSlots.slots) {
      if (s.senderIds == CameraIds) slot = &s;
    }
    return set->cameraCount == 1 && slot && cameraSlotStreamUri(slot) &&
           drone->cameraDefinitions[0].loadedFile == DefinitionSonyA7r4V824;
  }
};

f64 commandParam(const Json& e, int i) {
  return e["params"].items[i].kind == Json::Number ? e["params"].items[i].number : NAN;
}

TEST(MavlinkCameraPeer, TheSonyCameraIsIdentifiedPolledAndDriven) {
  GimbalRig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(rig.runUntil([&] { return rig.cameraReady(); }));
  const GimbalCameraSet* set = &rig.drone->mavlinkGimbal;
  EXPECT_EQ(set->entries[0].kind, MavlinkCameraSonyA7r4);
  EXPECT_EQ(set->mainCameraKind, (u32)MavlinkCameraSonyA7r4);
  // The camera may answer before its script's record of the request reaches us.
  ASSERT_TRUE(rig.runUntil([&] { return !rig.commands(521).empty() && !rig.commands(512).empty(); }));
  std::vector<Json> stream = rig.commands(512);
  EXPECT_EQ(commandParam(stream[0], 0), 269);
  EXPECT_EQ(stream[0]["sysid"].integer(), 255);
  EXPECT_EQ(stream[0]["compid"].integer(), 190);

  // The polls: settings, capture status and both storages every half second.
  size_t before = rig.commands(522).size();
  rig.runFor(3);
  ASSERT_TRUE(rig.runUntil([&] { return rig.commands(522).size() >= before + 5; }));
  for (int command : {522, 527, 525}) {
    std::vector<Json> polls = rig.commands(command);
    SCOPED_TRACE(command);
    ASSERT_GE(polls.size(), 5u);
    std::vector<i64> gaps;
    for (size_t i = 1; i < polls.size(); ++i) {
      if (command == 525 && i % 2 == 1) {  // the pair: storage 0, then storage 1
        EXPECT_EQ(commandParam(polls[i - 1], 0), 0);
        EXPECT_EQ(commandParam(polls[i], 0), 1);
        continue;
      }
      gaps.push_back(polls[i]["t"].integer() - polls[i - 1]["t"].integer());
    }
    std::sort(gaps.begin(), gaps.end());
    i64 median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 400);
    EXPECT_LE(median, 700);
    EXPECT_TRUE(std::isnan(commandParam(polls.back(), 1)));
  }
  EXPECT_TRUE(rig.runUntil([&] { return rig.drone->mavlinkGimbal.sdPresent == 1; }));
  EXPECT_EQ(rig.drone->mavlinkGimbal.imageCount, 12u);

  // A wanted value reaches the camera (read first, then set) and reads back.
  ParameterRecord* destination = gimbalCameraImageDestination(set, rig.drone->cameraDefinitions);
  ASSERT_NE(destination, nullptr);
  // A value never reported is read first: the wanted value needs its type,
  // and is held until the answer gives it. The answer and the set's echo may
  // land in one frame, so only the order the camera saw them in is checked.
  setWantedParameterValue(destination, 2, osMonotonicMicroseconds());
  ASSERT_TRUE(rig.runUntil([&] { return destination->receiveTime != 0 && destination->currentValue == 2; }));
  // The camera's account of the set may reach the test after its answer
  // reached the program.
  ASSERT_TRUE(rig.runUntil([&] { return !rig.node.all("param-set").empty(); }));
  std::vector<Json> reads = rig.node.all("param-read"), sets = rig.node.all("param-set");
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.back()["name"].str(), "CAM_IMGDEST");
  EXPECT_EQ(sets.back()["value"].integer(), 2);
  EXPECT_EQ(sets.back()["type"].integer(), 1);
  bool readFirst = false;
  for (const Json& r : reads) readFirst |= r["name"].str() == "CAM_IMGDEST" && r["t"].integer() <= sets[0]["t"].integer();
  EXPECT_TRUE(readFirst);

  // Photo and video requests become their commands, sent under the app's ids.
  struct Case {
    u32* request;
    int command;
    f64 p1, p2;
  } cases[] = {
      {&rig.drone->cameraSummary.photoRequest, 2000, 0, 0},
      {&rig.drone->cameraSummary.stopIntervalRequest, 2001, 0, NAN},
      {&rig.drone->cameraSummary.startRecordingRequest, 2500, 6, 10},
      {&rig.drone->cameraSummary.stopRecordingRequest, 2501, NAN, NAN},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    *k.request = 1;
    ASSERT_TRUE(rig.runUntil([&] { return !rig.commands(k.command).empty(); }));
    Json sent = rig.commands(k.command)[0];
    EXPECT_EQ(sent["target"].integer(), 100);
    EXPECT_EQ(sent["sysid"].integer(), 255);
    auto same = [](f64 a, f64 b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(commandParam(sent, 0), k.p1));
    EXPECT_TRUE(same(commandParam(sent, 1), k.p2));
  }

  // Zoom to twice: steps of 531 at least 0.25 s apart while the camera reports no change.
  rig.drone->gimbal.zoomRequest = 1;
  rig.drone->gimbal.wantedTangent = rig.drone->cameraStatus[0].verticalTangent / 2;
  f64 wanted = rig.drone->gimbal.wantedTangent;
  std::vector<i64> zoomTimes;
  ASSERT_TRUE(rig.runUntil([&] {
    rig.drone->gimbal.wantedTangent = wanted;
    noteSendTime(rig.drone->mavlinkGimbal.lastZoomCommandTime, &zoomTimes);
    return rig.commands(531).size() >= 5;
  }));
  std::vector<Json> zoom = rig.commands(531);
  for (size_t i = 0; i < zoom.size(); ++i) {
    EXPECT_EQ(commandParam(zoom[i], 0), 1);
    EXPECT_EQ(commandParam(zoom[i], 1), 1);
  }
  EXPECT_GE(zoomTimes.size(), zoom.size());
  EXPECT_GE(shortestSpacing(zoomTimes), 250000);
}

TEST(MavlinkCameraPeer, TheGimbalIsAskedForControlLimitedAndRateDriven) {
  GimbalRig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(rig.runUntil([&] { return rig.cameraReady() && rig.drone->mavlinkGimbal.managerStatusTime != 0; }));
  // 2/1 holds control: 1001 to the autopilot with the app's ids, then the manager names the app.
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->mavlinkGimbal.primaryControlIds == AppIds; }));
  std::vector<Json> configure = rig.commands(1001);
  ASSERT_FALSE(configure.empty());
  EXPECT_EQ(configure[0]["target"].integer(), 1);
  EXPECT_EQ(commandParam(configure[0], 0), 255);
  EXPECT_EQ(commandParam(configure[0], 1), 190);
  EXPECT_EQ(commandParam(configure[0], 2), -1);
  EXPECT_TRUE(rig.commands(205).empty());

  // At 4 degrees up an upward input of 20 deg/s would pass the limit: pitch 5.
  rig.node.command(R"({"op":"pitch","degrees":4})");
  ASSERT_TRUE(rig.node.next("pitched", &rig.cursor));
  ASSERT_TRUE(rig.runUntil([&] {
    f64 p = quaternionToYawPitchRoll(rig.drone->gimbal.attitude).pitchDegrees;
    return p > 3.9 && p < 4.1;
  }));
  rig.drone->gimbal.pitchTarget = 20;
  std::vector<i64> mountTimes;
  ASSERT_TRUE(rig.runUntil([&] {
    noteSendTime(rig.drone->mavlinkGimbal.lastGimbalCommandTime, &mountTimes);
    return rig.commands(205).size() >= 3;
  }));
  std::vector<Json> mount = rig.commands(205);
  for (size_t i = 0; i < mount.size(); ++i) {
    EXPECT_EQ(commandParam(mount[i], 0), 5);
    EXPECT_EQ(commandParam(mount[i], 6), 2);
    EXPECT_EQ(mount[i]["target"].integer(), 1);
  }
  EXPECT_GE(mountTimes.size(), mount.size());
  EXPECT_GE(shortestSpacing(mountTimes), 100000);

  // Level, a downward input: rate commands; released: rate 0 for one second, then none.
  rig.node.command(R"({"op":"pitch","degrees":0})");
  ASSERT_TRUE(rig.node.next("pitched", &rig.cursor));
  rig.drone->gimbal.pitchTarget = 0;
  ASSERT_TRUE(rig.runUntil([&] { return std::fabs(quaternionToYawPitchRoll(rig.drone->gimbal.attitude).pitchDegrees) < 0.1; }));
  rig.drone->gimbal.pitchTarget = -25;
  ASSERT_TRUE(rig.runUntil([&] {
    for (const Json& e : rig.node.all("manual")) {
      if (e["pitchRate"].number == -0.5) return true;
    }
    return false;
  }));
  rig.drone->gimbal.pitchTarget = 0;
  rig.runFor(3.5);
  std::vector<Json> manual = rig.node.all("manual");
  i64 lastMoving = -1, lastZero = -1;
  for (const Json& e : manual) {
    EXPECT_EQ(e["flags"].integer(), 12);
    EXPECT_EQ(e["target"].items[0].integer(), 1);
    EXPECT_EQ(e["target"].items[1].integer(), 1);
    EXPECT_EQ(e["pitch"].kind, Json::Text);  // NaN
    if (e["pitchRate"].number != 0) lastMoving = e["t"].integer();
    else lastZero = e["t"].integer();
  }
  ASSERT_GT(lastZero, lastMoving);
  // A second of rate 0 after the last input (arrival times on a loaded
  // machine may lag the sends).
  EXPECT_LE(lastZero - lastMoving, 2000);
  size_t settled = rig.node.all("manual").size();
  rig.runFor(1);
  EXPECT_EQ(rig.node.all("manual").size(), settled);
}

}  // namespace
