// The program flies its own simulator: application frames on SDL's
// offscreen window with the simulator on and the GDAL DEM in the temporary
// home, the program's own drone link connected to it, a take-off, a mission
// planned and started on the Fly Screen by taps, flown, the return home and
// a second take-off (its flight log checked); no other host or network
// namespace gets an answer from the simulator's port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Screens/FlyScreen/MissionRowsBench.h"
#include "Simulator/SimulatorTestSupport.h"

using namespace simulator_test;
using mission_rows::MissionBench;

namespace {

// Eight times real time, so the flight takes seconds.
i64 clockStart = 0;
i64 acceleratedClock() { return clockStart + (getMicrosecondsSinceStart() - clockStart) * 8; }

struct ProgramRig {
  MissionBench b;
  Application* app = nullptr;
  SimulatedPx4Drone* sim() { return &app->simulatedDrone; }
  // The ports are free again for the next program of the process.
  ~ProgramRig() {
    programClock = getMicrosecondsSinceStart;
    simulatorPorts[0] = SimulatorAutopilotPort;
    simulatorPorts[1] = SimulatorPayloadPrimaryPort;
    simulatorPorts[2] = SimulatorPayloadSecondaryPort;
    if (!app) return;
    for (Socket* s :
         {&app->simulatorSocket, &app->simulatorPayloadPrimarySocket, &app->simulatorPayloadSecondarySocket}) {
      if (s->initialised) closeSocket(s);
    }
  }
  // The program at the Main Screen with the DEM loaded and the simulator on,
  // its autopilot on the port given (0: a free one the system picks).
  bool open(i32 w, i32 h, std::string* log, u16 autopilotPort = 0) {
    simulatorPorts[0] = autopilotPort;
    simulatorPorts[1] = simulatorPorts[2] = 0;
    if (!b.openProgram(w, h)) return false;
    app = b.app;
    std::string dem = simulatorDem(log);
    std::filesystem::create_directories(b.appPath("Elevation Maps"));
    std::filesystem::copy_file(dem, b.appPath("Elevation Maps/simulator.tif"));
    app->preferences.customElevationDataFile = makeString("simulator.tif");
    clockStart = getMicrosecondsSinceStart();
    programClock = acceleratedClock;
    app->simulatorOn = 1;
    LngLat takeoff = {TakeoffLongitude, TakeoffLatitude};
    return b.waitFor([&] { return getElevation(&app->elevationMaps, &takeoff, -5) != -5; });
  }
};

// The simulated drone's offset from a mission item, in metres (the Part's
// conversion at the takeoff latitude).
f64 distanceTo(const SimulatedPx4Drone* d, const SimulatedMissionItem& item) {
  f64 north = (item.latitude / 1e7 - TakeoffLatitude) * getMetersPerDegreeLatitude(TakeoffLatitude);
  f64 east = (item.longitude / 1e7 - TakeoffLongitude) * getMetersPerDegreeLongitude(TakeoffLatitude);
  f64 up = item.altitude + d->homeUp;
  return std::sqrt(std::pow(d->east - east, 2) + std::pow(d->north - north, 2) + std::pow(d->up - up, 2));
}

// The texts cut, at the window's edge or over one another; the Main Screen's
// background picture lies under everything by design.
std::string readingProblems(const ProgramScreenBench& b) {
  std::string all = b.unreadableTexts(), kept;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    std::string line = all.substr(at, end - at + 1);
    if (line.find("image [") == std::string::npos) kept += line;
    at = end + 1;
  }
  return kept;
}

}  // namespace

TEST(SimulatorProgram, TheMainScreenShowsTheSimulatorConnected) {
  ProgramRig r;
  std::string log;
  ASSERT_TRUE(r.open(800, 500, &log)) << log;
  ASSERT_TRUE(r.b.waitFor([&] { return r.b.drew("Connected to Drone"); })) << r.b.glyphText;
  r.b.screenshot("SimulatorMainScreen800x500.png");
  EXPECT_NE(r.app->simulatorSocket.actualLocalPort, 0);
  EXPECT_EQ(r.app->drone.vehicle.autopilotKind, (u32)AutopilotPx4);
}

