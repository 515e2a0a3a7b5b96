// The drone link against fake vehicles built on node-mavlink (tests/peers/
// fake-vehicle.js), over loopback UDP, TCP and a socat relay that cuts the
// stream into 7-byte reads: telemetry into the vehicle state, the ground
// station's HEARTBEAT, the autopilot lock, the configured port's source
// check, reads and datagrams shaped like relay packets on a direct link,
// MANUAL_CONTROL and mode changes as the vehicle decodes them, and a PX4's
// parameters fetched with its tracked ones held at their wanted values.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "DroneLink/ControlIpDrone.h"
#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/DroneTestSupport.h"
#include "Payloads/PayloadPacket.h"
#include "DroneLink/FakeVehicle.h"
#include "DroneLink/LinkRig.h"
#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"

namespace {

i64 field(const Json& packet, const char* name) { return packet["fields"][name].integer(); }
double fieldReal(const Json& packet, const char* name) { return packet["fields"][name].number; }

TEST(DroneLinkPeer, UdpTelemetryArrivesInThePilotsUnits) {
  LinkRig rig;
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  u16 ourPort = rig.localPort();
  ASSERT_NE(ourPort, 0);
  fake.command("{\"op\":\"target\",\"port\":" + std::to_string(ourPort) + "}");
  fake.command("{\"op\":\"stream\",\"rate\":150}");
  const VehicleState& v = rig.drone->vehicle;
  ASSERT_TRUE(rig.runUntil([&] {
    return v.positionTime != 0 && v.homeTime != 0 && v.autopilotVersionReceived && v.rcTime != 0 &&
           v.statusTexts.head != v.statusTexts.tail && v.gpsRawTime != 0 && v.sysStatusTime != 0 &&
           __builtin_popcountll(rig.drone->adsb.occupancy) == 5;
  }));
  EXPECT_EQ(v.autopilotKind, AutopilotPx4);
  EXPECT_EQ(v.autopilotSenderIds, 1 << 8 | 1);
  EXPECT_TRUE(isSameAddress(rig.drone->linkAddress, loopback((u16)fake.port)));
  EXPECT_DOUBLE_EQ(v.position.latitude, 64.8);
  EXPECT_DOUBLE_EQ(v.position.longitude, -147.7);
  EXPECT_DOUBLE_EQ(v.relativeAltitude, 25.0);
  EXPECT_EQ(v.altitudeMsl, 150000);
  EXPECT_DOUBLE_EQ(v.northVelocity, 1.2);
  EXPECT_DOUBLE_EQ(v.eastVelocity, -0.8);
  EXPECT_DOUBLE_EQ(v.climbRate, 0.5);
  EXPECT_DOUBLE_EQ(v.batteryVoltage, 16.8);
  EXPECT_DOUBLE_EQ(v.batteryCurrent, 12.5);
  EXPECT_EQ(v.batteryRemaining, 76);
  EXPECT_DOUBLE_EQ(v.gpsAltitude, 123.456);
  EXPECT_EQ(v.satellitesVisible, 14);
  EXPECT_EQ(v.fixType, 3);
  EXPECT_EQ(v.horizontalAccuracy, 700u);
  EXPECT_FLOAT_EQ(v.roll, 0.1f);
  EXPECT_NEAR(v.yawDegrees, 85.943669f, 1e-3);
  EXPECT_NEAR(v.yawSpeedDegrees, 14.323945f, 1e-3);
  EXPECT_EQ(v.rcChannels[0], 1100);
  EXPECT_EQ(v.rcChannels[15], 1900);
  EXPECT_EQ(v.rcChannelCount, 16u);
  EXPECT_EQ(v.homeAltitude, 125000);
  EXPECT_EQ(v.flightSoftwareVersion, 0x010E0300u);
  EXPECT_EQ(v.customVersionWord, 0x33221100u);
  // The STATUSTEXT's two chunks joined into one text.
  const StatusTextEntry& text = v.statusTexts.entries[(u8)(v.statusTexts.head - 1)];
  ASSERT_TRUE(rig.runUntil([&] {
    const StatusTextEntry& t = v.statusTexts.entries[(u8)(v.statusTexts.head - 1)];
    return t.length == 74;
  }));
  EXPECT_EQ(std::string((const char*)text.text, text.length),
            "Fake vehicle ready: preflight checks passed, GPS 3D fix with 14 satellites");
  // The wire copies the flight logger takes.
  EXPECT_GT(v.globalPositionCopy.copy.writer.position, 0);
  EXPECT_GT(rig.drone->heartbeatCopy.copy.writer.position, 0);
  EXPECT_GT(rig.services.ownItems.size(), 0u);

  // The vehicle reboots while disarmed: its boot time falls from 600 s to
  // 1 s, the Drone is cleared and filled again from its next HEARTBEAT.
  fake.command("{\"op\":\"boot\",\"ms\":600000}");
  ASSERT_TRUE(rig.runUntil([&] { return v.bootMilliseconds >= 600000; }));
  i64 beforeReboot = v.firstMessageTime;
  fake.command("{\"op\":\"boot\",\"ms\":1000}");
  ASSERT_TRUE(rig.runUntil([&] {
    return v.firstMessageTime > beforeReboot && v.bootMilliseconds < 60000 && v.autopilotSenderIds != 0;
  }));
  EXPECT_EQ(v.autopilotKind, AutopilotPx4);
}

TEST(DroneLinkPeer, TheVehicleHearsTheGroundStationOnceASecond) {
  LinkRig rig;
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  rig.preferences.mavlinkConnection.droneAddress = loopback((u16)fake.port);
  ASSERT_TRUE(rig.runUntil([&] { return fake.packets(0).size() >= 4; }));
  std::vector<Json> beats = fake.packets(0);
  for (const Json& b : beats) {
    EXPECT_EQ(b["version"].integer(), 1);
    EXPECT_EQ(b["sysid"].integer(), 183);
    EXPECT_EQ(b["compid"].integer(), 0);
    EXPECT_EQ(field(b, "type"), 6);
    EXPECT_EQ(field(b, "autopilot"), 8);
    EXPECT_EQ(field(b, "base_mode"), 192);
    EXPECT_EQ(field(b, "system_status"), 4);
    EXPECT_EQ(field(b, "mavlink_version"), 3);
    EXPECT_EQ(field(b, "custom_mode"), 0);
  }
  for (size_t i = 1; i < beats.size(); ++i) {
    i64 gap = beats[i]["t"].integer() - beats[i - 1]["t"].integer();
    EXPECT_GE(gap, 900) << i;  // once a second (the arrival may run a little early)
    EXPECT_LE(gap, 3000) << i;
  }
}

// The step that queues the ground station's HEARTBEAT sends it before it
// returns: the rest of a slow frame must not hold it back, since the
// HEARTBEAT keeper counts its delay from it.
TEST(DroneLinkPeer, TheHeartbeatLeavesWithinTheStepThatQueuedIt) {
  NodePeer listener;
  size_t cursor = 0;
  ASSERT_TRUE(listener.start("heartbeat-listener.js", {}));
  auto ready = listener.next("ready", &cursor);
  ASSERT_TRUE(ready);
  LinkRig rig;
  rig.preferences.mavlinkConnection.droneAddress = loopback((u16)(*ready)["port"].integer());
  ASSERT_TRUE(rig.runUntil([&] { return listener.countOf("heartbeat") > 0; }));
  for (int i = 0; i < 3; ++i) {
    size_t before = listener.countOf("heartbeat");
    rig.drone->control.lastHeartbeatTime = 0;  // due in the next step
    rig.frame();                               // and no step after it
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listener.countOf("heartbeat") == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(listener.countOf("heartbeat"), before + 1) << "step " << i;
  }
}

TEST(DroneLinkPeer, TcpTelemetryAndTheHeartbeatBack) {
  LinkRig rig;
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--tcp-listen"}));
  rig.preferences.mavlinkConnection.droneAddress = loopback((u16)fake.port);
  rig.preferences.mavlinkConnection.transport = 1;
  ASSERT_TRUE(rig.runUntil([&] { return !fake.node.all("connected").empty(); }));
  fake.command("{\"op\":\"stream\",\"rate\":100}");
  const VehicleState& v = rig.drone->vehicle;
  ASSERT_TRUE(rig.runUntil([&] { return v.positionTime != 0 && v.sysStatusTime != 0; }));
  EXPECT_DOUBLE_EQ(v.position.latitude, 64.8);
  EXPECT_DOUBLE_EQ(v.batteryVoltage, 16.8);
  EXPECT_TRUE(isSameAddress(rig.drone->linkAddress, loopback((u16)fake.port)));
  ASSERT_TRUE(rig.runUntil([&] { return fake.packets(0).size() >= 2; }));
  EXPECT_EQ(field(fake.packets(0)[0], "type"), 6);
}

// A free TCP port on 127.0.0.1 for socat to listen on.
int freeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, (sockaddr*)&a, sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, (sockaddr*)&a, &length);
  close(fd);
  return ntohs(a.sin_port);
}

