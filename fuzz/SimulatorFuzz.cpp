// The simulator's receive step on arbitrary datagrams from the autopilot
// and payload sockets, with random settings and controller input, a
// mission running over a small terrain with a ridge, the flight model and
// the telemetry after every datagram. The sockets are in test mode: what
// the simulator would send stays in their rings, which are emptied each time.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "DroneLink/MavlinkWriter.h"
#include "Foundation/DateTime.h"
#include "FuzzInput.h"
#include "Maps/ElevationMaps.h"
#include "Maps/GeocentricMesh.h"
#include "Network/Address.h"
#include "Network/Socket.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"
#include "Simulator/SimulatorFrame.h"

namespace {

const f64 West = -122.2, North = 43.0;
const i32 Side = 101;  // texels 0.001 degrees apart

i64 fuzzNow = 0;
i64 readFuzzClock() { return fuzzNow; }

struct Scene {
  ElevationMapLoader* maps;
  Socket* sockets;
};

// Flat at 500 m with a ridge of 560 m down the middle, in slot 0 with its mesh.
Scene* makeScene() {
  static Scene scene;
  scene.maps = (ElevationMapLoader*)osAllocatePages(sizeof(ElevationMapLoader));
  scene.sockets = (Socket*)osAllocatePages(3 * sizeof(Socket));
  ElevationImage image = {};
  image.width = image.height = Side;
  image.rowStride = (Side * 2 + 3) / 4 * 4;
  image.colorFormat = ElevationTexelI16;
  image.noDataValue = -32768;
  image.minimumElevation = 500;
  image.maximumElevation = 560;
  image.projection.kind = GeoRasterEquirectangular;
  image.projection.equirectangular =
      EquirectangularFields{West, West + 0.001 * (Side - 1), North - 0.001 * (Side - 1), North, Side - 1.0, Side - 1.0, 0};
  image.texels = elevationSlotTexels(scene.maps, 0);
  for (i32 row = 0; row < Side; ++row) {
    for (i32 column = 0; column < Side; ++column) {
      i16 height = column == Side / 2 ? 560 : 500;
      memcpy(image.texels + row * image.rowStride + 2 * column, &height, 2);
    }
  }
  describeElevationSlot(&scene.maps->slots[0], &image);
  scene.maps->loadedMask = 1;
  buildElevationQuadtree(&scene.maps->quadtrees[0], &image, nullptr, nullptr);
  for (i32 i = 0; i < 3; ++i) scene.sockets[i].testMode = 1;
  return &scene;
}

void emptyRings(Socket* sockets) {
  for (i32 i = 0; i < 3; ++i) sockets[i].readIndex = sockets[i].writeIndex = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static Scene* scene = makeScene();
  static SimulatedPx4Drone drone;
  programClock = readFuzzClock;
  memset(&drone, 0, sizeof drone);
  FuzzByteSource in = {data, size, 0};

  // The simulator reads only its own settings.
  static Preferences preferences;
  memset(&preferences, 0, sizeof preferences);
  preferences.simulatorTakeoffLatitude = North - 0.05 + in.get<u8>() * 1e-5;
  preferences.simulatorTakeoffLongitude = West + 0.05 + in.get<u8>() * 1e-5;
  preferences.simulatedPayload = in.get<u8>() % 5;  // 4: no payload of that number
  u8 flags = in.get<u8>();
  preferences.simulateStrobe = flags & 1;
  preferences.simulateRangefinders = (flags >> 1) & 1;
  GamePadState pad = {};
  pad.padKind = (flags >> 2) % 5;
  for (i32 i = 0; i < 4; ++i) pad.axes[i] = (in.get<i8>()) / 100.0f;
  KeyboardState keys = {};
  in.take(keys.keyDown, sizeof keys.keyDown);
  u8 installationId[32] = {};
  Socket* s = scene->sockets;

  fuzzNow = 1000000000;
  controlSimulatedPx4Drone(&drone, &pad, &keys, scene->maps, &preferences, &s[0], &s[1], &s[2], installationId);
  // A ground station on loopback, and a mission of waypoints around the
  // takeoff location under way.
  const u8 loopback[4] = {127, 0, 0, 1};
  drone.groundStation = makeAddressRecord(AddressFamilyIpv4, loopback, 14550);
  drone.missionCount = 5;
  for (i32 i = 0; i < 5; ++i) {
    SimulatedMissionItem* item = &drone.mission[i];
    item->command = i == 0 ? 178 : 16;
    item->param2 = i == 0 ? 12 : (f32)(i - 1);
    item->param4 = NAN;
    item->latitude = (i32)((preferences.simulatorTakeoffLatitude + 0.001 * i) * 1e7);
    item->longitude = (i32)((preferences.simulatorTakeoffLongitude + 0.0015 * (i & 1)) * 1e7);
    item->altitude = 20.0f + 5 * i;
  }
  drone.systemState = SimulatedActive;
  drone.mainMode = SimulatedAuto;
  drone.subMode = SimulatedMission;

  AddressRecord source = makeAddressRecord(AddressFamilyIpv4, loopback, 14550);
  while (in.at < in.size) {
    u8 head = in.get<u8>();
    SimulatorLink link = (SimulatorLink)(head % 3);
    fuzzNow += (i64)in.get<u16>() * 50;
    if (head & 0x80) memcpy(keys.previousKeyDown, keys.keyDown, sizeof keys.keyDown);
    if (head & 0x40) in.take(keys.keyDown, sizeof keys.keyDown);
    u16 length = in.get<u16>() % 1024;
    u8 datagram[1024];
    size_t available = in.size - in.at < length ? in.size - in.at : length;
    in.take(datagram, available);
    if (head & 0x20) {
      // The bytes as the payload of a well-formed frame of a message the
      // simulator handles, so the checksum is no wall.
      static const u32 ids[] = {0, 20, 23, 43, 44, 45, 47, 51, 69, 73, 75, 76, 131, 39};
      u8 payload[255];
      size_t n = available < sizeof payload ? available : sizeof payload;
      memcpy(payload, datagram, n);
      ByteWriter w = makeByteWriter(datagram, sizeof datagram);
      u8 sequence = 0;
      LengthFieldMark mark =
          beginMavlinkPacket(&sequence, (u16)(head * 257), ids[length % (sizeof ids / sizeof ids[0])], head & 0x10, &w);
      writeBytes(payload, (i64)n, &w);
      finishMavlinkPacket(mark, &w);
      available = (size_t)w.position;
    }
    SimulatorFrame frame;
    if (prepareSimulatorFrame(&frame, &drone, &pad, &keys, scene->maps, &preferences, &s[0], &s[1], &s[2],
                              installationId)) {
      receiveSimulatorDatagram(&frame, link, source, datagram, (i64)available);
    }
    controlSimulatedPx4Drone(&drone, &pad, &keys, scene->maps, &preferences, &s[0], &s[1], &s[2], installationId);
    emptyRings(s);

    if (drone.missionCount > SimulatedMissionCapacity || drone.currentItem < 0 ||
        (drone.missionCount > 0 && drone.currentItem > drone.missionCount) ||
        drone.pendingMissionCount > SimulatedMissionCapacity || drone.rallyCount > SimulatedRallyCapacity ||
        drone.pendingRallyCount > SimulatedRallyCapacity || drone.router.waiting > SimulatedRouterConsoleCapacity ||
        drone.nimbril.targetCount > 23 || drone.nimbril.position > 62045 || drone.elevationLookups > 3 ||
        !isfinite(drone.east) || !isfinite(drone.north) || !isfinite(drone.up) || !isfinite(drone.heading)) {
      abort();
    }
  }
  return 0;
}