// The fixed port, taken by another program (here a socket of the test's own
// on a free port the program is told to use): the Main Screen says so, and
// the program connects once the port is free.
TEST(SimulatorProgram, AnotherProgramOnTheSimulatorsPortIsNamedOnTheMainScreen) {
  // The simulator asks for its fixed ports unless told otherwise.
  EXPECT_EQ(simulatorPorts[0], SimulatorAutopilotPort);
  EXPECT_EQ(simulatorPorts[1], SimulatorPayloadPrimaryPort);
  EXPECT_EQ(simulatorPorts[2], SimulatorPayloadSecondaryPort);
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ASSERT_EQ(bind(other, (sockaddr*)&local, sizeof local), 0);
    ASSERT_EQ(getsockname(other, (sockaddr*)&local, &length), 0);
    u16 taken = ntohs(local.sin_port);
    ProgramRig r;
    std::string log;
    ASSERT_TRUE(r.open(size.first, size.second, &log, taken)) << log;
    std::string line = "Simulator port " + std::to_string(taken) + " is taken by another program";
    ASSERT_TRUE(r.b.waitFor([&] { return r.b.drew(line); })) << r.b.glyphText;
    EXPECT_EQ(readingProblems(r.b), "");
    std::string name = "SimulatorPortTaken" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".png";
    r.b.screenshot(name.c_str());
    close(other);
    ASSERT_TRUE(r.b.waitFor([&] { return r.b.drew("Connected to Drone"); })) << r.b.glyphText;
    EXPECT_EQ(r.app->simulatorSocket.actualLocalPort, taken);
  }
}