struct Socat {
  pid_t pid = -1;
  bool start(int listenPort, int targetPort) {
    std::string listen = "TCP-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr";
    std::string connect = "TCP:127.0.0.1:" + std::to_string(targetPort);
    pid = fork();
    if (pid == 0) {
      execlp("socat", "socat", "-b", "7", listen.c_str(), connect.c_str(), (char*)nullptr);
      _exit(127);
    }
    return pid > 0;
  }
  ~Socat() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
    }
  }
};

TEST(DroneLinkPeer, AStreamCutIntoSevenByteReadsLosesNoFrame) {
  LinkRig rig;
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--tcp-listen"}));
  int relayPort = freeTcpPort();
  Socat socat;
  ASSERT_TRUE(socat.start(relayPort, fake.port));
  rig.preferences.mavlinkConnection.droneAddress = loopback((u16)relayPort);
  rig.preferences.mavlinkConnection.transport = 1;
  rig.frameSpacingMicroseconds = 1000;  // read as fast as socat writes
  // socat may still be starting: the link connects again until it listens.
  ASSERT_TRUE(rig.runUntil([&] { return !fake.node.all("connected").empty(); }));
  fake.command("{\"op\":\"stream\",\"rate\":200}");
  rig.runFor(2);
  fake.command("{\"op\":\"stop\"}");
  auto stopped = fake.node.next("stopped", &fake.cursor);
  ASSERT_TRUE(stopped);
  u32 sent = (u32)(*stopped)["frames"].integer();
  ASSERT_GT(sent, 300u);
  const u16 vehicle = 1 << 8 | 1;
  ASSERT_TRUE(rig.runUntil([&] { return rig.received(vehicle) && rig.received(vehicle)->received >= sent; }));
  EXPECT_EQ(rig.received(vehicle)->received, sent);
  EXPECT_EQ(rig.received(vehicle)->lost, 0u);
  // socat hands on 7 bytes at a time, so reads end inside frames (the
  // shortest frame sent is 17 bytes).
  size_t cutReads = 0;
  for (const LoggedEntry& e : rig.services.ownEntries) {
    if (e.type == FlightLogIncomingMavlink && e.bytes.size() < 17) ++cutReads;
  }
  EXPECT_GT(cutReads, 10u);
  ASSERT_TRUE(rig.runUntil([&] { return !fake.packets(0).empty(); }));
}

