// The video inputs' hot paths on streams ffmpeg (libx264) makes from its
// synthetic test pattern:
// - depacketising and the SPS check over an RTP capture of a 1080p stream
//   (ffmpeg's RTP muxer into a loopback socket), in Gbit/s of RTP bytes;
// - decoding with the NV12 copy of a 720p30 high-profile stream, in CPU time
//   per picture, beside `ffmpeg -threads 1 -benchmark` decoding the same file.
// Each side's figure is the median of 3 runs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264Depacketizer.h"
#include "Cameras/RtpReceive.h"
#include "Platform/OsLayer.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

const char* Stream1080 = SORVANE_BINARY_DIR "/bench-video-1080p.264";
const char* Stream720 = SORVANE_BINARY_DIR "/bench-video-720p30-high.264";
const int Frames720 = 150;

std::string run(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char line[4096];
  while (pipe && fgets(line, sizeof line, pipe)) out += line;
  if (pipe) pclose(pipe);
  return out;
}

std::string readFile(const char* path) {
  std::string bytes;
  FILE* f = fopen(path, "rb");
  if (!f) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

bool makeStream(const char* path, const std::string& size, int frames, const std::string& options) {
  if (access(path, R_OK) == 0) return true;
  run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " + std::to_string(frames) +
      " -c:v libx264 " + options + " -f h264 -y '" + path + "'");
  return access(path, R_OK) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// ffmpeg's RTP packets of the 1080p stream, as they arrive on a socket; its
// sender reports come to the same port and are left out.
const std::vector<std::vector<u8>>& rtpCapture(u64* lost) {
  static std::vector<std::vector<u8>> packets;
  static u64 gaps = 0;
  if (packets.empty() && makeStream(Stream1080, "1920x1080", 120, "-profile:v high -pix_fmt yuv420p")) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 1 << 24;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, (sockaddr*)&address, sizeof address);
    getsockname(s, (sockaddr*)&address, &length);
    int port = ntohs(address.sin_port);
    bool done = false;
    // In real time, as a camera sends it.
    std::thread sender([&] {
      run("ffmpeg -nostdin -v error -re -i '" + std::string(Stream1080) + "' -c copy -f rtp 'rtp://127.0.0.1:" +
          std::to_string(port) + "?rtcpport=" + std::to_string(port) + "&pkt_size=1400' >/dev/null");
      done = true;
    });
    u8 buffer[65536];
    for (;;) {
      pollfd p = {s, POLLIN, 0};
      if (poll(&p, 1, 500) <= 0) {
        if (done) break;
        continue;
      }
      ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n < 12 || (buffer[1] >= 200 && buffer[1] <= 204)) continue;
      if (!packets.empty()) {
        const std::vector<u8>& last = packets.back();
        u16 expected = (u16)((last[2] << 8 | last[3]) + 1);
        gaps += (u16)((buffer[2] << 8 | buffer[3]) - expected);
      }
      packets.emplace_back(buffer, buffer + n);
    }
    sender.join();
    close(s);
  }
  *lost = gaps;
  return packets;
}

