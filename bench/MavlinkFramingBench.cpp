// Framing of a 10 MB telemetry stream (HEARTBEAT, ATTITUDE,
// GLOBAL_POSITION_INT and STATUSTEXT; MAVLink 1 and 2) in messages per
// second, beside node-mavlink's MavLinkPacketSplitter and MavLinkPacketParser
// on the same bytes in the same run. Both read the stream in 4,096-byte
// pieces, as from a socket; each side's figure is the median of 3 runs.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DroneLink/MavlinkFraming.h"
#include "NodePeerBench.h"

namespace {

const int StreamBytes = 10000000;
const int PieceBytes = 4096;
const char* StreamFile = SORVANE_BINARY_DIR "/bench-mavlink-stream.bin";

std::string runNode(const std::string& arguments) { return runNodeBenchScript("mavlink-bench.js", arguments); }

const std::vector<u8>& stream() {
  static std::vector<u8> bytes;
  if (bytes.empty()) {
    runNode("generate '" + std::string(StreamFile) + "' " + std::to_string(StreamBytes));
    FILE* f = fopen(StreamFile, "rb");
    if (f) {
      bytes.resize(StreamBytes + 1000);
      bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
      fclose(f);
    }
  }
  return bytes;
}

std::vector<double> ourRates;

// One pass over the stream as a socket reader would make it; answers the
// frames produced.
i64 frameStream(const std::vector<u8>& bytes, MavlinkFrame* frame) {
  *frame = MavlinkFrame{};
  i64 frames = 0;
  for (size_t offset = 0; offset < bytes.size(); offset += PieceBytes) {
    i32 end = (i32)std::min<size_t>(PieceBytes, bytes.size() - offset);
    const u8* piece = bytes.data() + offset;
    i32 position = 0;
    for (;;) {
      position = parseMavlinkBytes(frame, piece, position, end);
      if (!frame->ready) break;
      frames++;
    }
  }
  return frames;
}

// Three timed runs, as the node side makes them.
void BM_MavlinkFraming_Ours(benchmark::State& state) {
  const std::vector<u8>& bytes = stream();
  if (bytes.empty()) {
    state.SkipWithError("node-mavlink wrote no stream");
    return;
  }
  auto frame = std::make_unique<MavlinkFrame>();
  i64 frames = 0;
  std::vector<double> seconds;
  for (auto _ : state) {
    for (int run = 0; run < 3; run++) {
      auto start = std::chrono::steady_clock::now();
      frames = frameStream(bytes, frame.get());
      benchmark::DoNotOptimize(frames);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      ourRates.push_back((double)frames / seconds.back());
    }
    state.SetIterationTime(medianOf(seconds));
  }
  state.counters["messages"] = (double)frames;
  state.counters["median messages/s"] = medianOf(ourRates);
}
// One repetition: the benchmark makes its three runs and reports their median
// itself, beside the peer's; the table's three repetitions made nine runs of
// each side and started node three times.
BENCHMARK(BM_MavlinkFraming_Ours)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// node-mavlink in its own process; the time is its own measurement of each
// run, without the start of node.
void BM_MavlinkFraming_NodeMavlink(benchmark::State& state) {
  if (stream().empty()) {
    state.SkipWithError("node-mavlink wrote no stream");
    return;
  }
  std::string answer;
  std::vector<double> rates, seconds;
  double packets = 0;
  for (auto _ : state) {
    answer = runNode("parse '" + std::string(StreamFile) + "' " + std::to_string(PieceBytes) + " 3");
    packets = nodeAnswerField(answer, "packets");
    for (size_t i = 0; i < 3; i++) {
      seconds.push_back(nodeAnswerField(answer, "seconds", i));
      if (seconds.back() > 0) rates.push_back(packets / seconds.back());
    }
    state.SetIterationTime(medianOf(seconds));
  }
  if (rates.size() != 3) {
    state.SkipWithError(("node-mavlink answered: " + answer).c_str());
    return;
  }
  double nodeRate = medianOf(rates);
  state.counters["messages"] = packets;
  state.counters["median messages/s"] = nodeRate;
  if (!ourRates.empty()) state.counters["ours / node-mavlink"] = medianOf(ourRates) / nodeRate;
}
BENCHMARK(BM_MavlinkFraming_NodeMavlink)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
