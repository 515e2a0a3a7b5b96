#pragma once
// The simulator under test: a DEM written by GDAL's tools (flat at 1,000 m
// around the default takeoff location, a ridge to the east) read by the
// system's GeoTIFF reader into slot 0 with its terrain mesh, the settings,
// the three real sockets on loopback, a clock the test moves, and a
// node-mavlink ground station (tests/peers/mavlink-peer.js) that never uses
// the system's MAVLink code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/NodePeer.h"
#include "Foundation/DateTime.h"
#include "Maps/GeoTiffReader.h"
#include "Maps/GeocentricMesh.h"
#include "Maps/GridDem.h"
#include "Maps/MapsFixtures.h"
#include "Network/SocketService.h"
#include "Platform/WindowInput.h"
#include "Simulator/SimulatorFrame.h"
#include "TestSupport.h"

namespace simulator_test {

// The default takeoff location; the DEM's texels 0.0002 degrees apart
// around it, 1,000 m high but for a north-south ridge 0.008 degrees east
// of it (1,060 m on its crest, 20 m lower each texel aside).
const f64 TakeoffLatitude = 42.938902, TakeoffLongitude = -122.145984;
const f64 DemCell = 0.0002;
const i32 DemSide = 201;
const f64 DemWest = TakeoffLongitude - 100.5 * DemCell, DemSouth = TakeoffLatitude - 100.5 * DemCell;
const f64 Ground = 1000;
const i32 RidgeColumn = 140;
const f64 RidgeLongitude = DemWest + (RidgeColumn + 0.5) * DemCell;

// Bytes as lowercase hex pairs, for comparing payloads in messages.
inline std::string hexOf(const std::vector<u8>& bytes) { return toHex(bytes.data(), bytes.size()); }

inline f64 demHeight(i32 column, i32) {
  i32 away = std::abs(column - RidgeColumn);
  return away <= 2 ? 1060 - 20 * away : Ground;
}

// The DEM as a file; written once per build folder.
inline std::string simulatorDem(std::string* log) {
  std::string path = maps_fixtures::fixtureDirectory() + "/simulator-dem.tif";
  if (maps_fixtures::exists(path)) return path;
  std::string part = maps_fixtures::workFile("simulator-dem.tif");
  if (!writeGridDem(part, DemWest, DemSouth, DemCell, DemSide, DemSide, demHeight, log)) return "";
  std::rename(part.c_str(), path.c_str());
  return path;
}

// The DEM in slot 0 of a loader, with its mesh, as the elevation manager leaves
// it.
struct SimulatorTerrain {
  maps_fixtures::LoaderHolder holder;
  ElevationMapLoader* maps = holder.loader;
  bool load(std::string* log) {
    std::string path = simulatorDem(log);
    if (path.empty()) return false;
    std::vector<u8> file = readFile(path);
    maps_fixtures::ImageHolder image;
    image.image = parseGeoTiff(file.data(), (i64)file.size(), ElevationCustomTexelBudget, ElevationRowAlignment,
                               LngLatBox{0, 0, 0, 0}, nullptr);
    if (image.image.error.length != 0) return false;
    maps_fixtures::storeInSlot(maps, 0, image.image);
    buildElevationQuadtree(&maps->quadtrees[0], &image.image, nullptr, nullptr);
    return maps->quadtrees[0].block != nullptr;
  }
  ~SimulatorTerrain() { freeGeocentricMesh(&maps->quadtrees[0]); }
};

// Program time the tests move; the simulator reads it through its clock call.
inline i64 testNow = 0;
inline i64 readTestClock() { return testNow; }

struct SimulatorRig {
  SimulatorTerrain terrain;
  Preferences preferences = defaultPreferences();
  HeapRecord<SimulatedPx4Drone> drone;
  HeapRecord<Socket> sockets[3];
  GamePadState pad = {};
  KeyboardState keys = {};
  u8 installationId[32];
  std::string log;
  u32 mostElevationLookups = 0;  // in any frame so far
  // Datagrams queued on the three sockets so far, and when set, how many the
  // ground station has taken: a long run waits for it now and then, so
  // simulated minutes never outrun its receive buffer.
  u64 queued = 0;
  std::function<u64()> delivered;

  SimulatorRig() {
    for (i32 i = 0; i < 32; ++i) installationId[i] = (u8)(0xA0 + i);
    programClock = readTestClock;
    testNow = 1000 * Second;
    // Free ports the system picks: another program's simulator, or another
    // run of these tests, keeps the fixed ones.
    for (u16& port : simulatorPorts) port = 0;
  }
  ~SimulatorRig() {
    for (auto& s : sockets) {
      if (s->initialised) closeSocket(s.get());
    }
    programClock = getMicrosecondsSinceStart;
    simulatorPorts[0] = SimulatorAutopilotPort;
    simulatorPorts[1] = SimulatorPayloadPrimaryPort;
    simulatorPorts[2] = SimulatorPayloadSecondaryPort;
  }
  // Where a simulator socket listens; 0 until its first frame opens it.
  int port(SimulatorLink link) const { return sockets[link].p->actualLocalPort; }
  bool load() { return terrain.load(&log); }
  SimulatedPx4Drone* d() { return drone.get(); }

