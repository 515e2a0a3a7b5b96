// The video inputs' hot paths on streams ffmpeg (libx264) makes from its
// synthetic test pattern:
// - depacketising and the SPS check over an RTP capture of a 1080p stream
//   (ffmpeg's RTP muxer into a loopback socket), in Gbit/s of RTP bytes;
// - decoding with the NV12 copy of a 720p30 high-profile stream, in CPU time
//   per picture, beside `ffmpeg -threads 1 -benchmark` decoding the same file;
// - playing a 1080p30 stream with a key picture every 2 s as a camera sends
//   it: its RTP packets at their own pace to the RTP socket, frames at 60 a
//   second taking them and the newest picture, the decoder on its thread.
//   The window thread's CPU time on video in each frame (its 99th
//   percentile, and the longest frame), and the decoder thread's CPU time a
//   picture beside ffmpeg's on the same file.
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
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264Depacketizer.h"
#include "Cameras/RtpReceive.h"
#include "Cameras/RtspClient.h"
#include "Network/Address.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/ServiceBells.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

const char* Stream1080 = SORVANE_BINARY_DIR "/bench-video-1080p.264";
const char* Stream720 = SORVANE_BINARY_DIR "/bench-video-720p30-high.264";
const int Frames720 = 150;
// Ten seconds of a camera's 1080p30: a key picture every 2 s, no B-frames.
const char* StreamPlay = SORVANE_BINARY_DIR "/bench-video-1080p30-key2s.264";
const int FramesPlay = 300;
const char* StreamPlayOptions = "-profile:v high -bf 0 -g 60 -keyint_min 60 -sc_threshold 0 -pix_fmt yuv420p";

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