u64 incomingBytesLogged(const LinkRig& rig) {
  u64 total = 0;
  for (const LoggedEntry& e : rig.services.ownEntries) {
    if (e.type == FlightLogIncomingMavlink) total += e.bytes.size();
  }
  return total;
}

// A vehicle's stream read in pieces on a link that is not a relay link: a
// read that starts with the relay's key byte or its sealed byte, even one
// exactly as long as a key announcement, is the vehicle's MAVLink, and the
// link goes on as before.
TEST(DroneLinkPeer, StreamReadsShapedLikeRelayPacketsAreTheVehiclesFrames) {
  struct Case {
    int byte;
    int length;
  } cases[] = {{RelayKeyAnnouncement, RelayAnnouncementLength}, {RelaySealed, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    LinkRig rig;
    FakeVehicle fake;
    ASSERT_TRUE(fake.start({"--tcp-listen"}));
    rig.preferences.mavlinkConnection.droneAddress = loopback((u16)fake.port);
    rig.preferences.mavlinkConnection.transport = 1;
    ASSERT_TRUE(rig.runUntil([&] { return !fake.node.all("connected").empty(); }));
    fake.command("{\"op\":\"stream\",\"rate\":50}");
    const VehicleState& v = rig.drone->vehicle;
    ASSERT_TRUE(rig.runUntil([&] { return v.autopilotSenderIds != 0 && v.sysStatusTime != 0; }));
    fake.command("{\"op\":\"stop\"}");
    auto stopped = fake.node.next("stopped", &fake.cursor);
    ASSERT_TRUE(stopped);
    u32 sent = (u32)(*stopped)["frames"].integer();
    const u16 vehicle = 1 << 8 | 1;
    ASSERT_TRUE(rig.runUntil([&] { return rig.received(vehicle) && rig.received(vehicle)->received >= sent; }));

    fake.command("{\"op\":\"pieces\",\"byte\":" + std::to_string(c.byte) + ",\"length\":" +
                 std::to_string(c.length) +
                 ",\"frames\":[{\"msg\":\"HEARTBEAT\",\"fields\":{\"type\":2,\"autopilot\":12,"
                 "\"system_status\":3,\"mavlink_version\":3}},"
                 "{\"msg\":\"VFR_HUD\",\"fields\":{\"groundspeed\":3.5,\"heading\":90}},"
                 "{\"msg\":\"SYS_STATUS\",\"fields\":{\"voltage_battery\":15100}}]}");
    ASSERT_TRUE(fake.node.next("pieces", &fake.cursor));
    // Each piece is read whole before the next is written: the middle one
    // is one read of its own.
    for (int i = 0; i < 3; ++i) {
      u64 before = incomingBytesLogged(rig);
      fake.command("{\"op\":\"next\"}");
      auto piece = fake.node.next("piece", &fake.cursor);
      ASSERT_TRUE(piece);
      u64 expected = before + (u64)(*piece)["length"].integer();
      ASSERT_TRUE(rig.runUntil([&] { return incomingBytesLogged(rig) >= expected; }));
    }
    bool shaped = false;
    for (const LoggedEntry& e : rig.services.ownEntries) {
      shaped |= e.type == FlightLogIncomingMavlink && (int)e.bytes.size() == c.length && e.bytes[0] == c.byte;
    }
    EXPECT_TRUE(shaped) << "a read of " << c.length << " bytes starting with " << c.byte;
    EXPECT_EQ(rig.received(vehicle)->received, sent + 3);
    EXPECT_DOUBLE_EQ(v.batteryVoltage, 15.1);
    EXPECT_EQ(rig.relayClient->keys.receive.cipher.roundCount, 0u);

    // The vehicle still hears plain HEARTBEATs, and its telemetry is still taken.
    size_t heartbeats = fake.packets(0).size();
    fake.command("{\"op\":\"stream\",\"rate\":50}");
    ASSERT_TRUE(rig.runUntil([&] { return fake.packets(0).size() >= heartbeats + 2; }));
    ASSERT_TRUE(rig.runUntil([&] { return v.batteryVoltage == 16.8; }));
  }
}

// One datagram from the vehicle's own address shaped like a relay key
// announcement, on a link that is not a relay link: neither a key nor a
// reason to stop taking the vehicle's MAVLink or to seal what goes to it.
TEST(DroneLinkPeer, ADatagramShapedLikeARelayKeyLeavesADirectLinkAlone) {
  LinkRig rig;
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  rig.preferences.mavlinkConnection.droneAddress = loopback((u16)fake.port);
  fake.command("{\"op\":\"target\",\"port\":" + std::to_string(rig.localPort()) + "}");
  fake.command("{\"op\":\"stream\",\"rate\":50}");
  const VehicleState& v = rig.drone->vehicle;
  const u16 vehicle = 1 << 8 | 1;
  ASSERT_TRUE(rig.runUntil([&] { return v.autopilotSenderIds == vehicle && v.positionTime != 0; }));
  // The 32 bytes are a usable key: the curve's base point.
  fake.command("{\"op\":\"raw\",\"hex\":\"0109" + std::string(62, '0') + "\"}");
  ASSERT_TRUE(fake.node.next("raw", &fake.cursor));
  // Datagrams from one socket arrive in order: those counted after it were
  // sent after it.
  u32 counted = rig.received(vehicle)->received;
  ASSERT_TRUE(rig.runUntil([&] { return rig.received(vehicle)->received >= counted + 50; }));
  EXPECT_EQ(rig.relayClient->keys.receive.cipher.roundCount, 0u);
  EXPECT_EQ(rig.relayClient->keys.send.cipher.roundCount, 0u);
  i64 positionTime = v.positionTime;
  size_t heartbeats = fake.packets(0).size();
  ASSERT_TRUE(rig.runUntil([&] { return v.positionTime > positionTime && fake.packets(0).size() >= heartbeats + 2; }));
}

// Each datagram logged while set takes this long: a link step held up as a
// loaded machine holds it.
bool slowReads = false;
const int SlowReadMilliseconds = 150;

// A link step held up for seconds sends the HEARTBEAT as soon as it falls
// due, between the datagrams it reads, not once it ends: the keeper cannot
// send while the step holds the socket.
TEST(DroneLinkPeer, ALongLinkStepSendsTheHeartbeatAsItFallsDue) {
  LinkRig rig;
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  rig.preferences.mavlinkConnection.droneAddress = loopback((u16)fake.port);
  fake.command("{\"op\":\"target\",\"port\":" + std::to_string(rig.localPort()) + "}");
  ASSERT_TRUE(rig.runUntil([&] { return !fake.packets(0).empty(); }));
  std::string frames;
  for (int i = 0; i < 20; ++i) frames += std::string(i ? "," : "") + "{\"msg\":\"SYS_STATUS\",\"fields\":{}}";
  fake.command("{\"op\":\"send\",\"frames\":[" + frames + "]}");
  ASSERT_TRUE(fake.node.next("sent", &fake.cursor));  // all 20 wait in the socket
  size_t heard = fake.packets(0).size();
  size_t from = rig.services.ownEntries.size();
  // The entries' own times are the frame's: each is also timed by the
  // program's clock as it is logged.
  static std::vector<i64> loggedAt;
  loggedAt.assign(from, 0);
  droneLinkServices.writeFlightLogEntry = [](FlightLogger*, i64, u32 type, const u8* bytes, i64 length) {
    RecordedServices::entries->push_back(LoggedEntry{type, std::vector<u8>(bytes, bytes + length)});
    loggedAt.resize(RecordedServices::entries->size(), getMicrosecondsSinceStart());
    if (slowReads && type == FlightLogIncomingMavlink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(SlowReadMilliseconds));
    }
  };
  slowReads = true;
  rig.frame();  // 20 reads: at least 3 s
  slowReads = false;
  // Where the step's HEARTBEATs stand among its reads: none waits for more
  // reads than fit in its period, and none is held for the step's end. A
  // loaded machine stretches the reads, so a HEARTBEAT may fall due only
  // after the last of them: each is sent at the first look after it falls
  // due (by its predecessor's time), that is with at most the one read
  // logged meanwhile that was running when it fell due.
  std::vector<int> readsBefore;
  std::vector<i64> readTimes, heartbeatTimes;
  int reads = 0;
  ASSERT_EQ(loggedAt.size(), rig.services.ownEntries.size());
  for (size_t i = from; i < rig.services.ownEntries.size(); ++i) {
    const LoggedEntry& e = rig.services.ownEntries[i];
    if (e.type == FlightLogIncomingMavlink) {
      ++reads;
      readTimes.push_back(loggedAt[i]);
    }
    if (e.type == FlightLogOutgoingDroneMavlink && e.bytes.size() > 5 && e.bytes[5] == 0) {
      readsBefore.push_back(reads);
      heartbeatTimes.push_back(loggedAt[i]);
    }
  }
  EXPECT_EQ(reads, 20);
  ASSERT_GE(readsBefore.size(), 2u);
  const int periodReads = 1000 / SlowReadMilliseconds + 1;
  for (size_t i = 0; i < readsBefore.size(); ++i) {
    int since = readsBefore[i] - (i ? readsBefore[i - 1] : 0);
    EXPECT_LE(since, periodReads) << "HEARTBEAT " << i;
    if (i == 0) {
      // Due within a period of the one before the step, which 20 reads outlast.
      EXPECT_LT(readsBefore[i], 20) << "HEARTBEAT 0 waited for the step's end";
      continue;
    }
    i64 due = heartbeatTimes[i - 1] + GroundStationHeartbeatPeriod;
    i64 readsWhileDue = 0;
    for (i64 t : readTimes) readsWhileDue += t >= due && t < heartbeatTimes[i];
    EXPECT_LE(readsWhileDue, 1) << "HEARTBEAT " << i << " waited " << readsWhileDue << " reads after it fell due";
  }
  // The vehicle heard them.
  ASSERT_TRUE(rig.runUntil([&] { return fake.packets(0).size() >= heard + readsBefore.size(); }));
}