void BM_H264DepacketiseAndSps_Ours(benchmark::State& state) {
  u64 lost = 0;
  const std::vector<std::vector<u8>>& packets = rtpCapture(&lost);
  if (packets.empty()) {
    state.SkipWithError("ffmpeg sent no RTP");
    return;
  }
  auto stream = std::make_unique<H264StreamState>();
  std::vector<u8> work(65536);
  double bytes = 0;
  for (const auto& p : packets) bytes += (double)p.size();
  u64 units = 0, spsSeen = 0;
  std::vector<double> seconds;
  for (auto _ : state) {
    for (int runIndex = 0; runIndex < 3; runIndex++) {
      *stream = H264StreamState{};
      auto start = std::chrono::steady_clock::now();
      // Enough passes for a measurable time.
      for (int pass = 0; pass < 20; pass++) {
        for (const auto& p : packets) {
          // As a socket read would leave it: the packet in a buffer of its own.
          memcpy(work.data(), p.data(), p.size());
          RtpPacketView v;
          if (!readRtpPacket(work.data(), (i32)p.size(), &v) || v.end <= v.start) continue;
          H264PayloadUnits payload;
          beginH264PayloadUnits(&payload, work.data(), v.start, v.end, v.sequence);
          for (;;) {
            Span unit = takeNextH264Unit(&payload, stream.get());
            if (!unit.data) break;
            units++;
            parseSequenceParameterSetNalUnitForWidthHeight(unit, stream.get());
            benchmark::DoNotOptimize(unit.data);
          }
        }
      }
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 20);
      spsSeen = stream->spsSeen;
    }
    state.SetIterationTime(median(seconds));
  }
  state.counters["packets"] = (double)packets.size();
  state.counters["lost in capture"] = (double)lost;
  state.counters["units per pass"] = (double)units / 60;
  state.counters["Gbit/s"] = bytes * 8 / median(seconds) / 1e9;
  state.counters["size"] = stream->width * 10000.0 + stream->height;
  state.counters["sps seen"] = (double)spsSeen;
}
// One repetition of each: every benchmark here makes its three runs and
// reports their median itself; the table's three repetitions made nine runs
// of each side and started ffmpeg nine times.
BENCHMARK(BM_H264DepacketiseAndSps_Ours)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program's path: each unit through the SPS check into the decoder, each
// picture taken out, copied as NV12 and handed to the texture upload.
void BM_H264Decode720p30High_Ours(benchmark::State& state) {
  if (!makeStream(Stream720, "1280x720", Frames720, "-profile:v high -pix_fmt yuv420p")) {
    state.SkipWithError("ffmpeg wrote no stream");
    return;
  }
  std::string bytes = readFile(Stream720);
  std::vector<std::vector<u8>> units;
  {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
        starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
        i += 2;
      }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
      units.emplace_back(bytes.begin() + (long)starts[k], bytes.begin() + (long)end);
    }
  }
  auto record = std::make_unique<H264Decoder>();
  auto stream = std::make_unique<H264StreamState>();
  auto uploads = std::make_unique<TextureUploadTable>();
  std::vector<double> seconds;
  u64 pictures = 0;
  for (auto _ : state) {
    for (int runIndex = 0; runIndex < 3; runIndex++) {
      *stream = H264StreamState{};
      createH264Decoder(record.get());
      pictures = 0;
      double start = threadCpuSeconds();
      for (const std::vector<u8>& unit : units) {
        handleH264Unit(Span{(u8*)unit.data(), (i64)unit.size()}, stream.get(), uploads.get());
        while (processH264DecoderOutput(uploads.get())) {
          pictures++;
          for (u64& word : uploads->occupied) word = 0;
          record->textureSlot = 0;
        }
      }
      // The stream's end: the pictures held back for reordering come out too.
      u64 before = record->pictures;
      endH264Stream(uploads.get());
      pictures += record->pictures - before;
      seconds.push_back(threadCpuSeconds() - start);
      osDestroyH264Decoder(record->decoder);
      gH264Decoder = nullptr;
    }
    state.SetIterationTime(median(seconds));
  }
  state.counters["pictures"] = (double)pictures;
  state.counters["ms CPU per picture"] = median(seconds) * 1000 / (double)(pictures ? pictures : 1);
}
BENCHMARK(BM_H264Decode720p30High_Ours)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ffmpeg in its own process, one thread; the time is its own user CPU time
// ("bench: utime=").
void BM_H264Decode720p30High_Ffmpeg(benchmark::State& state) {
  if (!makeStream(Stream720, "1280x720", Frames720, "-profile:v high -pix_fmt yuv420p")) {
    state.SkipWithError("ffmpeg wrote no stream");
    return;
  }
  std::vector<double> seconds;
  std::string answer;
  for (auto _ : state) {
    for (int runIndex = 0; runIndex < 3; runIndex++) {
      answer = run("ffmpeg -nostdin -threads 1 -benchmark -i '" + std::string(Stream720) + "' -f null -");
      size_t at = answer.find("utime=");
      if (at == std::string::npos) break;
      seconds.push_back(atof(answer.c_str() + at + 6));
    }
    if (seconds.size() != 3) {
      state.SkipWithError(("ffmpeg answered: " + answer).c_str());
      return;
    }
    state.SetIterationTime(median(seconds));
  }
  state.counters["pictures"] = Frames720;
  state.counters["ms CPU per picture"] = median(seconds) * 1000 / Frames720;
}
BENCHMARK(BM_H264Decode720p30High_Ffmpeg)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
