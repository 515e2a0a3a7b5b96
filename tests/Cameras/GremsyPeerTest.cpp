// The Gremsy drivers through the drone link's receive path and per-frame
// control against fake payloads built on node-mavlink
// (tests/peers/fake-gremsy.js) over loopback UDP: each payload is identified
// from its camera, and each script's record of what it received shows the
// senders, targets, parameters and cadence the drivers use.
#include <chrono>
#include <functional>
#include <thread>

#include "Cameras/CameraDefinition.h"
#include "Cameras/GremsyDrivers.h"
#include "DroneLink/ControlIpDrone.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/NodePeerRig.h"
#include "DroneLink/ParameterTestSupport.h"
#include "Foundation/DateTime.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "TestSupport.h"

namespace {

struct GremsyRig : NodePeerRig<GremsyRig> {
  HeapRecord<Drone> drone;
  HeapRecord<LinkStatistics> in, out;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  TakeoffLocation takeoff = {};
  Preferences preferences = defaultPreferences();

  bool start(const std::vector<std::string>& arguments) {
    preferences.appSystemId = AppIds >> 8;
    preferences.appComponentId = AppIds & 0xFF;
    if (!startPeer("fake-gremsy.js", arguments, true)) return false;
    drone->linkAddress = peer;
    return true;
  }
  // Sends what is queued and takes every datagram that has arrived through
  // the drone link's receive path.
  void service(i64 now) {
    receivePackets([&](const ReceivedPacket& packet) {
      processDroneLinkBytes(packet.source, packet.data, (i32)packet.length, 0, socket.get(), out.get(), in.get(),
                            mixer.get(), clips.clips, &takeoff, drone.get(), nullptr, &preferences, nullptr, nullptr,
                            nullptr, now, 0, nullptr, nullptr);
    });
  }
  void frame() {
    i64 now = osMonotonicMicroseconds();
    service(now);
    drone->linkAddress = peer;
    // What the drone link prepares before the drivers run.
    memset(drone->recordableCameras, 0, sizeof drone->recordableCameras);
    CameraDriverLink camera = {socket.get(), peer, &drone->linkSequence, AppIds, out.get(), nullptr};
    controlIpDrone(socket.get(), out.get(), 100, &camera, 0, nullptr, mixer.get(), clips.clips, nullptr, nullptr,
                   nullptr, nullptr, nullptr, &preferences, drone.get(), nullptr, nullptr, LngLat{}, now,
                   UnixEpochMsSince1601 + 1700000000000ll, nullptr);
    service(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Messages the script received, by name and optional target.
  std::vector<Json> received(const std::string& name, int targetSystem = -1, int targetComponent = -1) {
    std::vector<Json> found;
    for (const Json& e : node.all("rx")) {
      if (!e.has("name") || e["name"].str() != name) continue;
      const Json& f = e["fields"];
      if (targetSystem >= 0 && f["target_system"].integer() != targetSystem) continue;
      if (targetComponent >= 0 && f["target_component"].integer() != targetComponent) continue;
      found.push_back(e);
    }
    return found;
  }
  std::vector<Json> commands(int command, int targetSystem, int targetComponent) {
    std::vector<Json> found;
    for (const Json& e : received("COMMAND_LONG", targetSystem, targetComponent)) {
      if (e["fields"]["command"].integer() == command) found.push_back(e);
    }
    return found;
  }
};

bool allFrom(const std::vector<Json>& events, int sysid, int compid) {
  for (const Json& e : events) {
    if (e["sysid"].integer() != sysid || e["compid"].integer() != compid) return false;
  }
  return !events.empty();
}

TEST(GremsyPeer, LynxIsDrivenThroughItsGimbalOnboardComputerAndCamera) {
  GremsyRig rig;
  ASSERT_TRUE(rig.start({"--device", "lynx"}));
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->deviceKind == DeviceKindGremsyLynx; }));
  EXPECT_EQ(rig.drone->gremsyLynx.cameraIds, 1 << 8 | 100);
  // The gimbal's versions and the onboard computer's temperatures come back.
  ASSERT_TRUE(rig.runUntil([&] {
    const GremsyLynxState& s = rig.drone->gremsyLynx;
    const CameraDefinitionXml* d = &rig.drone->cameraDefinitions[0];
    i32 source = findCameraDefinitionParameter(d, "C_SOURCE");
    return s.versionZ.receiveTime != 0 && s.irTempMax.receiveTime != 0 && d->loadedFile == DefinitionGremsyLynx &&
           source >= 0 && d->parameters[source].value.receiveTime != 0;
  }));
  EXPECT_EQ(rig.drone->gremsyLynx.versionX.currentValue, 7);
  EXPECT_EQ(rig.drone->gremsyLynx.irTempMax.currentValue, 61.5);
  // A photo: the camera counts it and the ring shows it.
  rig.drone->cameraSummary.photoRequest = 1;
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->sharedCamera.captures.count > 0; }));
  EXPECT_STREQ((const char*)rig.drone->sharedCamera.captures.texts[0], "Lynx Photo 1");
  // Infrared wanted: C_SOURCE 2 reaches the camera and reads back.
  rig.drone->gremsyLynx.infraredRequest = 1;
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->gremsyLynx.infraredActive == 1; }));

  // Everything went out as 1/191: attitude to 1/154, reads to 1/26, commands to the camera.
  std::vector<Json> attitude = rig.received("GIMBAL_DEVICE_SET_ATTITUDE", 1, 154);
  EXPECT_TRUE(allFrom(attitude, 1, 191));
  EXPECT_TRUE(allFrom(rig.received("PARAM_REQUEST_READ", 1, 26), 1, 191));
  EXPECT_TRUE(allFrom(rig.commands(2000, 1, 100), 1, 191));
  EXPECT_TRUE(allFrom(rig.received("PARAM_EXT_SET", 1, 100), 1, 191));
  // Rate commands every 100 ms, flags 32; the polls every half second.
  ASSERT_GE(attitude.size(), 5u);
  EXPECT_EQ(attitude.back()["fields"]["flags"].integer(), 32);
  // Counted over the whole run, so that delivery jitter on a loaded machine does not matter.
  i64 span = attitude.back()["t"].integer() - attitude.front()["t"].integer();
  EXPECT_LE((i64)attitude.size(), span / 100 + 3);
  std::vector<Json> polls = rig.commands(527, 1, 100);
  ASSERT_GE(polls.size(), 2u);
  EXPECT_LE((i64)polls.size(), (polls.back()["t"].integer() - polls.front()["t"].integer()) / 500 + 3);
}

