// The payloads against boards scripted on node-mavlink (tests/peers/
// fake-vehicle.js builds and checks the payload packets itself) over the
// drone link's loopback UDP socket: the "Aurex Command" every 100 ms with
// the permission by geofence, the Talvik's two boards at two ports with one
// command copy each and a charge recorded when its second latch opens, a
// spoofed system that changes nothing, and a MAVLink 2 carrier cut short of
// its zero check byte that is still delivered.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/FakeVehicle.h"
#include "Payloads/PayloadState.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/WindowInput.h"
#include "TestSupport.h"

namespace {

// The geofence the mission would hold: none, around the fake vehicle, or away.
int geofenceMode = 0;
void testGeofence(const WaypointMissionEditor*, const AurexGeofence*, PayloadMissionView* out) {
  out->nextWaypointIgnites = 0;
  out->geofenceCount = 0;
  if (geofenceMode == 0) return;
  f64 x = longitudeToMapX(-147.7 + (geofenceMode == 2 ? 0.5 : 0), 0), y = latitudeToMapY(64.8);
  const f64 d = 0.0001;
  const MapPoint corners[] = {{x - d, y - d}, {x + d, y - d}, {x + d, y + d}, {x - d, y + d}};
  for (const MapPoint& p : corners) out->geofence[out->geofenceCount++] = p;
}

struct PayloadRig {
  RecordedServices services;
  HeapRecord<Drone> drone;
  HeapRecord<DroneLinkState> link;
  HeapRecord<Socket> droneSocket, cameraSocket;
  HeapRecord<AudioMixer> mixer;
  HeapRecord<KeyboardState> keys;
  HeapRecord<AurexDropLocations> aurexDrops;
  HeapRecord<RozavazeVozoRadurorer> kobaDrops;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  GamePadState previous = {}, controller = {};
  // Set before each frame in place of the autopilot handlers.
  u32 flightState = FlightModeArmedOnGround;
  i64 wallTime = 13300000000000;  // ms since 1601
  // Called before every frame (a board that keeps reporting).
  std::function<void()> beforeFrame;
  i64 frameMicroseconds = 0, frames = 0;
  PayloadRig() {
    preferences.mavlinkConnection.kind = 1;
    preferences.mavlinkConnection.droneAddress.family = AddressFamilyIpv4;
    droneLinkServices.readPayloadMission = testGeofence;
    geofenceMode = 0;
  }
  ~PayloadRig() {
    for (Socket* s : {droneSocket.get(), cameraSocket.get()}) {
      if (s->initialised) closeSocket(s);
    }
  }
  void frame() {
    if (beforeFrame) beforeFrame();
    i64 start = osMonotonicMicroseconds();
    drone->vehicle.modeClass = flightState;
    updateDroneLink(0, droneSocket.get(), cameraSocket.get(), nullptr, mixer.get(), clips.clips, nullptr, nullptr,
                    nullptr, LngLat{}, nullptr, nullptr, aurexDrops.get(), kobaDrops.get(), nullptr, &preferences,
                    nullptr, link.get(), drone.get(), nullptr, nullptr, &previous, &controller, keys.get(),
                    osMonotonicMicroseconds(), wallTime);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frameMicroseconds += osMonotonicMicroseconds() - start;
    frames++;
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
};

std::string hex(const std::vector<u8>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (u8 b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::vector<u8> aurexStatusBody(i16 a, i16 b) {
  std::vector<u8> body = {0, (u8)(a >> 8), (u8)a, (u8)(b >> 8), (u8)b};
  body.resize(27, 0);
  body[16] = 20;
  return body;
}

std::vector<u8> kobaStatusBody(u32 board, u8 drop0) {
  std::vector<u8> body(28, 0);
  body[3] = (u8)(board | 2);
  body[16] = 0;      // igniter bay 0
  body[17] = drop0;  // drop latch bay 0
  body[23] = 1;      // drop latch bay 1
  return body;
}

std::string payloadCommand(const std::vector<std::pair<int, std::vector<u8>>>& packets, const std::string& extra) {
  std::string list;
  for (const auto& [type, body] : packets) {
    if (!list.empty()) list += ",";
    list += "{\"type\":" + std::to_string(type) + ",\"body\":\"" + hex(body) + "\"}";
  }
  return "{\"op\":\"payload\",\"packets\":[" + list + "]" + extra + "}";
}

// The commands of one type the script decoded, with their checks.
std::vector<Json> commandsOf(FakeVehicle& fake, int type, int board = -1) {
  std::vector<Json> found;
  for (const Json& p : fake.packets(131)) {
    if (!p.has("payloadPacket") || p["payloadPacket"].kind == Json::Null) continue;
    const Json& packet = p["payloadPacket"];
    if (packet["type"].integer() != type) continue;
    if (board >= 0 && (!p.has("board") || p["board"].kind == Json::Null || p["board"].integer() != board)) continue;
    if (board < 0 && p.has("board") && !p["board"].kind == Json::Null) continue;
    found.push_back(p);
  }
  return found;
}

void startVehicle(PayloadRig& rig, FakeVehicle& fake) {
  // A generic autopilot: the PX4 and ArduPilot handlers would set the flight
  // state from its HEARTBEATs, where the rig sets it itself.
  ASSERT_TRUE(fake.start({"--udp", "--autopilot", "0"}));
  rig.runUntil([&] { return rig.droneSocket->actualLocalPort != 0; });
  fake.command("{\"op\":\"target\",\"port\":" + std::to_string(rig.droneSocket->actualLocalPort) + "}");
  fake.command("{\"op\":\"stream\",\"rate\":40}");
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->vehicle.positionTime != 0; }));
}

TEST(PayloadPeer, AurexCommandsEveryTenthOfASecondWithPermissionByGeofence) {
  PayloadRig rig;
  // The vehicle is heard but has not told its flight state yet, as after a
  // start in mid-flight.
  rig.flightState = FlightModeUnknown;
  FakeVehicle fake;
  startVehicle(rig, fake);
  const AurexState& a = rig.drone->payload.aurexState;
  // The Aurex reports twice a second, as a board does, so its status stays
  // fresh however slowly the frames run.
  std::vector<u8> counts = aurexStatusBody(3, 4);
  i64 lastReport = 0;
  rig.beforeFrame = [&] {
    i64 now = osMonotonicMicroseconds();
    if (now - lastReport < 500000) return;
    lastReport = now;
    fake.command(payloadCommand({{5, counts}}, ""));
  };
  ASSERT_TRUE(rig.runUntil([&] { return a.lastStatusTime != 0; }));
  EXPECT_EQ(rig.drone->payload.kind, PayloadKindAurex);
  rig.frames = rig.frameMicroseconds = 0;
  ASSERT_TRUE(rig.runUntil([&] { return commandsOf(fake, 1).size() >= 20; }));
  std::vector<Json> commands = commandsOf(fake, 1);
  for (size_t i = 0; i < commands.size(); ++i) {
    const Json& c = commands[i];
    EXPECT_TRUE(c["payloadPacket"]["checkOk"].boolean) << i;
    EXPECT_EQ(c["version"].integer(), 1);
    EXPECT_EQ(c["payloadLength"].integer(), 23);  // the packet's own length
    EXPECT_EQ(c["payloadPacket"]["body"].str().size(), 32u);
  }
  // Every 100 ms, within a frame of it: on a loaded machine the arrivals
  // bunch, so the mean over the run tells the period.
  i64 span = commands.back()["t"].integer() - commands[1]["t"].integer();
  double mean = (double)span / (double)(commands.size() - 2);
  double frameMs = rig.frames ? (double)rig.frameMicroseconds / (double)rig.frames / 1000 : 0;
  EXPECT_GE(mean, 95);
  EXPECT_LE(mean, 100 + 3 * frameMs + 50) << "frames of " << frameMs << " ms";

  auto lastFlags = [&] {
    std::vector<Json> all = commandsOf(fake, 1);
    return all.empty() ? -1 : std::stoi(all.back()["payloadPacket"]["body"].str().substr(0, 2), nullptr, 16);
  };
  // A fresh status but no flight state: every command so far withholds.
  ASSERT_TRUE(rig.runUntil([&] { return lastFlags() >= 0; }));
  EXPECT_EQ(a.denyReason, AurexDenyFlightStateUnknown);
  for (const Json& c : commandsOf(fake, 1)) {
    EXPECT_EQ(std::stoi(c["payloadPacket"]["body"].str().substr(0, 2), nullptr, 16) & 1, 0);
  }

  // On the ground with a fresh status: permitted.
  rig.flightState = FlightModeArmedOnGround;
  ASSERT_TRUE(rig.runUntil([&] { return lastFlags() >= 0 && (lastFlags() & 1) == 1; }));

  // Airborne: inside the geofence permitted, away from it not.
  rig.flightState = FlightModeFlying;
  geofenceMode = 1;
  ASSERT_TRUE(rig.runUntil([&] { return a.dropPermitted == 1 && (lastFlags() & 1) == 1; }));
  geofenceMode = 2;
  ASSERT_TRUE(rig.runUntil([&] { return a.denyReason == AurexDenyOutsideGeofence && a.dropPermitted == 0; }));
  ASSERT_TRUE(rig.runUntil([&] { return (lastFlags() & 1) == 0; }));

  // Counts (3, 4) then (4, 4) while airborne: one drop recorded.
  geofenceMode = 1;
  counts = aurexStatusBody(4, 4);
  lastReport = 0;
  ASSERT_TRUE(rig.runUntil([&] { return rig.aurexDrops->realCount == 1; }));
  rig.runFor(1.5);  // (4, 4) again and again: no more
  EXPECT_EQ(rig.aurexDrops->realCount, 1);

  // State 0 after flight denies (the link lost the vehicle's state).
  rig.flightState = FlightModeUnknown;
  ASSERT_TRUE(rig.runUntil([&] { return a.denyReason == AurexDenyFlightStateUnknown; }));
  ASSERT_TRUE(rig.runUntil([&] { return (lastFlags() & 1) == 0; }));
  rig.beforeFrame = nullptr;
}

TEST(PayloadPeer, SpoofedSystemChangesNothingAndACutV2CarrierIsDelivered) {
  PayloadRig rig;
  FakeVehicle fake;
  startVehicle(rig, fake);
  // Another system id: ignored and counted, nothing recorded.
  rig.flightState = FlightModeFlying;
  fake.command(payloadCommand({{20, {1, 0}}, {20, {1, 9}}, {5, aurexStatusBody(1, 1)}}, ",\"sysid\":9"));
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->payload.ignoredCarriers >= 3; }));
  EXPECT_EQ(rig.drone->payload.kind, PayloadKindNone);
  EXPECT_EQ(rig.aurexDrops->realCount, 0);
  EXPECT_EQ(rig.drone->payload.nimbrilState.address.family, 0);

  // A strobe status whose low check byte is 0, MAVLink 2: node-mavlink cuts
  // the trailing zero; the packet still arrives.
  int sequence = -1, intensity = 0;
  for (int s = 0; s < 256 && sequence < 0; ++s) {
    for (int x = 0; x < 5 && sequence < 0; ++x) {
      u8 p[10] = {0xB7, 10, (u8)s, 1, 10, (u8)x, 1, 1};
      if ((computePayloadChecksum(p, 0, 8) & 0xFF) == 0) {
        sequence = s;
        intensity = x;
      }
    }
  }
  ASSERT_GE(sequence, 0);
  fake.command("{\"op\":\"payload\",\"version\":2,\"packets\":[{\"type\":10,\"seq\":" + std::to_string(sequence) +
               ",\"body\":\"" + hex({(u8)intensity, 1, 1}) + "\"}]}");
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->payload.strobeState.lastStatusTime != 0; }));
  EXPECT_EQ(rig.drone->payload.strobeState.intensity, intensity);
  // A strobe heard: its commands go out too.
  ASSERT_TRUE(rig.runUntil([&] { return !commandsOf(fake, 9).empty(); }));
  EXPECT_TRUE(commandsOf(fake, 9)[0]["payloadPacket"]["checkOk"].boolean);
}

