// Inflate throughput beside zlib's on the same raw stream (zlib level 6 of
// the text and map-tile mix).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "BenchData.h"
#include "Foundation/Inflate.h"

namespace {

// Compresses a text or mixed sample to a raw deflate stream and times the program's inflate and
// zlib's on it. Both benchmarks get their input from sample, so they read the same bytes. Every
// pass decodes the whole stream from a fresh decoder state into a buffer of exactly the original
// size.
struct Sample {
  std::vector<uint8_t> data, compressed;
  explicit Sample(bool textOnly) {
    data = textOnly ? benchdata::makeText() : benchdata::makeMix();
    z_stream z = {};
    // Negative window bits mean a raw stream without header or checksum; inflateInit2 below has to
    // use the same -15.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The upper bound lets a single deflate call with Z_FINISH complete; the buffer is then cut to
    // the bytes written.
    compressed.resize(deflateBound(&z, data.size()));
    z.next_in = data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = compressed.data();
    z.avail_out = (uInt)compressed.size();
    deflate(&z, Z_FINISH);
    compressed.resize(z.total_out);
    deflateEnd(&z);
  }
};

// Argument 0: the text and tile mix; 1: text only (more literals).
const Sample& sample(int64_t which) {
  // The first call builds both samples, whichever is asked for, before any timed loop.
  static Sample mix(false), text(true);
  return which ? text : mix;
}

void BM_Inflate_Ours(benchmark::State& st) {
  const Sample& s = sample(st.range(0));
  std::vector<uint8_t> out(s.data.size());
  std::unique_ptr<InflateState> state(new InflateState);
  for (auto _ : st) {
    // Clears the position and all else left from the last pass; its cost is part of the timing.
    memset(state.get(), 0, sizeof(InflateState));
    state->output = out.data();
    state->capacity = (i64)out.size();
    i64 cursor = 0;
    i32 r = inflate(s.compressed.data(), &cursor, (i64)s.compressed.size(), state.get());
    if (r != InflateDone || state->position != (i64)s.data.size()) st.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Compared once after the loop, so it costs no measured time and checks the last pass's output.
  if (out != s.data) st.SkipWithError("output differs");
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)s.data.size());
}

void BM_Inflate_Zlib(benchmark::State& st) {
  const Sample& s = sample(st.range(0));
  std::vector<uint8_t> out(s.data.size());
  for (auto _ : st) {
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = (Bytef*)s.compressed.data();
    z.avail_in = (uInt)s.compressed.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) st.SkipWithError("zlib inflate failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)s.data.size());
}

}  // namespace

BENCHMARK(BM_Inflate_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