TEST(DroneLinkPeer, ASecondAutopilotWaitsUntilTheFirstFallsSilent) {
  LinkRig rig;
  FakeVehicle first, second;
  ASSERT_TRUE(first.start({"--udp", "--sysid", "1"}));
  ASSERT_TRUE(second.start({"--udp", "--sysid", "2", "--autopilot", "3"}));
  u16 ourPort = rig.localPort();
  for (FakeVehicle* f : {&first, &second}) f->command("{\"op\":\"target\",\"port\":" + std::to_string(ourPort) + "}");
  first.command("{\"op\":\"stream\",\"rate\":50}");
  const VehicleState& v = rig.drone->vehicle;
  ASSERT_TRUE(rig.runUntil([&] { return v.autopilotSenderIds == (1 << 8 | 1) && v.sysStatusTime != 0; }));
  second.command("{\"op\":\"stream\",\"rate\":50}");
  ASSERT_TRUE(rig.runUntil([&] { return rig.receivedCount(2 << 8 | 1, 0) >= 2; }));
  rig.runFor(1);
  EXPECT_EQ(v.autopilotSenderIds, 1 << 8 | 1);
  EXPECT_EQ(v.autopilotKind, AutopilotPx4);
  EXPECT_TRUE(isSameAddress(rig.drone->linkAddress, loopback((u16)first.port)));

  first.command("{\"op\":\"stop\"}");
  i64 silentFrom = osMonotonicMicroseconds();
  ASSERT_TRUE(rig.runUntil([&] { return v.autopilotSenderIds == (2 << 8 | 1); }));
  EXPECT_GE(osMonotonicMicroseconds() - silentFrom, 3 * Second - 200000);  // the first's last frames were in flight
  EXPECT_EQ(v.autopilotKind, AutopilotArduPilot);
  ASSERT_TRUE(rig.runUntil([&] { return isSameAddress(rig.drone->linkAddress, loopback((u16)second.port)); }));
}

