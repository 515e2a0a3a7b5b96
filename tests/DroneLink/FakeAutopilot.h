#pragma once
// The fake autopilot of tests/peers/fake-px4.js (node-mavlink: PX4, or
// ArduCopter with --ardupilot) on loopback UDP, and the program's side of
// the link to it: a Drone advanced in real time frame by frame.
#include <chrono>
#include <functional>
#include <thread>

#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/NodePeer.h"
#include "DroneLink/Px4TestSupport.h"
#include "Foundation/OsTime.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/WindowInput.h"

inline const double AutopilotPeerDeadline = 60;  // a loaded two-core machine under the sanitizers

struct FakeAutopilot {
  NodePeer node;
  size_t cursor = 0;
  int port = 0;
  bool start(const std::vector<std::string>& arguments) {
    if (!node.start("fake-px4.js", arguments)) return false;
    auto ready = node.next("ready", &cursor);
    port = ready ? (int)(*ready)["port"].integer() : 0;
    return port != 0;
  }
  std::vector<Json> packets(const std::string& name) {
    std::vector<Json> found;
    for (const Json& p : node.all("packet")) {
      if (p.has("name") && p["name"].str() == name) found.push_back(p);
    }
    return found;
  }
  std::vector<Json> commands(int command) {
    std::vector<Json> found;
    for (const Json& p : packets("COMMAND_LONG")) {
      if (p["fields"]["command"].integer() == command) found.push_back(p);
    }
    return found;
  }
  // Each MAVLink 1 packet that arrived with a length other than its
  // message's fields before the extensions, as node-mavlink defines them.
  std::vector<std::string> mavlinkOneLengthFaults() {
    std::vector<std::string> faults;
    node.forEach("packet", [&](const Json& p) {
      if (p["version"].integer() != 1 || !p.has("baseLength")) return;
      if (p["payloadLength"].integer() == p["baseLength"].integer()) return;
      faults.push_back(p["name"].str() + " " + std::to_string(p["payloadLength"].integer()));
    });
    return faults;
  }
  Json state() {
    node.command("{\"op\":\"state\"}");
    auto s = node.next("state", &cursor);
    return s ? *s : Json{};
  }
  // The fake logs each packet as it takes it, before it answers, but its log
  // comes through a pipe and a reader thread a loaded machine can hold back:
  // a state asked for now is written after every line before it, so once it
  // has arrived the packets that led to what the program shows have too.
  bool caughtUp() { return state().has("event"); }
};

inline double param(const Json& packet, const char* name) { return packet["fields"][name].number; }

// The program's side: a Drone and its link, advanced in real time frame by frame.
struct AutopilotRig {
  RecordedServices services;
  TestMissionEditor editor;
  HeapRecord<Drone> drone;
  HeapRecord<DroneLinkState> link;
  HeapRecord<Socket> droneSocket, cameraSocket;
  HeapRecord<AudioMixer> mixer;
  HeapRecord<KeyboardState> keys;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  GamePadState previous = {}, controller = {};
  LngLat groundStation = {};
  explicit AutopilotRig(int port) {
    preferences.mavlinkConnection.kind = 1;
    const u8 loopback[4] = {127, 0, 0, 1};
    preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)port);
    preferences.verticalFlightPathToFirstWaypoint = 1;  // straight
    preferences.waypointCurveRangeM = 20;
    preferences.waypointMissionCruiseSpeedMS = 8;
  }
  ~AutopilotRig() {
    for (Socket* s : {droneSocket.get(), cameraSocket.get()}) {
      if (s->initialised) closeSocket(s);
    }
  }
  VehicleState* v() { return &drone->vehicle; }
  const MissionProcedureState& mission() {
    return v()->autopilotKind == AutopilotArduPilot ? drone->arduPilot.mission : drone->px4.mission;
  }
  std::string status() { return std::string((const char*)v()->missionStatusText.text, v()->missionStatusText.length); }
  void frame() {
    updateDroneLink(0, droneSocket.get(), cameraSocket.get(), nullptr, mixer.get(), clips.clips, nullptr, nullptr,
                    nullptr, groundStation, nullptr, nullptr, nullptr, nullptr, nullptr, &preferences, nullptr,
                    link.get(), drone.get(), nullptr, nullptr, &previous, &controller, keys.get(),
                    osMonotonicMicroseconds(), osMillisecondsSince1601Utc());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool runUntil(const std::function<bool()>& condition, double seconds = AutopilotPeerDeadline) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (condition()) return true;
    }
    return condition();
  }
  void runFor(double seconds) {
    runUntil([] { return false; }, seconds);
  }
  // Flying, and the vehicle's mission count known.
  bool ready() {
    return runUntil([&] {
      return v()->modeClass >= FlightModeFlying && mission().missionCountKnown && v()->positionTime != 0;
    });
  }
  void addWaypoints() {
    editor.add(8.5, 47.001, 30);
    editor.add(8.5, 47.002, 30);
    editor.add(8.5, 47.003, 30);
  }
  // Raised for one frame, as the Fly Screen's button does.
  void pressStart() {
    v()->startMissionRequest = 1;
    frame();
  }
};

