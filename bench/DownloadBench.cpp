// A 10 MB file over HTTPS from a loopback server, as the program fetches it:
// the download driver once a frame, frames paced at 60 a second (the display
// rate the window's swap waits for) or back to back (no wait at all), on the
// real clock, so the wait before the ClientHello and every frame's idle time
// count; on a new session, as the first download from a server, and on the
// session an earlier download left open. A 1 MB file with room for 20 MB, as
// an elevation file or an overlay image has. Two servers: the tests'
// fixture, which sends a Content-Length and keeps its sessions open, and
// `openssl s_server -WWW`, which sends none and ends the body with
// close_notify. Beside each, curl fetches the same file from the same server
// in the same run. The driver's jobs (a large body's buffer is made ready off
// the window thread, and a job carries the body into it) run on three job
// workers that sleep on the program's job bell and start a pushed job at
// once, as the program's do; the frame counters are the window thread's.
// Counters:
// frames, the frames from the one that read the response's header to the
// one that had the whole body, the download work of the worst frame (wall
// clock and the thread's CPU time), the CPU time of the worst frame that ran
// a step of the handshake, and how many frames went over the driver's
// per-frame budget.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../tests/Network/HttpFixture.h"
#include "Network/DownloadDriver.h"
#include "Network/SocketService.h"
#include "Platform/JobRing.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"

static const i64 FileSize = 10 * 1024 * 1024;
static const i64 SmallFileSize = 1024 * 1024;
// The largest body an elevation file or an overlay image may have.
static const i64 LargestBody = 20000000;

