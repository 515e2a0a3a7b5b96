// CPU time of the drone link's update in each frame, at 60 frames a second
// on the real clock, while a node-mavlink fake vehicle (tests/peers/
// fake-vehicle.js) sends 500 messages a second of its telemetry mix over
// loopback UDP. Each run is 5 s of frames after the link is up; the figures
// are the mean and the 99th percentile per frame, median of 3 runs. The goal
// is 0.3 ms for both.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Drone/DroneLinkUpdate.h"
#include "Drone/FakeVehicle.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "Platform/AudioMixer.h"
#include "Platform/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"

namespace {

const int FramesPerRun = 300;
const int Runs = 3;
const i64 FramePeriod = 1000000 / 60;

i64 threadCpuMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (i64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

template <typename T>
T* zeroed() {
  return (T*)calloc(1, sizeof(T));
}

struct RunFigures {
  double meanMs;
  double p99Ms;
  double messagesPerFrame;
};

RunFigures runOnce(int port) {
  Drone* drone = zeroed<Drone>();
  DroneLinkState* link = zeroed<DroneLinkState>();
  Socket* droneSocket = zeroed<Socket>();
  Socket* cameraSocket = zeroed<Socket>();
  AudioMixer* mixer = zeroed<AudioMixer>();
  KeyboardState* keys = zeroed<KeyboardState>();
  Preferences* preferences = zeroed<Preferences>();
  setDefaultSettings(preferences);
  preferences->droneConnection = 1;
  const u8 loopback[4] = {127, 0, 0, 1};
  preferences->droneIPAddressAndPort = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)port);
  GamePadState pad = {};
  VoiceClip clips[23] = {};
  std::vector<double> cpu;
  i64 next = osMonotonicMicroseconds();
  u32 receivedAtStart = 0;
  for (int frame = 0; frame < FramesPerRun + 120; ++frame) {
    // Frames at 60 a second on the real clock: the link's timers run as in the program.
    i64 wait = next - osMonotonicMicroseconds();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
    next += FramePeriod;
    i64 before = threadCpuMicroseconds();
    updateDroneLink(0, droneSocket, cameraSocket, nullptr, mixer, clips, nullptr, nullptr, nullptr, LngLat{}, nullptr,
                    nullptr, nullptr, nullptr, nullptr, preferences, nullptr, link, drone, nullptr, nullptr, &pad, &pad,
                    keys, osMonotonicMicroseconds(), 0);
    i64 spent = threadCpuMicroseconds() - before;
    memcpy(keys->previousKeyDown, keys->keyDown, sizeof keys->keyDown);
    // The first 2 s: the socket opens and the vehicle starts answering.
    if (frame == 120) receivedAtStart = link->statistics[StatsDroneIn].entries[0].received;
    if (frame >= 120) cpu.push_back(spent / 1000.0);
  }
  u32 received = link->statistics[StatsDroneIn].entries[0].received - receivedAtStart;
  if (droneSocket->initialised) closeSocket(droneSocket);
  free(drone), free(link), free(droneSocket), free(cameraSocket), free(mixer), free(keys), free(preferences);
  std::sort(cpu.begin(), cpu.end());
  double sum = 0;
  for (double c : cpu) sum += c;
  return RunFigures{sum / cpu.size(), cpu[(size_t)(cpu.size() * 0.99)], (double)received / FramesPerRun};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void DroneLinkUpdateAt500MessagesPerSecond(benchmark::State& state) {
  FakeVehicle fake;
  if (!fake.start({"--udp"})) {
    state.SkipWithError("the fake vehicle did not start (node-mavlink installed?)");
    return;
  }
  fake.command("{\"op\":\"stream\",\"rate\":500}");
  for (auto _ : state) {
    std::vector<double> means, p99s, messages;
    for (int run = 0; run < Runs; ++run) {
      RunFigures f = runOnce(fake.port);
      means.push_back(f.meanMs);
      p99s.push_back(f.p99Ms);
      messages.push_back(f.messagesPerFrame);
    }
    state.counters["mean_ms"] = median(means);
    state.counters["p99_ms"] = median(p99s);
    state.counters["goal_ms"] = 0.3;
    state.counters["messages_per_frame"] = median(messages);
  }
}
BENCHMARK(DroneLinkUpdateAt500MessagesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