// ffmpeg's RTP packets of a stream, as they arrive on a socket; its sender
// reports come to the same port and are left out.
std::vector<std::vector<u8>> captureRtp(const char* path, u64* lost) {
  std::vector<std::vector<u8>> packets;
  u64 gaps = 0;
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
  std::atomic<bool> done{false};
  // In real time, as a camera sends it.
  std::thread sender([&] {
    run("ffmpeg -nostdin -v error -re -i '" + std::string(path) + "' -c copy -f rtp 'rtp://127.0.0.1:" +
        std::to_string(port) + "?rtcpport=" + std::to_string(port) + "&pkt_size=1400' >/dev/null");
    done.store(true);
  });
  u8 buffer[65536];
  for (;;) {
    pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) {
      if (done.load()) break;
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
  *lost = gaps;
  return packets;
}

// The 1080p stream's capture, made once per program.
const std::vector<std::vector<u8>>& rtpCapture(u64* lost) {
  static std::vector<std::vector<u8>> packets;
  static u64 gaps = 0;
  if (packets.empty() && makeStream(Stream1080, "1920x1080", 120, "-profile:v high -pix_fmt yuv420p")) {
    packets = captureRtp(Stream1080, &gaps);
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

// ---- A camera's stream played through the program's path -------------------------

u32 rtpTimestamp(const std::vector<u8>& packet) {
  return (u32)packet[4] << 24 | (u32)packet[5] << 16 | (u32)packet[6] << 8 | packet[7];
}

double percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t at = (size_t)(share * (double)v.size());
  return v[at < v.size() ? at : v.size() - 1];
}

struct PlayRun {
  std::string error;
  double windowP99Us = 0, windowMaxUs = 0, windowMeanUs = 0, windowWallP99Us = 0;
  double decoderCpuPerPicture = 0;
  u64 frames = 0, pictures = 0, shown = 0, replaced = 0, dropped = 0, lost = 0;
};

// One play: the packets sent at their RTP times, each picture's spread over
// its 33 ms as a link of the stream's rate carries them (a key picture sent
// at once would overflow the socket's buffer before the next frame); frames
// at 60 a second on this thread, as the window thread runs them.
PlayRun playStream(const std::vector<std::vector<u8>>& packets) {
  PlayRun result;
  Socket* rtp = (Socket*)calloc(1, sizeof(Socket));
  auto client = std::make_unique<RtspClient>();
  auto stream = std::make_unique<H264StreamState>();
  auto preferences = std::make_unique<Preferences>();
  auto uploads = std::make_unique<TextureUploadTable>();
  auto record = std::make_unique<H264Decoder>();
  createH264Decoder(record.get(), H264DecodeOnItsThread);
  const u8 loopback[4] = {127, 0, 0, 1};
  client->server = makeAddressRecord(AddressFamilyIpv4, loopback, 554);

  // The decoder thread as the program runs it, stopped by the benchmark.
  std::atomic<bool> stop{false};
  double decoderCpu = 0;
  std::thread decoder([&] {
    while (!stop.load()) {
      u32 seen = osBellRings(&h264DecoderBell);
      if (!serveH264Decoder(record.get())) osWaitForBell(&h264DecoderBell, seen, 1000);
    }
    decoderCpu = threadCpuSeconds();
  });

  std::vector<double> cpu, wall;
  auto frame = [&](bool measured) {
    double startCpu = threadCpuSeconds();
    i64 startWall = osMonotonicMicroseconds();
    receiveRtpPackets(rtp, client.get(), stream.get(), nullptr, nullptr, preferences.get(), 0, uploads.get(),
                      startWall);
    if (processH264DecoderOutput(uploads.get())) result.shown += 1;
    if (measured) {
      cpu.push_back((threadCpuSeconds() - startCpu) * 1e6);
      wall.push_back((double)(osMonotonicMicroseconds() - startWall));
    }
    // The renderer uploads the picture and frees the slot.
    for (u64& word : uploads->occupied) word = 0;
    record->textureSlot = 0;
  };
  for (int i = 0; i < 100 && rtp->stage < SocketStageServe; ++i) frame(false);
  u16 port = rtp->actualLocalPort;

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    i64 start = osMonotonicMicroseconds() + 50000;
    u32 first = rtpTimestamp(packets[0]);
    for (size_t at = 0; at < packets.size();) {
      size_t end = at;
      while (end < packets.size() && rtpTimestamp(packets[end]) == rtpTimestamp(packets[at])) ++end;
      i64 due = start + (i64)(u32)(rtpTimestamp(packets[at]) - first) * 1000 / 90;
      for (size_t k = at; k < end; ++k) {
        osSleepUntil(due + (i64)(k - at) * 33333 / (i64)(end - at));
        sendto(s, packets[k].data(), packets[k].size(), 0, (sockaddr*)&to, sizeof to);
      }
      at = end;
    }
    close(s);
    sent.store(true);
  });

  // Frames at 60 a second until the stream is sent and its pictures are
  // done, or a generous deadline.
  i64 next = osMonotonicMicroseconds();
  i64 deadline = next + 60000000;
  bool ended = false;
  i64 endedAt = 0;
  while (osMonotonicMicroseconds() < deadline) {
    frame(true);
    if (sent.load() && !ended) {
      endH264Stream(uploads.get());
      ended = true;
      endedAt = osMonotonicMicroseconds();
    }
    // A second after the end every picture has long come out.
    if (ended && osMonotonicMicroseconds() - endedAt > 1000000) break;
    next += 16667;
    osSleepUntil(next);
  }
  sender.join();
  stop.store(true);
  osRingBell(&h264DecoderBell);
  decoder.join();

  result.frames = cpu.size();
  result.windowP99Us = percentile(cpu, 0.99);
  result.windowMaxUs = percentile(cpu, 1.0);
  double sum = 0;
  for (double c : cpu) sum += c;
  result.windowMeanUs = cpu.empty() ? 0 : sum / (double)cpu.size();
  result.windowWallP99Us = percentile(wall, 0.99);
  result.pictures = record->pictures;
  result.replaced = record->replacedPictures;
  result.dropped = record->droppedUnits;
  result.lost = (u64)client->statistics.lost;
  result.decoderCpuPerPicture = decoderCpu / (double)(record->pictures ? record->pictures : 1);
  if (record->lastError.length) result.error = cString(record->lastError);
  if (result.shown + result.replaced != result.pictures) {
    result.error = "pictures shown and replaced do not add up to those finished";
  }
  ReceivedPacket packet;
  serviceSocket(&packet, rtp, 0, SocketModeUdp, 0, nullptr, nullptr);
  free(rtp);
  osDestroyH264Decoder(record->decoder);
  gH264Decoder = nullptr;
  return result;
}

// Three plays, made by whichever of the two benchmarks runs first; each
// figure is the median of the three.
struct PlayFigures {
  std::string error;
  double windowP99Us, windowMaxUs, windowMeanUs, windowWallP99Us, decoderCpuPerPicture;
  double frames, pictures, shown, replaced, dropped, lost, lostInCapture;
};