TEST(PayloadPeer, TalvikBoardsAtTwoPortsGetOneCopyEachAndAChargeFallsOnTheSecondLatch) {
  PayloadRig rig;
  FakeVehicle fake;
  startVehicle(rig, fake);
  rig.flightState = FlightModeFlying;
  geofenceMode = 1;
  const TalvikState& t = rig.drone->payload.talvikState;
  auto both = [&](u8 r1Latch, u8 r2Latch) {
    fake.command(payloadCommand({{7, kobaStatusBody(0, r1Latch)}}, ",\"board\":0"));
    fake.command(payloadCommand({{7, kobaStatusBody(1, r2Latch)}}, ",\"board\":1"));
  };
  both(1, 1);
  ASSERT_TRUE(rig.runUntil([&] { return t.boards[0].lastStatusTime != 0 && t.boards[1].lastStatusTime != 0; }));
  EXPECT_NE(t.boards[0].address.port, t.boards[1].address.port);
  ASSERT_TRUE(rig.runUntil([&] { return commandsOf(fake, 8, 0).size() >= 5 && commandsOf(fake, 8, 1).size() >= 5; }));
  std::vector<Json> r1 = commandsOf(fake, 8, 0), r2 = commandsOf(fake, 8, 1);
  EXPECT_TRUE(r1[0]["payloadPacket"]["checkOk"].boolean);
  EXPECT_EQ(r1[0]["payloadPacket"]["body"].str().size(), 110u);
  EXPECT_TRUE(commandsOf(fake, 8, -1).empty());  // nothing to the vehicle's own port
  // Each copy once per period: the counts stay level.
  EXPECT_LE(std::abs((long)r1.size() - (long)r2.size()), 2);
  // Both copies of a command carry one MAVLink sequence number.
  bool shared = false;
  for (const Json& c : r1) shared |= c["seq"].integer() == r2.back()["seq"].integer();
  EXPECT_TRUE(shared);

  // Primary opens: nothing; then the secondary: one charge.
  fake.command(payloadCommand({{7, kobaStatusBody(0, 0)}}, ",\"board\":0"));
  ASSERT_TRUE(rig.runUntil([&] { return t.boards[0].dropLatch[0] == 0; }));
  EXPECT_EQ(rig.kobaDrops->realCount, 0);
  fake.command(payloadCommand({{7, kobaStatusBody(1, 0)}}, ",\"board\":1"));
  ASSERT_TRUE(rig.runUntil([&] { return rig.kobaDrops->realCount == 1; }));
}

