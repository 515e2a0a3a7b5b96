// CPU time of the drone link's update in each frame, at 60 frames a second
// on the real clock, while a node-mavlink fake vehicle (tests/peers/
// fake-vehicle.js) sends 500 messages a second of its telemetry mix over
// loopback UDP. Each run is 5 s of frames after the link is up; the figures
// are the mean and the 99th percentile per frame, median of 3 runs. The goal
// is 0.3 ms for both; relaying every datagram, sealed, to six keyed listeners
// on loopback as well, 0.5 ms. A third case has the vehicle hold 1,000 PX4
// parameters: the frames are measured once the link has fetched them all,
// with the PX4 controller and the parameter step running over the full
// store; its goal is 0.3 ms too. The three runs of a case share one link, as
// a program keeps its link from frame to frame: the fetch, which goes at the
// link's own pace and takes a minute under load, happens once, not thrice.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/FakeVehicle.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"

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
  double parametersHeld;
};

const i32 HeldParameters = 1000;
const i64 FetchDeadline = 300 * 1000000ll;

// Six listeners on 127.0.0.2 to 127.0.0.7, keyed as a hello would key them
// and sharing the telemetry; their sockets are drained between frames.
struct Listeners {
  int sockets[RelayPeerCapacity];
  void setUp(RelayState* relay, i64 now) {
    initRelayState(relay);
    for (int i = 0; i < RelayPeerCapacity; ++i) {
      sockets[i] = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(0x7F000002 + (u32)i);
      bind(sockets[i], (sockaddr*)&a, sizeof a);
      socklen_t n = sizeof a;
      getsockname(sockets[i], (sockaddr*)&a, &n);
      RelayClient* client = zeroed<RelayClient>();
      initRelayClient(client, nullptr);
      RelayPeer* peer = &relay->peers[relay->peerCount++];
      const u8 address[4] = {127, 0, 0, (u8)(2 + i)};
      peer->address = makeAddressRecord(AddressFamilyIpv4, address, ntohs(a.sin_port));
      peer->port[0] = ntohs(a.sin_port);
      peer->share[0] = 1;
      peer->lastReceiveTime[0] = now;
      memcpy(peer->publicKey, client->publicKey, 32);
      deriveRelayKeys(&peer->keys, relay->privateKey, relay->publicKey, client->publicKey, true);
      peer->checkValue = client->checkValue;
      free(client);
    }
  }
  void drain() {
    u8 bytes[8192];
    for (int fd : sockets) {
      while (recv(fd, bytes, sizeof bytes, 0) > 0) {
      }
    }
  }
  void close() {
    for (int fd : sockets) ::close(fd);
  }
};

// The program's side of the link, kept across the runs of one case: with
// parameters held the first run waits out the fetch, and the others measure
// the same full store instead of fetching it again at the link's own pace.
struct LinkUnderTest {
  Drone* drone = zeroed<Drone>();
  DroneLinkState* link = zeroed<DroneLinkState>();
  Socket* droneSocket = zeroed<Socket>();
  Socket* cameraSocket = zeroed<Socket>();
  AudioMixer* mixer = zeroed<AudioMixer>();
  KeyboardState* keys = zeroed<KeyboardState>();
  Preferences* preferences = zeroed<Preferences>();
  GamePadState pad = {};
  RelayState* relay = zeroed<RelayState>();
  RelayClient* client = zeroed<RelayClient>();
  Socket* relayServer = zeroed<Socket>();
  Listeners listeners;
  bool relaying;
  i64 fetched = 0;  // when the store first held them all

  LinkUnderTest(int port, bool relaying) : relaying(relaying) {
    setDefaultSettings(preferences);
    preferences->mavlinkConnection.kind = 1;
    const u8 loopback[4] = {127, 0, 0, 1};
    preferences->mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)port);
    initRelayClient(client, nullptr);
    if (relaying) {
      listeners.setUp(relay, osMonotonicMicroseconds());
      preferences->relayModePort = (u16)(20000 + osMonotonicMicroseconds() % 40000);
      preferences->relayNetworkInterface = makeString("127.0.0.1");
    }
  }
  LinkUnderTest(const LinkUnderTest&) = delete;
  ~LinkUnderTest() {
    if (droneSocket->initialised) closeSocket(droneSocket);
    if (relayServer->initialised) closeSocket(relayServer);
    if (relaying) listeners.close();
    free(relay), free(client), free(relayServer);
    free(drone), free(link), free(droneSocket), free(cameraSocket), free(mixer), free(keys), free(preferences);
  }
};