TEST(SimulatorProgram, AMissionTappedOnTheFlyScreenFliesAndReturnHomeLandsIt) {
  ProgramRig r;
  std::string log;
  ASSERT_TRUE(r.open(1920, 1080, &log)) << log;
  MissionBench& b = r.b;
  Application* app = r.app;
  SimulatedPx4Drone* sim = r.sim();
  Preferences* p = &app->preferences;
  p->waypointSnapAltitudeMode = 0;
  p->waypointSnapAltitudeAboveGroundLevelM = 15;
  p->lowAltitudeWarningM = 5;
  p->verticalFlightPathToFirstWaypoint = 1;  // "Straight"
  p->waypointMissionCruiseSpeedMS = 15;
  p->logSimulatedFlights = 1;
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Connected to Drone"); })) << b.glyphText;
  ASSERT_TRUE(b.enterFly());

  // Without a controller it stands armed on the ground, not in the air:
  // "Auto Takeoff" takes it up.
  ASSERT_TRUE(b.waitFor([&] { return app->drone.vehicle.modeClass == FlightModeArmedOnGround; }))
      << app->drone.vehicle.modeClass;
  auto takeOff = [&] {
    b.fly()->openPanel = FlyPanelFlightCommands;
    b.frames(2);
    return b.tapText("Auto Takeoff", [&] { return app->drone.px4.commandRequests[Px4RequestTakeOff] != 0; }) &&
           b.waitFor([&] { return sim->subMode == SimulatedLoiter && app->drone.vehicle.modeClass >= FlightModeFlying; });
  };
  ASSERT_TRUE(takeOff()) << b.glyphText;
  EXPECT_NEAR(sim->up, 2.5, 1e-9);

  // Three waypoints tapped on the map.
  b.fly()->openPanel = FlyPanelWaypointsRow;
  b.frameAt(TakeoffLongitude, TakeoffLatitude, 800);
  const f64 places[3][2] = {{0, 120}, {-100, 150}, {-100, 40}};  // east, north
  WaypointMissionEditor* e = &app->missionEditor;
  for (i32 i = 0; i < 3; ++i) {
    DrawPoint at = b.onMap(TakeoffLongitude + places[i][0] / getMetersPerDegreeLongitude(TakeoffLatitude),
                           TakeoffLatitude + places[i][1] / getMetersPerDegreeLatitude(TakeoffLatitude));
    ASSERT_TRUE(b.tapFor(at.x, at.y, [&] { return e->waypointCount == i + 1; })) << i;
  }
  ASSERT_TRUE(
      mission_rows::tapCell(b, MissionRowSideView, [&] { return b.fly()->openPanel == FlyPanelWaypointsSideView; }));
  ASSERT_TRUE(b.waitFor([&] { return isAutopilotPresent(&app->drone, getMicrosecondsSinceStart()); }));
  b.frames(2);
  // The drone hovers 2.5 m over the ground: the terrain check warns of the
  // low start; the pilot acknowledges it in the side view and starts again.
  // The program first takes it out of AUTO LOITER, then uploads.
  auto started = [&] {
    b.frames(3);
    return app->drone.vehicle.missionStatusText.length != 0 || sim->pendingMissionCount != 0 ||
           sim->missionCount != 0;
  };
  ASSERT_TRUE(mission_rows::tapCell(b, MissionRowStartMission, [&] { return e->safetyStatus == SafetyLowAltitude; }))
      << e->safetyStatus;
  ASSERT_TRUE(b.tapText("Click here to acknowledge", [&] { return e->acknowledgementTime != 0; })) << b.glyphText;
  b.frames(2);
  ASSERT_TRUE(mission_rows::tapCell(b, MissionRowStartMission, started))
      << cString(app->drone.vehicle.missionStatusText) << " safety " << e->safetyStatus;

  // Uploaded and flown in AUTO MISSION; it ends on the last waypoint in POSCTL.
  SimulatedMissionItem last = {};
  ASSERT_TRUE(b.waitFor([&] {
    if (sim->mainMode != SimulatedAuto || sim->subMode != SimulatedMission) return false;
    last = sim->mission[sim->missionCount - 1];
    return true;
  })) << cString(app->drone.vehicle.missionStatusText);
  EXPECT_GE(sim->missionCount, 4);  // the speed item, the waypoints, the last again
  EXPECT_EQ(last.command, 16);
  b.fly()->openPanel = FlyPanelWaypointsRow;
  if (b.waitFor([&] { return app->drone.px4.mainMode == SimulatedAuto || sim->mainMode != SimulatedAuto; })) {
    b.frames(2);
    b.screenshot("SimulatorMissionFlying1920x1080.png");
  }
  ASSERT_TRUE(b.waitFor([&] { return sim->mainMode == SimulatedPositionControl; }));
  EXPECT_LT(distanceTo(sim, last), last.param2);
  ASSERT_TRUE(b.waitFor([&] { return e->waypointCount == 0; }));

  // "Auto RTH" brings it home and down.
  b.fly()->openPanel = FlyPanelFlightCommands;
  b.frames(2);
  ASSERT_TRUE(b.tapText("Auto RTH", [&] { return app->drone.px4.commandRequests[Px4RequestReturn] != 0; }))
      << b.glyphText;
  ASSERT_TRUE(b.waitFor([&] { return sim->subMode == SimulatedReturn; })) << b.glyphText;
  ASSERT_TRUE(b.waitFor([&] { return sim->mainMode == SimulatedPositionControl; }));
  EXPECT_LT(std::hypot(sim->east - sim->homeEast, sim->north - sim->homeNorth), 0.5);
  EXPECT_LE(sim->up - sim->groundUnderDrone, 0.1);
  EXPECT_EQ(sim->landedState, SimulatedOnGround);
  ASSERT_TRUE(b.waitFor([&] {
    return app->drone.vehicle.modeClass == FlightModeArmedOnGround && app->drone.px4.systemStatus == 4 &&
           app->drone.px4.mainMode == SimulatedPositionControl;
  }));
  b.frames(2);
  b.screenshot("SimulatorLanded1920x1080.png");
  // Landed, it can take off again from the same button.
  ASSERT_TRUE(takeOff()) << b.glyphText;
  b.frames(2);
  b.screenshot("SimulatorSecondTakeoff1920x1080.png");

  // The flight was logged under the simulator's id.
  auto simulatorLog = [&] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(b.appPath("Flight Logs"), error)) {
      if (entry.path().filename().string().ends_with("_simulator.svlog3")) return true;
    }
    return false;
  };
  EXPECT_TRUE(b.waitFor(simulatorLog)) << "no flight log named for the simulator";
}