const PlayFigures& playFigures() {
  static bool made = false;
  static PlayFigures f = {};
  if (made) return f;
  made = true;
  if (!makeStream(StreamPlay, "1920x1080", FramesPlay, StreamPlayOptions)) {
    f.error = "ffmpeg wrote no stream";
    return f;
  }
  u64 lostInCapture = 0;
  std::vector<std::vector<u8>> packets = captureRtp(StreamPlay, &lostInCapture);
  if (packets.empty()) {
    f.error = "ffmpeg sent no RTP";
    return f;
  }
  std::vector<PlayRun> runs;
  for (int runIndex = 0; runIndex < 3; runIndex++) {
    runs.push_back(playStream(packets));
    if (!runs.back().error.empty()) {
      f.error = runs.back().error;
      return f;
    }
  }
  auto mid = [&](double PlayRun::*field) {
    std::vector<double> v;
    for (const PlayRun& r : runs) v.push_back(r.*field);
    return median(v);
  };
  auto midCount = [&](u64 PlayRun::*field) {
    std::vector<double> v;
    for (const PlayRun& r : runs) v.push_back((double)(r.*field));
    return median(v);
  };
  f.windowP99Us = mid(&PlayRun::windowP99Us);
  f.windowMaxUs = mid(&PlayRun::windowMaxUs);
  f.windowMeanUs = mid(&PlayRun::windowMeanUs);
  f.windowWallP99Us = mid(&PlayRun::windowWallP99Us);
  f.decoderCpuPerPicture = mid(&PlayRun::decoderCpuPerPicture);
  f.frames = midCount(&PlayRun::frames);
  f.pictures = midCount(&PlayRun::pictures);
  f.shown = midCount(&PlayRun::shown);
  f.replaced = midCount(&PlayRun::replaced);
  f.dropped = midCount(&PlayRun::dropped);
  f.lost = midCount(&PlayRun::lost);
  f.lostInCapture = (double)lostInCapture;
  return f;
}

void playCounters(benchmark::State& state, const PlayFigures& f) {
  state.counters["window_video_p99_us"] = f.windowP99Us;
  state.counters["window_video_max_us"] = f.windowMaxUs;
  state.counters["window_video_mean_us"] = f.windowMeanUs;
  state.counters["window_video_wall_p99_us"] = f.windowWallP99Us;
  state.counters["decoder_ms_per_picture"] = f.decoderCpuPerPicture * 1000;
  state.counters["frames"] = f.frames;
  state.counters["pictures"] = f.pictures;
  state.counters["shown"] = f.shown;
  state.counters["replaced"] = f.replaced;
  state.counters["units dropped"] = f.dropped;
  state.counters["packets lost"] = f.lost;
  state.counters["lost in capture"] = f.lostInCapture;
}

// The window thread's CPU time on video in a frame: its 99th percentile over
// the frames of a play, the median of 3 plays.
void BM_H264Play1080p30WindowFrame_Ours(benchmark::State& state) {
  const PlayFigures& f = playFigures();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(f.windowP99Us * 1e-6);
  playCounters(state, f);
}
BENCHMARK(BM_H264Play1080p30WindowFrame_Ours)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The decoder thread's CPU time a picture in the same plays.
void BM_H264Play1080p30Decoder_Ours(benchmark::State& state) {
  const PlayFigures& f = playFigures();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(f.decoderCpuPerPicture);
  playCounters(state, f);
}
BENCHMARK(BM_H264Play1080p30Decoder_Ours)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ffmpeg decoding the same file in its own process, one thread: its user CPU
// time a picture.
void BM_H264Play1080p30Decoder_Ffmpeg(benchmark::State& state) {
  if (!makeStream(StreamPlay, "1920x1080", FramesPlay, StreamPlayOptions)) {
    state.SkipWithError("ffmpeg wrote no stream");
    return;
  }
  std::vector<double> seconds;
  std::string answer;
  for (auto _ : state) {
    for (int runIndex = 0; runIndex < 3; runIndex++) {
      answer = run("ffmpeg -nostdin -threads 1 -benchmark -i '" + std::string(StreamPlay) + "' -f null -");
      size_t at = answer.find("utime=");
      if (at == std::string::npos) break;
      seconds.push_back(atof(answer.c_str() + at + 6) / FramesPlay);
    }
    if (seconds.size() != 3) {
      state.SkipWithError(("ffmpeg answered: " + answer).c_str());
      return;
    }
    state.SetIterationTime(median(seconds));
  }
  state.counters["pictures"] = FramesPlay;
}
BENCHMARK(BM_H264Play1080p30Decoder_Ffmpeg)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