// Requests the screens left while no autopilot was heard are dropped, so
// the next vehicle to take the link never receives them.
TEST(DroneLinkPeer, RequestsLeftForASilentAutopilotNeverReachTheNextOne) {
  LinkRig rig;
  FakeVehicle first, second;
  ASSERT_TRUE(first.start({"--udp", "--sysid", "1"}));
  ASSERT_TRUE(second.start({"--udp", "--sysid", "2"}));
  u16 ourPort = rig.localPort();
  for (FakeVehicle* f : {&first, &second}) f->command("{\"op\":\"target\",\"port\":" + std::to_string(ourPort) + "}");
  first.command("{\"op\":\"stream\",\"rate\":50}");
  const VehicleState& v = rig.drone->vehicle;
  ASSERT_TRUE(rig.runUntil([&] { return v.autopilotSenderIds == (1 << 8 | 1); }));
  first.command("{\"op\":\"stop\"}");
  ASSERT_TRUE(first.node.next("stopped", &first.cursor));
  // Frames still in flight when it stopped count as heard.
  ASSERT_TRUE(
      rig.runUntil([&] { return osMonotonicMicroseconds() - rig.drone->autopilotHeardTime > 3 * Second + 100000; }));
  Px4ControlState* px4 = &rig.drone->px4;
  px4->commandRequests[Px4RequestTakeOff] = 1;
  px4->commandRequests[Px4RequestForceDisarm] = 1;
  rig.drone->arduPilot.returnRequest = 1;
  rig.drone->vehicle.startMissionRequest = 1;
  px4->homeRequestMode = HomeRequestAtPoint;
  px4->requestedHomeLongitude = -147.71;
  px4->requestedHomeLatitude = 64.81;
  rig.frame();
  EXPECT_EQ(px4->commandRequests[Px4RequestTakeOff], 0u);
  EXPECT_EQ(px4->commandRequests[Px4RequestForceDisarm], 0u);
  EXPECT_EQ(rig.drone->arduPilot.returnRequest, 0u);
  EXPECT_EQ(rig.drone->vehicle.startMissionRequest, 0u);
  EXPECT_EQ(px4->homeRequestMode, (u32)HomeRequestNone);

  second.command("{\"op\":\"stream\",\"rate\":50}");
  ASSERT_TRUE(rig.runUntil([&] { return v.autopilotSenderIds == (2 << 8 | 1); }));
  rig.runFor(1.5);
  for (const Json& p : second.packets(76)) EXPECT_NE(field(p, "command"), 176) << "a mode change";
  for (const Json& p : second.packets(76)) EXPECT_NE(field(p, "command"), 400) << "a disarm";
  for (const Json& p : second.packets(75)) EXPECT_NE(field(p, "command"), 179) << "a home move";
}

