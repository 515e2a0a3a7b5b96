// The ArduPilot side of the drone link against a fake ArduCopter built on
// node-mavlink (tests/peers/fake-vehicle.js) over loopback UDP: silent
// telemetry streams asked for, the operator location three times a second,
// one basic Remote ID for each PreArm refusal, before and after a reboot of
// the vehicle, and the flight buttons' commands.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/FakeAutopilot.h"
#include "DroneLink/FakeVehicle.h"
#include "Foundation/DateTime.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/WindowInput.h"
#include "TestSupport.h"

namespace {

struct ArduPilotRig {
  RecordedServices services;
  HeapRecord<Drone> drone;
  HeapRecord<DroneLinkState> link;
  HeapRecord<Socket> droneSocket, cameraSocket;
  HeapRecord<AudioMixer> mixer;
  HeapRecord<KeyboardState> keys;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  GamePadState previous = {}, controller = {};
  FakeVehicle fake;
  std::chrono::steady_clock::time_point lastBeat = {};
  u32 bootMs = 600000;
  ArduPilotRig() {
    preferences.mavlinkConnection.kind = 1;
    preferences.mavlinkConnection.droneAddress.family = AddressFamilyIpv4;  // any address, learned
  }
  ~ArduPilotRig() {
    for (Socket* s : {droneSocket.get(), cameraSocket.get()}) {
      if (s->initialised) closeSocket(s);
    }
  }
  bool start() {
    if (!fake.start({"--udp", "--autopilot", "3"})) return false;
    while (droneSocket->actualLocalPort == 0) frame();
    fake.command("{\"op\":\"target\",\"port\":" + std::to_string(droneSocket->actualLocalPort) + "}");
    return true;
  }
  // A HEARTBEAT of a disarmed ArduCopter in LOITER twice a second, with its
  // position, and nothing else: the other streams stay silent.
  void beat() {
    auto now = std::chrono::steady_clock::now();
    if (now - lastBeat < std::chrono::milliseconds(500)) return;
    lastBeat = now;
    fake.command("{\"op\":\"send\",\"frames\":[{\"msg\":\"HEARTBEAT\",\"version\":1,\"fields\":{\"type\":2,"
                 "\"autopilot\":3,\"base_mode\":81,\"custom_mode\":5,\"system_status\":3}},"
                 "{\"msg\":\"GLOBAL_POSITION_INT\",\"fields\":{\"time_boot_ms\":" + std::to_string(bootMs) +
                 ",\"lat\":471234567,\"lon\":-1223456789}}]}");
    bootMs += 500;
  }
  void frame() {
    beat();
    // The application hands the link the identity it keeps.
    drone->arduPilot.identity.idType = 1;
    memcpy(drone->arduPilot.identity.id, "SN-ARDU-7", 9);
    updateDroneLink(0, droneSocket.get(), cameraSocket.get(), nullptr, mixer.get(), clips.clips, nullptr, nullptr,
                    nullptr, LngLat{}, nullptr, nullptr, nullptr, nullptr, nullptr, &preferences, nullptr, link.get(),
                    drone.get(), nullptr, nullptr, &previous, &controller, keys.get(), osMonotonicMicroseconds(),
                    UnixEpochMsSince1601 + 1767225600000ll);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool runUntil(const std::function<bool()>& condition, double seconds = DeadlineSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (condition()) return true;
    }
    return condition();
  }
  void runFor(double seconds) { runUntil([] { return false; }, seconds); }
  std::vector<i64> intervalsAsked() {
    std::vector<i64> ids;
    for (const Json& p : fake.packets(76)) {
      if (p["fields"]["command"].integer() == 511) ids.push_back((i64)p["fields"]["param1"].number);
    }
    return ids;
  }
  void preArm() {
    fake.command("{\"op\":\"send\",\"frames\":[{\"msg\":\"STATUSTEXT\",\"fields\":{\"severity\":3,"
                 "\"text\":\"PreArm: OpenDroneID: UA_TYPE required in BasicID\"}}]}");
  }
};

// The UAS id as node-mavlink decodes it (bytes or text), up to its first zero.
std::string uasId(const Json& packet) {
  const Json& id = packet["fields"]["uas_id"];
  std::string text = id.str();
  for (const Json& b : id.items) text += (char)b.integer();
  return text.substr(0, text.find('\0'));
}

TEST(ArduPilotPeer, StreamsOperatorLocationAndBasicId) {
  ArduPilotRig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->vehicle.autopilotKind == AutopilotArduPilot; }));
  // Every telemetry stream but the position is silent: each asked for, in
  // the table's order, the position never once it streams. The first pass
  // runs at the vehicle's first HEARTBEAT, and on a loaded machine the
  // position sent with it may land a frame later: only there may it be asked.
  ASSERT_TRUE(rig.runUntil([&] { return rig.intervalsAsked().size() >= 9; }));
  std::vector<i64> asked = rig.intervalsAsked();
  auto lastOfFirstPass = std::find(asked.begin(), asked.end(), 242);
  ASSERT_NE(lastOfFirstPass, asked.end());
  auto firstPassEnd = lastOfFirstPass + 1;
  std::vector<i64> firstPass(asked.begin(), firstPassEnd);
  std::erase(firstPass, 33);
  EXPECT_EQ(firstPass, (std::vector<i64>{1, 30, 24, 242}));
  EXPECT_EQ(std::count(firstPassEnd, asked.end(), 33), 0);

  // The operator location from the vehicle's position, about three a second.
  ASSERT_TRUE(rig.runUntil([&] { return !rig.fake.packets(12904).empty(); }));
  size_t before = rig.fake.packets(12904).size();
  auto begin = std::chrono::steady_clock::now();
  rig.runFor(3);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ASSERT_TRUE(rig.runUntil([&] { return rig.fake.packets(12904).size() > before; }, 5));
  size_t sent = rig.fake.packets(12904).size() - before;
  EXPECT_LE((double)sent, seconds * 3 + 2);
  EXPECT_GE((double)sent, seconds * 3 * 0.5);  // the frames of a loaded machine may come late
  Json location = rig.fake.packets(12904).back();
  EXPECT_EQ(location["fields"]["operator_latitude"].integer(), 471234567);
  EXPECT_EQ(location["fields"]["operator_longitude"].integer(), -1223456789);
  EXPECT_EQ(location["fields"]["timestamp"].integer(), 220924800);  // 2026-01-01, from 2019

  // One basic Remote ID for a PreArm refusal.
  rig.preArm();
  ASSERT_TRUE(rig.runUntil([&] { return !rig.fake.packets(12900).empty(); }));
  rig.runFor(1);
  std::vector<Json> basic = rig.fake.packets(12900);
  ASSERT_EQ(basic.size(), 1u);
  EXPECT_EQ(basic[0]["fields"]["id_type"].integer(), 1);
  EXPECT_EQ(basic[0]["fields"]["ua_type"].integer(), 2);
  EXPECT_EQ(basic[0]["fields"]["target_system"].integer(), 1);
  EXPECT_EQ(uasId(basic[0]), "SN-ARDU-7");

  // The vehicle reboots (its boot time falls): the identity is still there.
  rig.bootMs = 1000;
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->vehicle.bootMilliseconds < 600000 &&
                                        rig.drone->vehicle.autopilotKind == AutopilotArduPilot; }));
  rig.preArm();
  ASSERT_TRUE(rig.runUntil([&] { return rig.fake.packets(12900).size() == 2; }));
  EXPECT_EQ(uasId(rig.fake.packets(12900)[1]), "SN-ARDU-7");
}