namespace {

std::string curlCommand(const std::string& url) {
  return "curl -s --cacert '" + fixtureCertificate().cert() + "' -o /dev/null '" + url + "'";
}

// Both servers use the tests' certificate, which the trust store takes, as
// the system authenticates every server. Their folders and processes go when
// the program ends. One untimed fetch from each first, so the fixture has
// built the file before anyone is timed.
HttpFixture& fixture() {
  static HttpFixture server;
  static bool started = server.start(fixtureTlsFiles());
  (void)started;
  return server;
}

OpensslWebServer& opensslServer() {
  static OpensslWebServer server;
  static bool started = [] {
    std::string bytes((size_t)FileSize, '\0');
    for (i64 i = 0; i < FileSize; i++) bytes[(size_t)i] = (char)((i * 7) % 251);
    server.addFile("file.bin", bytes);
    server.addFile("small.bin", bytes.substr(0, (size_t)SmallFileSize));
    return server.start();
  }();
  (void)started;
  return server;
}

std::string warmed(const std::string& url) {
  return !url.empty() && system(curlCommand(url).c_str()) == 0 ? url : "";
}

std::string lengthUrl(i64 size) {
  static std::string large = fixture().port ? warmed(fixture().url("/length/" + std::to_string(FileSize))) : "";
  static std::string small = fixture().port ? warmed(fixture().url("/length/" + std::to_string(SmallFileSize))) : "";
  return size == FileSize ? large : small;
}

std::string noLengthUrl(i64 size) {
  static std::string large = opensslServer().port ? warmed(opensslServer().url("/file.bin")) : "";
  static std::string small = opensslServer().port ? warmed(opensslServer().url("/small.bin")) : "";
  return size == FileSize ? large : small;
}

i64 nowMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (i64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

i64 threadCpuMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (i64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

void sleepUntil(i64 microseconds) {
  i64 left = microseconds - nowMicroseconds();
  if (left > 0) usleep((useconds_t)left);
}

// The program's job ring and its workers, each idle one asleep on the job
// bell that a push rings, for the benchmark's whole run.
struct JobWorkers {
  JobRing ring = {};
  std::atomic<bool> running{true};
  std::vector<std::thread> threads;
  JobWorkers() {
    for (i32 i = 0; i < AsyncJobWorkerCount; i++) {
      threads.emplace_back([this] {
        while (running) {
          u32 seen = osBellRings(&jobWorkerBell);
          if (!runOneAsyncJob(&ring)) osWaitForBell(&jobWorkerBell, seen, 1000);
        }
      });
    }
  }
  ~JobWorkers() {
    running = false;
    osRingBell(&jobWorkerBell);
    for (std::thread& t : threads) t.join();
  }
};
JobWorkers& jobWorkers() {
  static JobWorkers workers;
  return workers;
}
i32 pushOnJobRing(NetworkJobFunction function, void* argument) {
  return pushAsyncJob(function, argument, &jobWorkers().ring);
}
i32 refuseJob(NetworkJobFunction, void*) { return 0; }

// Until no job works on the table's records: a buffer made ready that no
// slot took goes back in the frame after its job, the room a body did not
// need in its own job, and the job that carried a body ends.
void settleJobs(DownloadTable* table, DnsLookup* lookups, Socket* sockets) {
  auto busy = [&] {
    for (const DownloadConnection& c : table->connections) {
      if (c.prepared.asked || __atomic_load_n(&c.released.queued, __ATOMIC_ACQUIRE) ||
          __atomic_load_n(&c.pump.running, __ATOMIC_ACQUIRE))
        return true;
    }
    return false;
  };
  while (busy()) {
    downloadFiles(table, lookups, sockets, DownloadConnectionCount);
    usleep(1000);
  }
}

}  // namespace

enum Session { NewSession, KeptSession };

// state.range(0): frames a second, 0 for back to back. A new session for
// each run, as the first download from a server has; or the session the
// download before left open, as every later one from the same server has
// (one untimed download opens it).
static void downloadAtFrameRate(benchmark::State& state, const std::string& url, i64 fileSize, Session session) {
  if (url.empty()) {
    state.SkipWithError("no server");
    return;
  }
  i64 framesPerSecond = state.range(0);
  i64 framePeriod = framesPerSecond ? 1000000 / framesPerSecond : 0;
  DownloadTable* table = (DownloadTable*)calloc(1, sizeof(DownloadTable));
  DnsLookup* lookups = (DnsLookup*)calloc(DnsLookupCount, sizeof(DnsLookup));
  Socket* sockets = (Socket*)calloc(DownloadConnectionCount, sizeof(Socket));
  ByteWriter u = makeByteWriter((void*)url.data(), (i64)url.size());
  u.position = (i64)url.size();
  pushNetworkJob = pushOnJobRing;
  i64 frames = 0, bodyFrames = 0, totalWork = 0, overBudget = 0, worstFrame = 0, worstBodyFrame = 0, firstByte = 0,
      failures = 0, worstFrameCpu = 0, worstHandshakeFrameCpu = 0, responseFrames = 0, worstResponseFrames = 0;
  if (session == KeptSession) {
    DownloadSlot* slot = startHttpGet(&u, nullptr, LargestBody, table);
    while (slot->status < DownloadSucceeded) {
      downloadFiles(table, lookups, sockets, DownloadConnectionCount);
      usleep(1000);
    }
    if (slot->status != DownloadSucceeded) failures++;
    releaseDownloadSlot(slot, table);
    settleJobs(table, lookups, sockets);
  }
  for (auto _ : state) {
    if (session == NewSession) {
      for (i32 i = 0; i < DownloadConnectionCount; i++) closeSocket(&sockets[i]);
      memset(table, 0, sizeof *table);
    }
    i64 start = nowMicroseconds();
    DownloadSlot* slot = startHttpGet(&u, nullptr, LargestBody, table);
    i64 frameStart = start;
    i64 framesFromHeader = 0;
    while (slot->status < DownloadSucceeded) {
      i64 before = nowMicroseconds();
      i64 cpuBefore = threadCpuMicroseconds();
      i64 stored = slot->stored;
      // Every frame that starts before the session is up runs a step of
      // the handshake (key pairs, connect, the server's flight).
      bool handshake = table->connections[0].tls.state != TlsStateEstablished;
      downloadFiles(table, lookups, sockets, DownloadConnectionCount);
      if (framesFromHeader || table->connections[0].headerComplete) framesFromHeader++;
      i64 work = nowMicroseconds() - before;
      i64 cpu = threadCpuMicroseconds() - cpuBefore;
      if (cpu > worstFrameCpu) worstFrameCpu = cpu;
      if (handshake && cpu > worstHandshakeFrameCpu) worstHandshakeFrameCpu = cpu;
      frames++;
      totalWork += work;
      if (work > worstFrame) worstFrame = work;
      if (work > DownloadFrameBudgetMicroseconds) overBudget++;
      if (slot->stored > stored) {
        if (stored == 0) firstByte += nowMicroseconds() - start;
        bodyFrames++;
        if (work > worstBodyFrame) worstBodyFrame = work;
      }
      frameStart += framePeriod;
      if (framePeriod) sleepUntil(frameStart);
    }
    if (slot->status != DownloadSucceeded || slot->size != fileSize) failures++;
    responseFrames += framesFromHeader;
    if (framesFromHeader > worstResponseFrames) worstResponseFrames = framesFromHeader;
    releaseDownloadSlot(slot, table);
    state.PauseTiming();
    settleJobs(table, lookups, sockets);
    state.ResumeTiming();
  }
  pushNetworkJob = refuseJob;
  double runs = (double)state.iterations();
  state.SetBytesProcessed(state.iterations() * fileSize);
  state.counters["frames"] = (double)frames / runs;
  // From the frame that read the response's header to the one that had the
  // whole body, both counted.
  state.counters["response_frames"] = (double)responseFrames / runs;
  state.counters["worst_response_frames"] = (double)worstResponseFrames;
  state.counters["body_frames"] = (double)bodyFrames / runs;
  state.counters["work_ms"] = (double)totalWork / runs / 1000;
  state.counters["first_body_byte_ms"] = (double)firstByte / runs / 1000;
  state.counters["worst_frame_us"] = (double)worstFrame;
  state.counters["worst_frame_cpu_us"] = (double)worstFrameCpu;
  state.counters["worst_handshake_frame_cpu_us"] = (double)worstHandshakeFrameCpu;
  state.counters["worst_body_frame_us"] = (double)worstBodyFrame;
  state.counters["frames_over_budget"] = (double)overBudget / runs;
  state.counters["failures"] = (double)failures;
  for (i32 i = 0; i < DownloadConnectionCount; i++) closeSocket(&sockets[i]);
  free(table);
  free(lookups);
  free(sockets);
}

// curl's whole run, process start included, as a user would time it.
static void curlDownload(benchmark::State& state, const std::string& url, i64 fileSize) {
  if (url.empty()) {
    state.SkipWithError("no server");
    return;
  }
  std::string command = curlCommand(url);
  i64 failures = 0;
  for (auto _ : state) {
    if (system(command.c_str()) != 0) failures++;
  }
  state.SetBytesProcessed(state.iterations() * fileSize);
  state.counters["failures"] = (double)failures;
}

static void BM_Download10MB_Ours_WithLength(benchmark::State& state) {
  downloadAtFrameRate(state, lengthUrl(FileSize), FileSize, NewSession);
}
static void BM_Download10MB_OursKeptSession_WithLength(benchmark::State& state) {
  downloadAtFrameRate(state, lengthUrl(FileSize), FileSize, KeptSession);
}
static void BM_Download10MB_Curl_WithLength(benchmark::State& state) { curlDownload(state, lengthUrl(FileSize), FileSize); }
static void BM_Download10MB_Ours_NoLength(benchmark::State& state) {
  downloadAtFrameRate(state, noLengthUrl(FileSize), FileSize, NewSession);
}
static void BM_Download10MB_Curl_NoLength(benchmark::State& state) { curlDownload(state, noLengthUrl(FileSize), FileSize); }
// A 1 MB file with room for 20,000,000 bytes, as an elevation file or an
// overlay image has.
static void BM_Download1MB_Ours_WithLength(benchmark::State& state) {
  downloadAtFrameRate(state, lengthUrl(SmallFileSize), SmallFileSize, NewSession);
}
static void BM_Download1MB_Curl_WithLength(benchmark::State& state) {
  curlDownload(state, lengthUrl(SmallFileSize), SmallFileSize);
}
static void BM_Download1MB_Ours_NoLength(benchmark::State& state) {
  downloadAtFrameRate(state, noLengthUrl(SmallFileSize), SmallFileSize, NewSession);
}
static void BM_Download1MB_Curl_NoLength(benchmark::State& state) {
  curlDownload(state, noLengthUrl(SmallFileSize), SmallFileSize);
}
BENCHMARK(BM_Download10MB_Ours_WithLength)->Arg(60)->Arg(0)->ArgName("fps")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download10MB_OursKeptSession_WithLength)
    ->Arg(60)
    ->Arg(0)
    ->ArgName("fps")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Download10MB_Curl_WithLength)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download10MB_Ours_NoLength)->Arg(60)->Arg(0)->ArgName("fps")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download10MB_Curl_NoLength)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download1MB_Ours_WithLength)->Arg(60)->ArgName("fps")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download1MB_Curl_WithLength)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download1MB_Ours_NoLength)->Arg(60)->ArgName("fps")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download1MB_Curl_NoLength)->Unit(benchmark::kMillisecond)->UseRealTime();