// An ENCAPSULATED_DATA whose payload is one payload packet from its first byte.
std::string payloadPacketFields() {
  std::vector<u8> packet = {0xB7, 10, 0, 1, 20, 3, 0, 0};
  u16 check = computePayloadChecksum(packet.data(), 0, 8);
  packet.push_back((u8)(check >> 8));
  packet.push_back((u8)check);
  std::string data = "[";
  for (size_t i = 2; i < 253 + 2; ++i) data += (i > 2 ? "," : "") + std::to_string(i < packet.size() ? packet[i] : 0);
  return "\"seqnr\":" + std::to_string(packet[0] | packet[1] << 8) + ",\"data\":" + data + "]";
}

TEST(DroneLinkPeer, AConfiguredPortTakesOnlyItsVehicleAndPayloadTraffic) {
  LinkRig rig;
  FakeVehicle vehicle, stranger;
  ASSERT_TRUE(vehicle.start({"--udp"}));
  ASSERT_TRUE(stranger.start({"--udp", "--sysid", "9"}));
  rig.preferences.mavlinkConnection.droneAddress = loopback((u16)vehicle.port);
  u16 ourPort = rig.localPort();
  vehicle.command("{\"op\":\"target\",\"port\":" + std::to_string(ourPort) + "}");
  stranger.command("{\"op\":\"target\",\"port\":" + std::to_string(ourPort) + "}");
  vehicle.command("{\"op\":\"stream\",\"rate\":50}");
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->vehicle.sysStatusTime != 0; }));
  stranger.command("{\"op\":\"send\",\"frames\":[{\"msg\":\"HEARTBEAT\",\"fields\":{\"type\":2,\"autopilot\":12}},"
                   "{\"msg\":\"SYS_STATUS\",\"fields\":{\"voltage_battery\":9000}},"
                   "{\"msg\":\"ENCAPSULATED_DATA\",\"fields\":{" + payloadPacketFields() + "}}]}");
  const u16 strangerIds = 9 << 8 | 1;
  ASSERT_TRUE(rig.runUntil([&] { return rig.receivedCount(strangerIds, 131) == 1; }));
  rig.runFor(0.5);
  EXPECT_EQ(rig.receivedCount(strangerIds, 0), 0u);
  EXPECT_EQ(rig.receivedCount(strangerIds, 1), 0u);
  EXPECT_DOUBLE_EQ(rig.drone->vehicle.batteryVoltage, 16.8);
  EXPECT_EQ(rig.drone->vehicle.autopilotSenderIds, 1 << 8 | 1);
}

