// The download of a fake PX4's 1,000 parameters (tests/peers/
// parameter-vehicle.js, node-mavlink) by the parameter store's fetch, at
// 60 frames a second on the real clock over loopback UDP: without loss, and
// with a tenth of the datagrams toward the vehicle lost (link quality stays
// 100 %, so the fetch keeps its 20 ms pace). Figures: seconds to the whole
// list and requests per parameter, median of 3 runs; the goal is at most
// 1.5 times the lossless time with loss. With a tenth lost both ways the
// link quality reads 90 %, so the fetch slows on purpose to one request per
// 118 ms: there the figures are whether every seed completed, the requests
// per parameter (goal at most 1.5) and the median time between requests.
// That run takes about eight minutes of real time, which it must (the pace
// is the program's own), and the tenth lost toward the vehicle two more
// minutes, so both lossy runs go only when SORVANE_BENCH_SLOW=1 asks: a pass
// of the table keeps the lossless download, the program's own speed.
// Each benchmark takes its own median of three seeds: the table's repeats
// would only run the same seeds again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/LinkStatistics.h"
#include "DroneLink/NodePeer.h"
#include "DroneLink/ParameterStore.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"

namespace {

const int Runs = 3;
const int ParameterCount = 1000;
const i64 FramePeriod = 1000000 / 60;
const u16 Vehicle = 1 << 8 | 1;

template <typename T>
T* zeroed() {
  return (T*)calloc(1, sizeof(T));
}

struct DownloadFigures {
  double seconds;
  double requestsPerParameter;
  double requestPeriodMs;  // median time between two requests
  bool completed;
};

struct Loss {
  const char* in;
  const char* out;
  i32 linkQuality;  // per cent, as the program would measure it
  i64 deadlineSeconds;
};

DownloadFigures downloadOnce(const Loss& loss, const std::string& seed) {
  NodePeer node;
  size_t cursor = 0;
  node.start("parameter-vehicle.js", {"--count", std::to_string(ParameterCount), "--loss-in", loss.in, "--loss-out",
                                      loss.out, "--seed", seed});
  auto ready = node.next("ready", &cursor);
  if (!ready) abort();
  ParameterStore* store = zeroed<ParameterStore>();
  Socket* socket = zeroed<Socket>();
  LinkStatistics* statistics = zeroed<LinkStatistics>();
  MavlinkFrame* framer = zeroed<MavlinkFrame>();
  u8 sequence = 0;
  const u8 loopback[4] = {127, 0, 0, 1};
  AddressRecord address = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)(*ready)["port"].integer());
  MavlinkDevice device = {Vehicle, socket, address, 183 << 8, &sequence, statistics, {}};
  auto service = [&](i64 now) {
    for (;;) {
      ReceivedPacket packet;
      serviceSocket(&packet, socket, AddressFamilyIpv4, SocketModeUdp, 0, nullptr, nullptr);
      if (!packet.received) return;
      memset(framer, 0, sizeof *framer);
      i32 at = 0;
      for (;;) {
        at = parseMavlinkBytes(framer, packet.data, at, (i32)packet.length);
        if (!framer->ready) break;
        if (framer->messageId == 22) handlePx4ParamValue(store, nullptr, now, framer, &device);
      }
    }
  };
  i64 begin = osMonotonicMicroseconds();
  i64 next = begin;
  bool completed = true;
  while (store->entryCount < ParameterCount) {
    i64 now = osMonotonicMicroseconds();
    if (now - begin > loss.deadlineSeconds * 1000000) {
      completed = false;
      break;
    }
    service(now);
    fullParameterListByName(store, nullptr, 1, &device, 0);
    sendFullParameterListMessagesIfNecessary(store, now, nullptr, loss.linkQuality, 1, 1);
    service(now);
    next += FramePeriod;
    std::this_thread::sleep_for(std::chrono::microseconds(std::max<i64>(0, next - osMonotonicMicroseconds())));
  }
  double seconds = (double)(osMonotonicMicroseconds() - begin) / 1e6;
  size_t requests = 0;
  std::vector<double> gaps;
  double last = -1;
  for (const Json& p : node.all("packet")) {
    if (p["name"].str() != "PARAM_REQUEST_READ") continue;
    ++requests;
    double t = p["t"].number;
    if (last >= 0) gaps.push_back(t - last);
    last = t;
  }
  std::sort(gaps.begin(), gaps.end());
  double period = gaps.empty() ? NAN : gaps[gaps.size() / 2];
  closeSocket(socket);
  free(store);
  free(socket);
  free(statistics);
  free(framer);
  return {seconds, (double)requests / ParameterCount, period, completed};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void download(benchmark::State& state, const Loss& loss) {
  droneLinkServices = defaultDroneLinkServices();
  for (auto _ : state) {
    std::vector<double> seconds, requests, periods;
    double completed = 0, worstRequests = 0;
    for (int run = 0; run < Runs; ++run) {
      // Each run its own seed: a different share of datagrams lost.
      DownloadFigures f = downloadOnce(loss, std::to_string(run + 1));
      seconds.push_back(f.seconds);
      requests.push_back(f.requestsPerParameter);
      periods.push_back(f.requestPeriodMs);
      completed += f.completed;
      worstRequests = std::max(worstRequests, f.requestsPerParameter);
    }
    state.counters["seconds"] = median(seconds);
    state.counters["requests_per_parameter"] = median(requests);
    state.counters["worst_requests_per_parameter"] = worstRequests;
    state.counters["request_period_ms"] = median(periods);
    state.counters["runs_completed"] = completed;
  }
}

// False, with the row marked skipped, unless SORVANE_BENCH_SLOW=1 asks for
// the runs that take minutes of the program's own pace.
bool slowRunAsked(benchmark::State& state) {
  const char* slow = getenv("SORVANE_BENCH_SLOW");
  if (slow && strcmp(slow, "1") == 0) return true;
  state.SkipWithError("skipped: SORVANE_BENCH_SLOW=1 runs it");
  return false;
}

void ParameterDownloadOf1000Lossless(benchmark::State& state) { download(state, Loss{"0", "0", 100, 300}); }
void ParameterDownloadOf1000With10PercentLostTowardTheVehicle(benchmark::State& state) {
  if (slowRunAsked(state)) download(state, Loss{"0.1", "0", 100, 300});
}
void ParameterDownloadOf1000With10PercentLostBothWaysAt90PercentLinkQuality(benchmark::State& state) {
  if (slowRunAsked(state)) download(state, Loss{"0.1", "0.1", 90, 600});
}
BENCHMARK(ParameterDownloadOf1000Lossless)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(ParameterDownloadOf1000With10PercentLostTowardTheVehicle)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(ParameterDownloadOf1000With10PercentLostBothWaysAt90PercentLinkQuality)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);

}  // namespace
