// A 10 MB file over HTTPS from a loopback server, as the program fetches it:
// the download driver once a frame, frames paced at 60 a second (the display
// rate the window's swap waits for) or back to back (no wait at all), on the
// real clock, so the wait before the ClientHello and every frame's idle time
// count. Beside it curl fetches the same file from the same server in the
// same run. Counters: frames, the download work of the worst frame, and how
// many frames went over the driver's per-frame budget.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "../tests/Network/HttpFixture.h"
#include "Network/DownloadDriver.h"
#include "Network/SocketService.h"

static const i64 FileSize = 10 * 1024 * 1024;

namespace {

std::string curlCommand(const HttpFixture& fixture) {
  return "curl -s --cacert '" + fixtureCertificate().cert() + "' -o /dev/null '" +
         fixture.url("/length/" + std::to_string(FileSize)) + "'";
}

// The tests' fixture server, over HTTPS with a certificate the trust store
// takes, as the system authenticates every server. Its certificate folder
// and script go when the program ends. One untimed fetch first, so the
// server has built the file before anyone is timed.
HttpFixture& server() {
  static HttpFixture fixture;
  static bool started = fixture.start(fixtureTlsFiles()) && system(curlCommand(fixture).c_str()) == 0;
  (void)started;
  return fixture;
}

std::string fileUrl() { return server().url("/length/" + std::to_string(FileSize)); }

i64 nowMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (i64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

void sleepUntil(i64 microseconds) {
  i64 left = microseconds - nowMicroseconds();
  if (left > 0) usleep((useconds_t)left);
}

}  // namespace

// state.range(0): frames a second, 0 for back to back.
static void BM_Download10MB(benchmark::State& state) {
  HttpFixture& s = server();
  if (s.port == 0) {
    state.SkipWithError("no fixture server");
    return;
  }
  i64 framesPerSecond = state.range(0);
  i64 framePeriod = framesPerSecond ? 1000000 / framesPerSecond : 0;
  DownloadTable* table = (DownloadTable*)calloc(1, sizeof(DownloadTable));
  DnsLookup* lookups = (DnsLookup*)calloc(DnsLookupCount, sizeof(DnsLookup));
  Socket* sockets = (Socket*)calloc(DownloadConnectionCount, sizeof(Socket));
  std::string url = fileUrl();
  ByteWriter u = makeByteWriter(url.data(), (i64)url.size());
  u.position = (i64)url.size();
  i64 frames = 0, bodyFrames = 0, totalWork = 0, overBudget = 0, worstFrame = 0, worstBodyFrame = 0, firstByte = 0, failures = 0;
  for (auto _ : state) {
    // Every run starts a new session, as the first download of a run does.
    for (i32 i = 0; i < DownloadConnectionCount; i++) closeSocket(&sockets[i]);
    memset(table, 0, sizeof *table);
    i64 start = nowMicroseconds();
    DownloadSlot* slot = startHttpGet(&u, nullptr, 20000000, table);
    i64 frameStart = start;
    while (slot->status < DownloadSucceeded) {
      i64 before = nowMicroseconds();
      i64 stored = slot->stored;
      downloadFiles(table, lookups, sockets, DownloadConnectionCount);
      i64 work = nowMicroseconds() - before;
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
    if (slot->status != DownloadSucceeded || slot->size != FileSize) failures++;
    releaseDownloadSlot(slot, table);
  }
  double runs = (double)state.iterations();
  state.SetBytesProcessed(state.iterations() * FileSize);
  state.counters["frames"] = (double)frames / runs;
  state.counters["body_frames"] = (double)bodyFrames / runs;
  state.counters["work_ms"] = (double)totalWork / runs / 1000;
  state.counters["first_body_byte_ms"] = (double)firstByte / runs / 1000;
  state.counters["worst_frame_us"] = (double)worstFrame;
  state.counters["worst_body_frame_us"] = (double)worstBodyFrame;
  state.counters["frames_over_budget"] = (double)overBudget / runs;
  state.counters["failures"] = (double)failures;
  for (i32 i = 0; i < DownloadConnectionCount; i++) closeSocket(&sockets[i]);
  free(table);
  free(lookups);
  free(sockets);
}
BENCHMARK(BM_Download10MB)->Arg(60)->Arg(0)->ArgName("fps")->Unit(benchmark::kMillisecond)->UseRealTime();

// curl's whole run, process start included, as a user would time it.
static void BM_Curl10MB(benchmark::State& state) {
  HttpFixture& s = server();
  if (s.port == 0) {
    state.SkipWithError("no fixture server");
    return;
  }
  std::string command = curlCommand(s);
  i64 failures = 0;
  for (auto _ : state) {
    if (system(command.c_str()) != 0) failures++;
  }
  state.SetBytesProcessed(state.iterations() * FileSize);
  state.counters["failures"] = (double)failures;
}
BENCHMARK(BM_Curl10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