TEST(DroneLinkPeer, ManualControlAndModeButtonsAsTheVehicleDecodesThem) {
  LinkRig rig;
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  rig.preferences.mavlinkConnection.droneAddress = loopback((u16)fake.port);
  rig.drone->vehicle.autopilotSenderIds = 1 << 8 | 1;  // as a heartbeat would have set it
  rig.controller.padKind = ControllerKindHandheld;
  rig.controller.axes[0] = rig.controller.axes[1] = 0.707f;
  rig.controller.axes[3] = 0.25f;
  rig.frameSpacingMicroseconds = 5000;  // about 200 frames a second
  ASSERT_TRUE(rig.runUntil([&] { return fake.packets(69).size() >= 10; }));
  for (const Json& m : fake.packets(69)) {
    EXPECT_EQ(field(m, "z"), 1000);
    EXPECT_EQ(field(m, "r"), 1000);
    EXPECT_EQ(field(m, "x"), 250);
    EXPECT_EQ(field(m, "target"), 1);
  }
  setKeyState(KeyPadA + 3, rig.keys.get(), 1);
  setKeyState(KeyPadA + 2, rig.keys.get(), 1);
  ASSERT_TRUE(rig.runUntil([&] { return !fake.packets(76).empty(); }));
  rig.runFor(0.5);
  std::vector<Json> commands = fake.packets(76);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(field(commands[0], "command"), 176);
  EXPECT_DOUBLE_EQ(fieldReal(commands[0], "param1"), 1);
  EXPECT_DOUBLE_EQ(fieldReal(commands[0], "param2"), 4);
  EXPECT_DOUBLE_EQ(fieldReal(commands[0], "param3"), 5);
  EXPECT_EQ(field(commands[0], "target_system"), 1);
}

