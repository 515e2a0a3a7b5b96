// One simulator frame as the application calls it, 60 times a second, with
// the Aurex, the strobe, the router board and the rangefinders on, a
// mission under way over an SRTM-sized tile of rolling hills and a ground
// station on loopback taking the telemetry. The frames that cast the
// rangefinders' rays (every 0.3 s) are a row of their own. Each frame is
// timed alone, by its thread's CPU time; the wait for the next frame is not. No peer does this work:
// the rows stand alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "DroneLink/MavlinkWriter.h"
#include "HillsTile.h"
#include "Foundation/DateTime.h"
#include "Maps/ElevationMaps.h"
#include "Maps/GeocentricMesh.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"
#include "Simulator/SimulatorFrame.h"

namespace {

const i64 FrameMicroseconds = 16667;

struct Scene {
  ElevationMapLoader* maps = (ElevationMapLoader*)osAllocatePages(sizeof(ElevationMapLoader));
  Socket* sockets = (Socket*)osAllocatePages(3 * sizeof(Socket));
  SimulatedPx4Drone* drone = (SimulatedPx4Drone*)osAllocatePages(sizeof(SimulatedPx4Drone));
  Preferences* preferences = (Preferences*)osAllocatePages(sizeof(Preferences));
  GamePadState pad = {};
  KeyboardState keys = {};
  u8 installationId[32] = {};
  int station = -1;
  bool ready = false;

  Scene() {
    // Ports the system picks: a running program's simulator keeps its own.
    for (u16& port : simulatorPorts) port = 0;
    // The tile of hills in slot 0, with its mesh.
    Tile tile;
    ElevationImage image = tile.image;
    image.texels = elevationSlotTexels(maps, 0);
    memcpy(image.texels, tile.texels.data(), tile.texels.size());
    describeElevationSlot(&maps->slots[0], &image);
    maps->loadedMask = 1;
    buildElevationQuadtree(&maps->quadtrees[0], &image, nullptr, nullptr);

    setDefaultSettings(preferences);
    preferences->simulatorTakeoffLatitude = TileSouth + 0.5;
    preferences->simulatorTakeoffLongitude = TileWest + 0.5;
    preferences->simulatedPayload = SimulatedPayloadAurex;
    preferences->simulateStrobe = 1;
    preferences->simulateRangefinders = 1;
    ready = connect();
    // A mission of long legs 40 m above home, flown.
    for (i32 i = 0; i < 20; ++i) {
      SimulatedMissionItem* item = &drone->mission[i];
      item->command = 16;
      item->param4 = NAN;
      item->latitude = (i32)((TileSouth + 0.5 + 0.01 * (i % 2)) * 1e7);
      item->longitude = (i32)((TileWest + 0.5 + 0.005 * i) * 1e7);
      item->altitude = 40;
    }
    drone->missionCount = 20;
    drone->mainMode = SimulatedAuto;
    drone->subMode = SimulatedMission;
  }

  void frame() {
    controlSimulatedPx4Drone(drone, &pad, &keys, maps, preferences, &sockets[0], &sockets[1], &sockets[2],
                             installationId);
  }
  void drain() {
    u8 buffer[8192];
    while (recv(station, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }

  // The station's socket and its HEARTBEAT, until the simulator knows it.
  bool connect() {
    station = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(station, (sockaddr*)&local, sizeof local) != 0) return false;
    u8 bytes[64];
    ByteWriter w = makeByteWriter(bytes, sizeof bytes);
    u8 sequence = 0;
    LengthFieldMark mark = beginMavlinkPacket(&sequence, 255 << 8 | 190, 0, 0, &w);
    const u8 heartbeat[9] = {0, 0, 0, 0, 6, 8, 0, 0, 3};  // a ground station, autopilot "invalid"
    writeBytes(heartbeat, sizeof heartbeat, &w);
    finishMavlinkPacket(mark, &w);
    sockaddr_in to = local;
    for (i32 i = 0; i < 2000 && drone->groundStation.family == 0; ++i) {
      frame();
      to.sin_port = htons(sockets[0].actualLocalPort);
      sendto(station, bytes, (size_t)w.position, 0, (sockaddr*)&to, sizeof to);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return drone->groundStation.family != 0;
  }
};

Scene* scene() {
  static Scene* s = new Scene();
  return s;
}

i64 nowMicroseconds() { return getMicrosecondsSinceStart(); }

f64 threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (f64)t.tv_sec + (f64)t.tv_nsec * 1e-9;
}

// Times one frame by its thread's CPU time: a frame the machine preempts
// (the benchmarks beside it in a pass keep every core busy) is no slower
// frame of ours. The wait before it and the station's reading after it are
// not timed.
f64 timedFrame(Scene* s, i64 at) {
  while (nowMicroseconds() < at) std::this_thread::sleep_for(std::chrono::microseconds(200));
  f64 start = threadCpuSeconds();
  s->frame();
  f64 seconds = threadCpuSeconds() - start;
  s->drain();
  return seconds;
}

f64 median(std::vector<f64> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SimulatorFrame_Ours(benchmark::State& state) {
  Scene* s = scene();
  if (!s->ready) {
    state.SkipWithError("the simulator did not hear the ground station");
    return;
  }
  std::vector<f64> plain;
  u32 lookups = 0, castFrames = 0;
  i64 next = nowMicroseconds();
  for (auto _ : state) {
    next += FrameMicroseconds;
    i64 castBefore = s->drone->rangefinders.lastPacketTime;
    f64 seconds = timedFrame(s, next);
    state.SetIterationTime(seconds);
    lookups = std::max(lookups, s->drone->elevationLookups);
    if (s->drone->rangefinders.lastPacketTime != castBefore) castFrames += 1;
    else plain.push_back(seconds);
  }
  state.counters["median_us"] = median(plain) * 1e6;
  state.counters["ray_frames"] = castFrames;
  state.counters["elevation_lookups_max"] = lookups;
}

void BM_SimulatorRaycastFrame_Ours(benchmark::State& state) {
  Scene* s = scene();
  if (!s->ready) {
    state.SkipWithError("the simulator did not hear the ground station");
    return;
  }
  std::vector<f64> frames;
  for (auto _ : state) {
    // The first frame after the rangefinders' 0.3 s.
    i64 at = s->drone->rangefinders.lastPacketTime + 300000 + 1;
    f64 seconds = timedFrame(s, at);
    state.SetIterationTime(seconds);
    frames.push_back(seconds);
  }
  state.counters["median_us"] = median(frames) * 1e6;
  state.counters["elevation_lookups_max"] = s->drone->elevationLookups;
}

}  // namespace

BENCHMARK(BM_SimulatorFrame_Ours)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimulatorRaycastFrame_Ours)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
