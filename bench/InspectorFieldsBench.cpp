// The inspector's field decoders: a corpus of 100,000 frames of the 63
// message ids it decodes (node-mavlink writes it) framed and decoded into
// detail text, beside node-mavlink splitting, parsing and decoding the same
// bytes into objects in the same run; each side's figure is the median of 3
// runs. And the longest detail text one selected entry can have: a datagram
// of ODOMETRY and PARAM_EXT_VALUE packets whose value prints in
// hexadecimal, cut at 6,000 bytes, as the inspector builds it each frame.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkFraming.h"
#include "Network/PeerProcess.h"
#include "NodePeerBench.h"
#include "Screens/ViewFlightLogScreen/EntryInspector.h"
#include "Screens/ViewFlightLogScreen/MavlinkMessageFields.h"

namespace {

const int CorpusFrames = 100000;
const char* CorpusFile = SORVANE_BINARY_DIR "/bench-inspector-corpus.bin";
const char* LongestFile = SORVANE_BINARY_DIR "/bench-inspector-longest.bin";

std::string runNode(const std::string& arguments) { return runNodeBenchScript("inspector-bench.js", arguments); }

const std::vector<u8>& corpus() {
  static std::vector<u8> bytes;
  if (bytes.empty()) {
    runNode("generate '" + std::string(CorpusFile) + "' " + std::to_string(CorpusFrames));
    std::string file = readWholeFile(CorpusFile);
    bytes.assign(file.begin(), file.end());
  }
  return bytes;
}

std::vector<double> ourRates;

// The corpus in 4,096-byte pieces as a log's datagrams come, each frame's
// detail text built afresh; answers the frames decoded.
i64 decodeCorpus(const std::vector<u8>& bytes, MavlinkFrame* frame, u8* detail, i64* textBytes) {
  *frame = MavlinkFrame{};
  MavlinkFieldsContext context = {0x0101, 1ull << 17, 0, 3600000};
  i64 frames = 0;
  for (size_t offset = 0; offset < bytes.size(); offset += 4096) {
    i32 end = (i32)std::min<size_t>(4096, bytes.size() - offset);
    i32 position = 0;
    for (;;) {
      position = parseMavlinkBytes(frame, bytes.data() + offset, position, end);
      if (!frame->ready) break;
      ByteWriter w = makeByteWriter(detail, 6000);
      appendMavlinkMessageFields(frame, &context, &w);
      *textBytes += w.position;
      frames++;
    }
  }
  return frames;
}

void BM_InspectorDecode_Ours(benchmark::State& state) {
  const std::vector<u8>& bytes = corpus();
  if (bytes.empty()) {
    state.SkipWithError("node-mavlink wrote no corpus");
    return;
  }
  auto frame = std::make_unique<MavlinkFrame>();
  std::vector<u8> detail(6000);
  i64 frames = 0, text = 0;
  std::vector<double> seconds;
  for (auto _ : state) {
    for (int run = 0; run < 3; run++) {
      text = 0;
      auto start = std::chrono::steady_clock::now();
      frames = decodeCorpus(bytes, frame.get(), detail.data(), &text);
      benchmark::DoNotOptimize(text);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      ourRates.push_back((double)frames / seconds.back());
    }
    state.SetIterationTime(medianOf(seconds));
  }
  if (frames != CorpusFrames) state.SkipWithError("the framer did not take every frame of the corpus");
  state.counters["messages"] = (double)frames;
  state.counters["text bytes"] = (double)text;
  state.counters["median messages/s"] = medianOf(ourRates);
}
// One repetition: the benchmark makes its three runs and reports their median
// itself, beside the peer's; the table's three repetitions made nine runs of
// each side and started node three times.
BENCHMARK(BM_InspectorDecode_Ours)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// node-mavlink in its own process; the time is its own measurement of each
// run, without the start of node.
void BM_InspectorDecode_NodeMavlink(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("node-mavlink wrote no corpus");
    return;
  }
  std::string answer;
  std::vector<double> rates, seconds;
  double packets = 0;
  for (auto _ : state) {
    answer = runNode("decode '" + std::string(CorpusFile) + "' 3");
    packets = nodeAnswerField(answer, "decoded");
    for (size_t i = 0; i < 3; i++) {
      seconds.push_back(nodeAnswerField(answer, "seconds", i));
      if (seconds.back() > 0) rates.push_back(packets / seconds.back());
    }
    state.SetIterationTime(medianOf(seconds));
  }
  if (rates.size() != 3 || packets != CorpusFrames) {
    state.SkipWithError(("node-mavlink answered: " + answer).c_str());
    return;
  }
  state.counters["messages"] = packets;
  state.counters["median messages/s"] = medianOf(rates);
  if (!ourRates.empty()) state.counters["ours / node-mavlink"] = medianOf(ourRates) / medianOf(rates);
}
BENCHMARK(BM_InspectorDecode_NodeMavlink)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The selected entry's whole detail text, as the entry list builds it in
// every frame: a received datagram of ODOMETRY and PARAM_EXT_VALUE packets
// (the value of type 11 in hexadecimal) that fills the 6,000 bytes.
void BM_InspectorLongestDetail_Ours(benchmark::State& state) {
  runNode("longest '" + std::string(LongestFile) + "'");
  std::string datagram = readWholeFile(LongestFile);
  if (datagram.empty()) {
    state.SkipWithError("node-mavlink wrote no datagram");
    return;
  }
  static LogMessageKeyTable filter;  // nothing hidden
  MavlinkFieldsContext context = {0x0101, 0, 0, 0};
  std::vector<u8> detail(EntryDetailCapacity);
  i64 length = 0;
  for (auto _ : state) {
    ByteWriter w = makeByteWriter(detail.data(), EntryDetailCapacity);
    appendEntryDetails(FlightLogIncomingMavlink, (const u8*)datagram.data(), (u16)datagram.size(), &w, &filter,
                       &context);
    length = w.position;
    benchmark::DoNotOptimize(detail.data());
  }
  if (length != EntryDetailCapacity) state.SkipWithError("the detail text did not fill its 6,000 bytes");
  state.counters["detail bytes"] = (double)length;
}
BENCHMARK(BM_InspectorLongestDetail_Ours)->Unit(benchmark::kMicrosecond);