TEST(ArduPilotPeer, FlightButtonsReachTheVehicleWithTheirParameters) {
  ArduPilotRig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->vehicle.autopilotKind == AutopilotArduPilot; }));
  ArduPilotControlState* a = &rig.drone->arduPilot;
  struct Case {
    u32* request;
    int command;
    double param1, param2;
  };
  const Case cases[] = {
      {&a->returnRequest, 176, 1, 6},           // RTL
      {&a->hoverRequest, 176, 1, 16},           // POSHOLD
      {&a->disarmRequest, 400, 0, 0},
      {&a->forceDisarmRequest, 400, 0, 21196},  // the force value autopilots take in flight
  };
  auto commands = [&](int command) {
    std::vector<Json> found;
    for (const Json& p : rig.fake.packets(76)) {
      if (p["fields"]["command"].integer() == command) found.push_back(p);
    }
    return found;
  };
  for (const Case& c : cases) {
    size_t before = commands(c.command).size();
    *c.request = 1;
    ASSERT_TRUE(rig.runUntil([&] { return commands(c.command).size() > before; })) << c.command;
    rig.runFor(0.3);
    std::vector<Json> sent = commands(c.command);
    ASSERT_EQ(sent.size(), before + 1) << c.command;  // once per press
    EXPECT_EQ(sent.back()["fields"]["param1"].number, c.param1) << c.command;
    EXPECT_EQ(sent.back()["fields"]["param2"].number, c.param2) << c.command;
    EXPECT_EQ(sent.back()["fields"]["param3"].number, 0) << c.command;
    EXPECT_EQ(sent.back()["fields"]["target_system"].integer(), 1) << c.command;
  }
}

// The autopilot's received share follows the link alike for a PX4 and for
// an ArduCopter whose gimbal numbers its messages from the autopilot's
// counter: nothing lost, every bar.
TEST(ArduPilotPeer, TheAutopilotsShareOfTheLinkCountsNoComponentsMessagesAsLost) {
  for (bool arduPilot : {false, true}) {
    SCOPED_TRACE(arduPilot ? "ArduCopter with a gimbal" : "PX4");
    FakeAutopilot fake;
    std::vector<std::string> arguments;
    if (arduPilot) arguments = {"--autopilot", "3", "--gimbal"};
    ASSERT_TRUE(fake.start(arguments));
    AutopilotRig rig(fake.port);
    const LinkStatistics* in = &rig.link->statistics[StatsDroneIn];
    auto autopilot = [&]() -> const LinkStatsEntry* {
      for (i32 i = 0; i < in->entryCount; ++i) {
        if (in->entries[i].senderIds == 0x0101) return &in->entries[i];
      }
      return nullptr;
    };
    ASSERT_TRUE(rig.runUntil([&] { return autopilot() && autopilot()->received >= 30; }));
    rig.runFor(2.5);
    if (arduPilot) {
      bool gimbal = false;
      for (i32 i = 0; i < in->entryCount; ++i) gimbal = gimbal || (in->entries[i].senderIds == 0x019A);
      EXPECT_TRUE(gimbal);
    }
    EXPECT_EQ(autopilot()->lost, 0u);
    EXPECT_EQ(autopilot()->receivedPercentage, 100);
  }
}

}  // namespace