// A PX4 holding 200 parameters: the link fetches them all, then keeps the
// tracked ones at the values the system wants, CBRK_PARAMBLOCK under the
// parameter block's own identity.
TEST(DroneLinkPeer, APx4HasEveryParameterFetchedAndItsTrackedOnesHeldAtTheirWantedValues) {
  LinkRig rig;
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp", "--parameters", "200"}));
  u16 ourPort = rig.localPort();
  ASSERT_NE(ourPort, 0);
  fake.command("{\"op\":\"target\",\"port\":" + std::to_string(ourPort) + "}");
  fake.command("{\"op\":\"stream\",\"rate\":50}");
  ASSERT_TRUE(rig.runUntil([&] { return rig.drone->parameters.entryCount >= 200; }, 180))
      << rig.drone->parameters.entryCount;
  Px4ControlState& px4 = rig.drone->px4;
  ParameterRecord* cruise = &px4.realParameters[12];
  ParameterRecord* block = &px4.integerParameters[Px4ParamCbrkParamblock];
  ASSERT_STREQ(px4TrackedRealNames[12], "MPC_XY_CRUISE");
  EXPECT_EQ(cruise->currentValue, 0.125);
  EXPECT_EQ(block->currentValue, -500);

  i64 now = osMonotonicMicroseconds();
  setWantedParameterValue(cruise, 7.5, now);
  setWantedParameterValue(block, 0, now);
  ASSERT_TRUE(rig.runUntil([&] {
    return cruise->currentValue == 7.5 && cruise->receiveTime > now && block->currentValue == 0 &&
           block->receiveTime > now;
  }));
  size_t cursor = 0;
  for (const char* name : {"MPC_XY_CRUISE", "CBRK_PARAMBLOCK"}) {
    fake.command(std::string("{\"op\":\"value\",\"name\":\"") + name + "\"}");
    std::optional<Json> value = fake.node.next("value", &cursor);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["value"].number, name[0] == 'M' ? 7.5 : 0) << name;
  }
  for (const Json& p : fake.packets(23)) {  // PARAM_SET
    bool parameterBlock = p["fields"]["param_id"].str() == "CBRK_PARAMBLOCK";
    EXPECT_EQ(p["sysid"].integer(), parameterBlock ? 184 : 183);
    EXPECT_EQ(p["compid"].integer(), 0);
  }
  EXPECT_FALSE(fake.packets(23).empty());
}

}  // namespace
