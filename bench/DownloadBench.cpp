// A 10 MB file over HTTPS from a loopback server: the download driver run as
// fast as it goes (frames back to back) beside curl fetching the same file in
// the same run. The driver's own counters give the per-frame figures: bytes a
// frame takes and the CPU time of one frame's call, from which the paced
// throughput at 60 frames a second follows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "../tests/Network/HttpFixture.h"
#include "Network/DownloadDriver.h"
#include "Network/SocketService.h"

static const i64 FileSize = 10 * 1024 * 1024;

namespace {

// The tests' fixture server, over HTTPS with a certificate the trust store
// takes, as the system authenticates every server.
HttpFixture& server() {
  static HttpFixture fixture;
  static bool started = fixture.start(fixtureTlsFiles());
  (void)started;
  return fixture;
}

std::string fileUrl() { return server().url("/length/" + std::to_string(FileSize)); }

i64 threadCpuMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (i64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

static void BM_DownloadFiles10MB(benchmark::State& state) {
  HttpFixture& s = server();
  if (s.port == 0) {
    state.SkipWithError("no fixture server");
    return;
  }
  DownloadTable* table = (DownloadTable*)calloc(1, sizeof(DownloadTable));
  DnsLookup* lookups = (DnsLookup*)calloc(DnsLookupCount, sizeof(DnsLookup));
  Socket* sockets = (Socket*)calloc(DownloadConnectionCount, sizeof(Socket));
  std::string url = fileUrl();
  ByteWriter u = makeByteWriter(url.data(), (i64)url.size());
  u.position = (i64)url.size();
  i64 frames = 0, bodyFrames = 0, cpu = 0, worstFrame = 0, worstAt = 0, failures = 0;
  for (auto _ : state) {
    DownloadSlot* slot = startHttpGet(&u, nullptr, 20000000, table);
    while (slot->status < DownloadSucceeded) {
      i64 before = threadCpuMicroseconds();
      i64 stored = slot->stored;
      downloadFiles(table, lookups, sockets, DownloadConnectionCount);
      i64 spent = threadCpuMicroseconds() - before;
      frames++;
      if (slot->stored > stored) {
        bodyFrames++;
        cpu += spent;
        if (spent > worstFrame) {
          worstFrame = spent;
          worstAt = stored;
        }
      }
    }
    if (slot->status != DownloadSucceeded || slot->size != FileSize) failures++;
    releaseDownloadSlot(slot, table);
  }
  state.SetBytesProcessed(state.iterations() * FileSize);
  double perFrame = bodyFrames ? (double)FileSize * (double)state.iterations() / (double)bodyFrames : 0;
  state.counters["bytes_per_body_frame"] = perFrame;
  state.counters["cpu_us_per_body_frame"] = bodyFrames ? (double)cpu / (double)bodyFrames : 0;
  state.counters["worst_frame_cpu_us"] = (double)worstFrame;
  state.counters["worst_frame_at_byte"] = (double)worstAt;
  state.counters["paced_MB_per_s_at_60fps"] = perFrame * 60 / 1e6;
  state.counters["frames"] = (double)frames / (double)state.iterations();
  state.counters["failures"] = (double)failures;
  for (i32 i = 0; i < DownloadConnectionCount; i++) closeSocket(&sockets[i]);
  free(table);
  free(lookups);
  free(sockets);
}
BENCHMARK(BM_DownloadFiles10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Curl10MB(benchmark::State& state) {
  HttpFixture& s = server();
  if (s.port == 0) {
    state.SkipWithError("no fixture server");
    return;
  }
  std::string command = "curl -sk -o /dev/null '" + fileUrl() + "'";
  i64 failures = 0;
  for (auto _ : state) {
    if (system(command.c_str()) != 0) failures++;
  }
  state.SetBytesProcessed(state.iterations() * FileSize);
  state.counters["failures"] = (double)failures;
}
BENCHMARK(BM_Curl10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