TEST(GremsyPeer, VioTalksToTheOldOnboardComputerAndReadsTheGimbalDebugReports) {
  GremsyRig rig;
  ASSERT_TRUE(rig.start({"--device", "vio", "--model", "F1", "--version", "5"}));
  ASSERT_TRUE(rig.runUntil([&] {
    const GremsyVioState& s = rig.drone->gremsyVio;
    return rig.drone->deviceKind == DeviceKindGremsyVio && s.versionY.receiveTime != 0 &&
           s.lrfRange.receiveTime != 0 && s.gimbalIds != 0;
  }));
  const GremsyVioState& s = rig.drone->gremsyVio;
  EXPECT_EQ(s.onboardComputerIds, 43 << 8 | 26);
  EXPECT_EQ(s.fileVersion, 8);
  EXPECT_EQ(s.versionY.currentValue, 5);
  EXPECT_EQ(s.rangefinderDistance, 123.5);
  ParameterRecord* far = findParameter(&rig.drone->parameters, &s.gimbal, "PARAM_0070");
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->currentValue, 9);
  // HEARTBEAT and SYSTEM_TIME once a second as 1/191; LRF_RANGE read by index from 43/26.
  ASSERT_TRUE(rig.runUntil([&] { return rig.received("SYSTEM_TIME").size() >= 3; }));
  std::vector<Json> times = rig.received("SYSTEM_TIME");
  EXPECT_TRUE(allFrom(times, 1, 191));
  EXPECT_LE((i64)times.size(), (times.back()["t"].integer() - times.front()["t"].integer()) / 1000 + 3);
  EXPECT_EQ(times[0]["fields"]["time_unix_usec"].str(), "1700000000000000");
  std::vector<Json> heartbeats;
  for (const Json& e : rig.received("HEARTBEAT")) {
    if (e["compid"].integer() == 191) heartbeats.push_back(e);
  }
  ASSERT_GE(heartbeats.size(), 3u);
  EXPECT_EQ(heartbeats[0]["fields"]["type"].integer(), 6);
  std::vector<Json> reads = rig.received("PARAM_REQUEST_READ", 43, 26);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0]["fields"]["param_index"].integer(), 2);
}