TEST(PayloadPeer, StrobeRouterRangefinderAndReccoBoards) {
  PayloadRig rig;
  FakeVehicle fake;
  startVehicle(rig, fake);
  // The local clock the strobe rule reads: UTC here, restored afterwards.
  struct UtcClock {
    std::string saved;
    bool had;
    UtcClock() : had(getenv("TZ") != nullptr) {
      if (had) saved = getenv("TZ");
      setenv("TZ", "UTC", 1);
      tzset();
    }
    ~UtcClock() {
      if (had) setenv("TZ", saved.c_str(), 1);
      else unsetenv("TZ");
      tzset();
    }
  } utc;
  const i64 day = 86400000;
  i64 midnight = rig.wallTime / day * day;  // days since 1601 start at midnight UTC
  const StrobeState& strobe = rig.drone->payload.strobeState;

  // A strobe with no wish of its own at 06:59 gets "Auto Night" (3).
  rig.wallTime = midnight + (6 * 60 + 59) * 60000;
  fake.command(payloadCommand({{10, {3, 1, 0}}}, ""));
  ASSERT_TRUE(rig.runUntil([&] { return strobe.lastStatusTime != 0; }));
  EXPECT_EQ(strobe.wantedAppMode, 3u);
  ASSERT_TRUE(rig.runUntil([&] { return !commandsOf(fake, 9).empty(); }));
  std::string body = commandsOf(fake, 9).back()["payloadPacket"]["body"].str();
  EXPECT_EQ(body.substr(4, 2), "03");
  // At 07:00 a newly connected strobe gets "Auto Day" (2).
  rig.drone->payload.strobeState = StrobeState{};
  rig.wallTime = midnight + 7 * 3600000;
  fake.command(payloadCommand({{10, {3, 1, 0}}}, ""));
  ASSERT_TRUE(rig.runUntil([&] { return strobe.wantedAppMode == 2; }));
  // A Static strobe's own settings are adopted and sent back unchanged.
  rig.drone->payload.strobeState = StrobeState{};
  fake.command(payloadCommand({{10, {2, 1, 1}}}, ""));
  ASSERT_TRUE(rig.runUntil([&] { return strobe.wantedAppMode == 1; }));
  size_t before = commandsOf(fake, 9).size();
  ASSERT_TRUE(rig.runUntil([&] { return commandsOf(fake, 9).size() > before; }));
  EXPECT_EQ(commandsOf(fake, 9).back()["payloadPacket"]["body"].str().substr(0, 6), "020101");

  // 70,000 console bytes: the console keeps the last 65,536.
  std::vector<std::pair<int, std::vector<u8>>> lines;
  const RouterBoardState& router = rig.drone->payload.routerBoard;
  i64 sent = 0;
  while (sent < 70000) {
    std::vector<u8> chunk = {0};
    for (int k = 0; k < 200; ++k) chunk.push_back((u8)('a' + (sent + k) % 26));
    sent += 200;
    lines.push_back({15, chunk});
    if (lines.size() == 5) {
      // A few at a time, each batch taken before the next, so no datagram
      // overflows the socket's buffer on a slow machine.
      i64 expected = std::min<i64>(sent, RouterConsoleCapacity);
      fake.command(payloadCommand(lines, ""));
      lines.clear();
      ASSERT_TRUE(rig.runUntil([&] {
        return router.consoleLength == expected && router.console[expected - 1] == (u8)('a' + (sent - 1) % 26);
      }));
    }
  }
  ASSERT_TRUE(rig.runUntil([&] { return router.console[RouterConsoleCapacity - 1] == (u8)('a' + (sent - 1) % 26) &&
                                        router.consoleLength == RouterConsoleCapacity; }));
  EXPECT_EQ(router.console[0], (u8)('a' + (sent - RouterConsoleCapacity) % 26));

  // Turbo photos: a baseline of 10, then 13 gives three events.
  auto turbo = [&](u32 counter) {
    std::vector<u8> b = {0, 0, 1, 44, 0, 0, 0, 0, 255, 255, 255, 253, 2, 0, 200};
    for (int k = 0; k < 8; ++k) b.push_back(k == 6 ? 0x13 : k == 7 ? 0xEC : 0);  // board time 5,100
    for (int k = 0; k < 8; ++k) b.push_back(k == 6 ? 0x13 : k == 7 ? 0x88 : 0);  // latest photo 5,000
    for (int k = 3; k >= 0; --k) b.push_back((u8)(counter >> (8 * k)));
    fake.command(payloadCommand({{4, b}}, ""));
  };
  const RangefinderState& r = rig.drone->payload.rangefinderState;
  turbo(10);
  ASSERT_TRUE(rig.runUntil([&] { return r.lastTurboTime != 0; }));
  EXPECT_EQ(r.forwardCm, 300);
  EXPECT_EQ(r.cameraCm, -3);
  turbo(13);
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->sharedCamera.captures.count == 3; }));
  EXPECT_STREQ((const char*)rig.drone->sharedCamera.captures.texts[2], "Turbo 13");
  EXPECT_EQ(rig.preferences.mostRecentRangefinderEquipment, 1u);

  // RECCO: 248 bytes give 372 samples in the sound ring.
  std::vector<u8> audio(248);
  for (size_t k = 0; k < audio.size(); k += 2) audio[k] = (u8)k;
  u32 header = rig.mixer->streamRing.header;
  fake.command(payloadCommand({{21, audio}}, ""));
  ASSERT_TRUE(rig.runUntil([&] { return rig.mixer->streamRing.header != header; }));
  u32 now = rig.mixer->streamRing.header;
  EXPECT_EQ(((now >> 16) - (header >> 16)) & 0xFFFF, 372u);
}

}  // namespace
