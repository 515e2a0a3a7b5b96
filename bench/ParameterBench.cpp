// The download of a fake PX4's 1,000 parameters (tests/peers/
// parameter-vehicle.js, node-mavlink) by the parameter store's fetch, at
// 60 frames a second on the real clock over loopback UDP: without loss, and
// with a tenth of the datagrams toward the vehicle lost (link quality stays
// 100 %, so the fetch keeps its 20 ms pace). Figures: seconds to the whole
// list and requests per parameter, median of 3 runs; the goal is at most
// 1.5 times the lossless time with loss.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Drone/DroneLinkServices.h"
#include "Drone/LinkStatistics.h"
#include "Drone/NodePeer.h"
#include "Drone/ParameterStore.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "Platform/OsLayer.h"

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
};

DownloadFigures downloadOnce(const std::string& lossIn, const std::string& seed) {
  NodePeer node;
  size_t cursor = 0;
  node.start("parameter-vehicle.js", {"--count", std::to_string(ParameterCount), "--loss-in", lossIn, "--seed", seed});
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
  while (store->entryCount < ParameterCount) {
    i64 now = osMonotonicMicroseconds();
    if (now - begin > 300 * 1000000ll) abort();
    service(now);
    fullParameterListByName(store, nullptr, 1, &device, 0);
    sendFullParameterListMessagesIfNecessary(store, now, nullptr, 100, 1, 1);
    service(now);
    next += FramePeriod;
    std::this_thread::sleep_for(std::chrono::microseconds(std::max<i64>(0, next - osMonotonicMicroseconds())));
  }
  double seconds = (double)(osMonotonicMicroseconds() - begin) / 1e6;
  size_t requests = 0;
  for (const Json& p : node.all("packet")) requests += p["name"].str() == "PARAM_REQUEST_READ";
  closeSocket(socket);
  free(store);
  free(socket);
  free(statistics);
  free(framer);
  return {seconds, (double)requests / ParameterCount};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void download(benchmark::State& state, const char* lossIn) {
  droneLinkServices = defaultDroneLinkServices();
  for (auto _ : state) {
    std::vector<double> seconds, requests;
    for (int run = 0; run < Runs; ++run) {
      DownloadFigures f = downloadOnce(lossIn, std::to_string(run + 1));
      seconds.push_back(f.seconds);
      requests.push_back(f.requestsPerParameter);
    }
    state.counters["seconds"] = median(seconds);
    state.counters["requests_per_parameter"] = median(requests);
  }
}

void ParameterDownloadOf1000Lossless(benchmark::State& state) { download(state, "0"); }
void ParameterDownloadOf1000With10PercentLostTowardTheVehicle(benchmark::State& state) { download(state, "0.1"); }
BENCHMARK(ParameterDownloadOf1000Lossless)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ParameterDownloadOf1000With10PercentLostTowardTheVehicle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