TEST(GremsyPeer, T3v3IsChosenByTheMarkedDataAndSteeredWithMountControl) {
  GremsyRig rig;
  ASSERT_TRUE(rig.start({"--device", "t3v3"}));
  ASSERT_TRUE(rig.runUntil([&] {
    return rig.drone->deviceKind == DeviceKindCameraComponent && rig.drone->gremsyT3v3.gimbalIds == (1 << 8 | 154) &&
           rig.drone->gremsyT3v3.orientationTime != 0;
  }));
  EXPECT_EQ(rig.drone->cameraComponent.data64Flag, 1);
  // No input, no DO_MOUNT_CONTROL.
  for (int i = 0; i < 20; ++i) rig.frame();
  EXPECT_TRUE(rig.commands(205, 1, 154).empty());
  // A target yaw of 200 with the gimbal at 0 goes out as 170; a posted word reaches 1/105.
  ASSERT_TRUE(rig.runUntil([&] {
    rig.drone->gimbal.requestFlag = 1;
    rig.drone->gimbal.requestYaw = 200;
    rig.drone->gimbal.requestPitch = -30;
    return !rig.commands(205, 1, 154).empty();
  }));
  rig.drone->cameraKeyCode = 203u << 20 | 5u << 16 | 1u;
  ASSERT_TRUE(rig.runUntil([&] { return !rig.commands(203, 1, 105).empty(); }));
  const Json mount = rig.commands(205, 1, 154)[0]["fields"];
  EXPECT_EQ(mount["param1"].number, -30);
  EXPECT_EQ(mount["param3"].number, 170);
  EXPECT_EQ(mount["param7"].number, 2);
  const Json word = rig.commands(203, 1, 105)[0];
  EXPECT_EQ(word["fields"]["param5"].number, 1);
  EXPECT_EQ(word["fields"]["param1"].number, 0);
  EXPECT_EQ(word["sysid"].integer(), AppIds >> 8);
  EXPECT_EQ(word["compid"].integer(), AppIds & 0xFF);
}

// Every key of the exposure keypad and the AirCommander's three buttons: the
// code's command with its one parameter set, sent once to the camera; the
// menu cross's keys go as the keypad's keys of the same meaning, one a frame.
TEST(GremsyPeer, EveryCameraKeyReachesTheCameraAsOneCommand) {
  GremsyRig rig;
  ASSERT_TRUE(rig.start({"--device", "t3v3"}));
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->deviceKind == DeviceKindCameraComponent; }));
  const u32 codes[] = {0x0CA40065, 0x0CA40063, 0x0CA20065, 0x0CA20063, 0x0CA30063, 0x0CA30065,
                       0x0CA1007B, 0x0CA1007A, 0x0CA10069, 0x0CA10066, 0x0CA10087, 0x0CA10064,
                       0x0CA10068, 0x0CA10065, 0x0CA10067, 0x0CA1006A, 0x0CB50001, 0x0CA10084,
                       0x0CA10085};
  auto sent = [&] {
    std::vector<Json> all = rig.received("COMMAND_LONG", 1, 105);
    std::vector<Json> out;
    for (const Json& e : all) {
      int c = (int)e["fields"]["command"].integer();
      if (c == 202 || c == 203) out.push_back(e);
    }
    return out;
  };
  auto matches = [](const Json& e, u32 code) {
    const Json& f = e["fields"];
    if (f["command"].integer() != (i64)(code >> 20)) return false;
    u32 number = (code >> 16) & 15;
    for (u32 p = 1; p <= 7; ++p) {
      double want = p == number ? (double)(code & 0xFFFF) : 0;
      if (f["param" + std::to_string(p)].number != want) return false;
    }
    return true;
  };
  for (u32 code : codes) {
    size_t before = sent().size();
    rig.drone->cameraKeyCode = code;
    ASSERT_TRUE(rig.runUntil([&] { return sent().size() > before; })) << std::hex << code;
    EXPECT_EQ(rig.drone->cameraKeyCode, 0u);
    EXPECT_TRUE(matches(sent().back(), code)) << std::hex << code;
  }
  // Sent once: a few more frames bring no repeat.
  size_t all = sent().size();
  for (int i = 0; i < 10; ++i) rig.frame();
  EXPECT_EQ(sent().size(), all);
  // Two menu keys pressed together go in the cross's order, one a frame.
  rig.drone->menuKeyEnter = 1;
  rig.drone->menuKeyUp = 1;
  ASSERT_TRUE(rig.runUntil([&] { return sent().size() >= all + 2; }));
  for (int i = 0; i < 10; ++i) rig.frame();
  std::vector<Json> menu = sent();
  ASSERT_EQ(menu.size(), all + 2);
  EXPECT_TRUE(matches(menu[all], 0x0CA10066));
  EXPECT_TRUE(matches(menu[all + 1], 0x0CA10068));
  EXPECT_EQ(rig.drone->menuKeyUp + rig.drone->menuKeyEnter, 0u);
}

}  // namespace