  // One frame step microseconds after the last; the keys of this frame
  // become the previous frame's, as the screen stack leaves them.
  void frame(i64 step = 4000) {
    testNow += step;
    u8 before[3];
    for (i32 i = 0; i < 3; ++i) before[i] = sockets[i]->writeIndex;
    controlSimulatedPx4Drone(drone.get(), &pad, &keys, terrain.maps, &preferences, sockets[0].get(), sockets[1].get(),
                             sockets[2].get(), installationId);
    for (i32 i = 0; i < 3; ++i) queued += (u8)(sockets[i]->writeIndex - before[i]) % SendRingSlotCount;
    memcpy(keys.previousKeyDown, keys.keyDown, sizeof keys.keyDown);
    if (drone->elevationLookups > mostElevationLookups) mostElevationLookups = drone->elevationLookups;
  }
  // Every 25th frame of a run, with a station set, waits until the station
  // has taken what was sent.
  void pace(i64 frameNumber) {
    if (delivered && frameNumber % 25 == 24) sync();
  }
  // Sends what is queued and waits until the station has it all.
  void sync() {
    u64 sent = queued;
    frame(0);  // sends what is queued
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (delivered() < sent && std::chrono::steady_clock::now() < deadline) usleep(100);
  }
  void run(f64 seconds, i64 step = 4000) {
    i64 n = 0;
    for (i64 t = 0; t < (i64)(seconds * Second); t += step) {
      frame(step);
      pace(n++);
    }
  }
  // Frames without time passing (the sockets serviced, nothing due) until
  // the condition holds; false after a generous real deadline.
  bool hold(const std::function<bool()>& condition, f64 seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<f64>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      frame(0);
      if (condition()) return true;
      usleep(200);
    }
    return condition();
  }
  // Frames step apart until the condition holds, at most for the simulated
  // time.
  bool runUntil(const std::function<bool()>& condition, f64 seconds, i64 step = 4000) {
    i64 n = 0;
    for (i64 t = 0; t < (i64)(seconds * Second); t += step) {
      frame(step);
      if (condition()) return true;
      pace(n++);
    }
    return false;
  }
  void setKey(i32 key, bool down) { setKeyState(key, &keys, down ? 1 : 0); }
};

// The node-mavlink ground station on its own loopback port, talking to the
// sockets of a rig.
struct GroundStation {
  NodePeer node;
  size_t cursor = 0;
  int port = 0;
  u8 sequence = 0;
  int version = 1;  // of the frames sent unless a send says otherwise
  const SimulatorRig* rig = nullptr;
  bool start(const SimulatorRig* simulator) {
    rig = simulator;
    port = startMavlinkPeer(&node, {"--udp"}, &cursor);
    return port != 0;
  }
  int portOf(SimulatorLink link) {
    int to = rig ? rig->port(link) : 0;
    if (to == 0) ADD_FAILURE() << "simulator socket " << link << " is not open";
    return to;
  }
  // Frames to a simulator socket (the autopilot's by default), each of system
  // 255 component 190.
  void send(const std::string& name, const std::string& fields, SimulatorLink link = SimulatorAutopilotLink,
            int frameVersion = 0, int sysid = 255, int compid = 190) {
    int to = portOf(link);
    int version = frameVersion ? frameVersion : this->version;
    char line[4096];
    snprintf(line, sizeof line,
             "{\"op\":\"send\",\"to\":%d,\"frames\":[{\"msg\":\"%s\","
             "\"fields\":%s,\"version\":%d,\"sysid\":%d,"
             "\"compid\":%d,\"seq\":%d}]}",
             to, name.c_str(), fields.c_str(), version, sysid, compid, sequence++);
    node.command(line);
    node.next("sent", &cursor);
  }
  void heartbeat(int autopilot = 8) {
    send("HEARTBEAT", "{\"type\":6,\"autopilot\":" + std::to_string(autopilot) + ",\"base_mode\":0}");
  }
  // Payload packets {type, body hex} carried in one ENCAPSULATED_DATA.
  void payload(const std::vector<std::pair<int, std::string>>& packets, SimulatorLink link = SimulatorAutopilotLink,
               int frameVersion = 0) {
    int to = portOf(link);
    int version = frameVersion ? frameVersion : this->version;
    std::string list;
    for (const auto& p : packets) {
      if (!list.empty()) list += ",";
      list += "{\"type\":" + std::to_string(p.first) + ",\"body\":\"" + p.second + "\"}";
    }
    node.command("{\"op\":\"payload\",\"to\":" + std::to_string(to) + ",\"sysid\":255,\"compid\":190,\"version\":" +
                 std::to_string(version) + ",\"packets\":[" + list + "]}");
    node.next("sent", &cursor);
  }
  std::vector<Json> packets(const std::string& name) {
    std::vector<Json> found;
    node.forEach("packet", [&](const Json& p) {
      if (p.has("name") && p["name"].str() == name) found.push_back(p);
    });
    return found;
  }
  size_t count(const std::string& name) {
    size_t n = 0;
    node.forEach("packet", [&](const Json& p) { n += p.has("name") && p["name"].str() == name; });
    return n;
  }
  // Payload packets of a type from a component, in arrival order.
  std::vector<std::vector<u8>> payloads(int type, int compid) {
    std::vector<std::vector<u8>> found;
    node.forEach("packet", [&](const Json& p) {
      if (!p.has("payloadPackets") || p["compid"].integer() != compid) return;
      for (const Json& carried : p["payloadPackets"].items) {
        if (carried["type"].integer() == type) found.push_back(fromHex(carried["body"].str()));
      }
    });
    return found;
  }
};

inline f64 field(const Json& packet, const char* name) { return packet["fields"][name].number; }

// The rig with the DEM and the station heard: the simulator knows its peer,
// which speaks MAVLink 1 or 2.
struct ConnectedRig : SimulatorRig {
  GroundStation station;
  bool connect(int version = 1) {
    station.version = version;
    if (!load() || !station.start(this)) return false;
    delivered = [this] { return (u64)(station.node.countOf("packet") + station.node.countOf("crc-error")); };
    frame();
    station.heartbeat();
    return hold([&] { return drone->groundStation.family != 0; });
  }
};

}  // namespace simulator_test