TEST(SimulatorProgram, NoOtherAddressOrNetworkNamespaceIsAnswered) {
  ProgramRig r;
  std::string log;
  ASSERT_TRUE(r.open(800, 500, &log)) << log;
  ASSERT_TRUE(r.b.waitFor([&] { return r.b.drew("Connected to Drone"); }));
  AddressRecord ownLink = r.sim()->groundStation;
  ASSERT_TRUE(isLoopbackAddress(ownLink));

  // A ground station's HEARTBEAT and a parameter request, encoded by node-mavlink.
  NodePeer node;
  size_t cursor = 0;
  ASSERT_NE(startMavlinkPeer(&node, {"--udp"}, &cursor), 0);
  node.command(
      "{\"op\":\"encode\",\"frames\":[{\"msg\":\"HEARTBEAT\",\"fields\":{\"type\":6,\"autopilot\":8},\"sysid\":255,"
      "\"compid\":190},{\"msg\":\"PARAM_REQUEST_READ\",\"fields\":{\"target_system\":1,\"target_component\":1,"
      "\"param_index\":0},\"sysid\":255,\"compid\":190}]}");
  std::optional<Json> encoded = node.next("encoded", &cursor);
  ASSERT_TRUE(encoded);
  Bytes datagram = fromHex((*encoded)["hex"].str());

  // From this machine's non-loopback address, to it and to the loopback one.
  AddressRecord addresses[20];
  String names[20];
  i32 count = listLocalAddresses(addresses, names, 20, AddressFamilyIpv4);
  const AddressRecord* outside = nullptr;
  for (i32 i = 0; i < count; ++i) {
    if (!isLoopbackAddress(addresses[i])) outside = &addresses[i];
  }
  if (!outside) GTEST_SKIP() << "this machine has no non-loopback IPv4 address to send from";
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  memcpy(&from.sin_addr, outside->address, 4);
  ASSERT_EQ(bind(s, (sockaddr*)&from, sizeof from), 0);
  for (bool loopback : {false, true}) {
    sockaddr_in to = from;
    to.sin_port = htons(r.app->simulatorSocket.actualLocalPort);
    if (loopback) to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, datagram.data(), datagram.size(), 0, (sockaddr*)&to, sizeof to);
  }
  // A MANUAL_CONTROL from loopback behind them tells when they were taken.
  i64 marker = r.sim()->manualControlTime;
  node.command("{\"op\":\"send\",\"to\":" + std::to_string(r.app->simulatorSocket.actualLocalPort) +
               ",\"frames\":[{\"msg\":\"MANUAL_CONTROL\",\"fields\":{\"target\":1,"
               "\"z\":500},\"sysid\":255,\"compid\":190}]}");
  ASSERT_TRUE(r.b.waitFor([&] { return r.sim()->manualControlTime != marker; }));
  r.b.frames(5);
  u8 reply[512];
  EXPECT_LT(recv(s, reply, sizeof reply, 0), 1);
  close(s);
  EXPECT_TRUE(isSameAddress(r.sim()->groundStation, ownLink));

  // From another network namespace, the loopback address is another host's.
  std::string hex = (*encoded)["hex"].str(), out;
  std::string script =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
      "s.sendto(bytes.fromhex(sys.argv[1]),('127.0.0.1',int(sys.argv[2])))\n"
      "s.settimeout(0.5)\n"
      "try:\n  s.recv(512); print('answered')\n"
      "except (socket.timeout, ConnectionRefusedError): print('no answer')\n";
  std::string path = maps_fixtures::workFile("namespace.py");
  maths_peer::writeText(path, script);
  EXPECT_TRUE(runPeer("unshare -rn sh -c \"ip link set lo up && /usr/bin/python3 '" + path + "' " + hex + " " +
                      std::to_string(r.app->simulatorSocket.actualLocalPort) + "\"",
                      &out))
      << out;
  std::remove(path.c_str());
  EXPECT_EQ(out, "no answer\n");
  EXPECT_TRUE(isSameAddress(r.sim()->groundStation, ownLink));
}