RunFigures runOnce(LinkUnderTest* t, bool parametersHeld) {
  VoiceClip clips[23] = {};
  std::vector<double> cpu;
  i64 begin = osMonotonicMicroseconds();
  i64 next = begin;
  u32 receivedAtStart = 0;
  // The first 2 s the socket opens and the vehicle starts answering; with
  // parameters held, the warm-up lasts until the store holds them all.
  int warmUp = 120;
  for (int frame = 0; frame < warmUp + FramesPerRun; ++frame) {
    // Frames at 60 a second on the real clock: the link's timers run as in the program.
    i64 wait = next - osMonotonicMicroseconds();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
    next += FramePeriod;
    i64 before = threadCpuMicroseconds();
    updateDroneLink(0, t->droneSocket, t->cameraSocket, t->relaying ? t->relayServer : nullptr, t->mixer, clips,
                    nullptr, nullptr, nullptr, LngLat{}, nullptr, nullptr, nullptr, nullptr, nullptr, t->preferences,
                    nullptr, t->link, t->drone, t->relay, t->client, &t->pad, &t->pad, t->keys,
                    osMonotonicMicroseconds(), 0);
    i64 spent = threadCpuMicroseconds() - before;
    // The program's socket pass, apart from the link update, sends what the
    // frame queued for the listeners.
    if (t->relaying) {
      ReceivedPacket packet;
      serviceSocket(&packet, t->relayServer, AddressFamilyIpv4, SocketModeUdp, t->preferences->relayModePort,
                    &t->preferences->relayNetworkInterface, nullptr);
      t->listeners.drain();
      for (int i = 0; i < t->relay->peerCount; ++i) t->relay->peers[i].lastReceiveTime[0] = osMonotonicMicroseconds();
    }
    memcpy(t->keys->previousKeyDown, t->keys->keyDown, sizeof t->keys->keyDown);
    if (parametersHeld && t->fetched == 0) {
      if (t->drone->parameters.entryCount >= HeldParameters) {
        t->fetched = osMonotonicMicroseconds();
      } else if (osMonotonicMicroseconds() - begin > FetchDeadline) {
        break;
      }
      if (frame + 1 >= warmUp) warmUp = frame + 2;
    }
    if (frame + 1 == warmUp) receivedAtStart = t->link->statistics[StatsDroneIn].entries[0].received;
    if (frame >= warmUp) cpu.push_back(spent / 1000.0);
  }
  if (cpu.empty()) cpu.push_back(NAN);  // never fetched: no figures
  u32 received = t->link->statistics[StatsDroneIn].entries[0].received - receivedAtStart;
  std::sort(cpu.begin(), cpu.end());
  double sum = 0;
  for (double c : cpu) sum += c;
  return RunFigures{sum / cpu.size(), cpu[(size_t)(cpu.size() * 0.99)], (double)received / FramesPerRun,
                    (double)t->drone->parameters.entryCount};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void linkUpdateAt500MessagesPerSecond(benchmark::State& state, bool relaying, double goal,
                                      bool parametersHeld = false) {
  FakeVehicle fake;
  std::vector<std::string> arguments = {"--udp"};
  if (parametersHeld) arguments.insert(arguments.end(), {"--parameters", std::to_string(HeldParameters)});
  if (!fake.start(arguments)) {
    state.SkipWithError("the fake vehicle did not start (node-mavlink installed?)");
    return;
  }
  fake.command("{\"op\":\"stream\",\"rate\":500}");
  for (auto _ : state) {
    std::vector<double> means, p99s, messages, held;
    LinkUnderTest link(fake.port, relaying);
    i64 linkStarted = osMonotonicMicroseconds();
    for (int run = 0; run < Runs; ++run) {
      RunFigures f = runOnce(&link, parametersHeld);
      means.push_back(f.meanMs);
      p99s.push_back(f.p99Ms);
      messages.push_back(f.messagesPerFrame);
      held.push_back(f.parametersHeld);
      if (parametersHeld && !link.fetched) break;  // the fetch ran out of time: no figures to repeat
    }
    if (parametersHeld) {
      state.counters["parameters_held"] = median(held);
      state.counters["fetch_s"] = link.fetched ? (link.fetched - linkStarted) / 1e6 : NAN;
    }
    state.counters["mean_ms"] = median(means);
    state.counters["p99_ms"] = median(p99s);
    state.counters["goal_ms"] = goal;
    state.counters["messages_per_frame"] = median(messages);
  }
}
void DroneLinkUpdateAt500MessagesPerSecond(benchmark::State& state) {
  linkUpdateAt500MessagesPerSecond(state, false, 0.3);
}
void DroneLinkUpdateRelayingToSixListenersAt500MessagesPerSecond(benchmark::State& state) {
  linkUpdateAt500MessagesPerSecond(state, true, 0.5);
}
void DroneLinkUpdateWith1000ParametersHeldAt500MessagesPerSecond(benchmark::State& state) {
  linkUpdateAt500MessagesPerSecond(state, false, 0.3, true);
}
// One repetition: an iteration already takes the median of its three runs, and
// three repetitions of it would be nine runs of 7 s for the same figures.
BENCHMARK(DroneLinkUpdateAt500MessagesPerSecond)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(DroneLinkUpdateWith1000ParametersHeldAt500MessagesPerSecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(DroneLinkUpdateRelayingToSixListenersAt500MessagesPerSecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);

}  // namespace
