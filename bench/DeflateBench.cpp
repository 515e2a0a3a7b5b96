// Deflate speed and output size beside zlib level 6, on the text and
// map-tile mix cut into 64 KB blocks as the PNG writer feeds them, and as one
// block per ZIP entry. Counter "bytes_out" is the compressed size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "BenchData.h"
#include "Foundation/Deflate.h"

namespace {

// Both inputs are built once, on the first call, which comes before the timed loop; 0 picks the
// mix, any other value the text.
const std::vector<uint8_t>& sample(int64_t which) {
  static std::vector<uint8_t> mix = benchdata::makeMix(), text = benchdata::makeText();
  return which ? text : mix;
}

void BM_Deflate_Ours(benchmark::State& st) {
  const std::vector<uint8_t>& data = sample(st.range(0));
  const i64 blockSize = 65536;
  std::vector<uint8_t> out(data.size() + data.size() / 8 + 4096);
  i64 produced = 0;
  for (auto _ : st) {
    // New writers in each iteration start again at the front of out, so produced is the size of
    // one pass, not a running sum.
    ByteWriter w = makeByteWriter(out.data(), (i64)out.size());
    BitWriter bits = makeBitWriter(&w);
    for (i64 at = 0; at < (i64)data.size(); at += blockSize) {
      // The last block takes what is left: 150000 bytes go as 65536, 65536 and 18928, and only the
      // third reaches the end and is flagged final.
      i64 n = (i64)data.size() - at < blockSize ? (i64)data.size() - at : blockSize;
      writeDeflateBlock(data.data() + at, n, at + n == (i64)data.size(), &bits);
    }
    if (w.overflow) st.SkipWithError("output overflow");
    produced = w.position;
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["bytes_out"] = (double)produced;
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)data.size());
}

void BM_Deflate_Zlib6(benchmark::State& st) {
  const std::vector<uint8_t>& data = sample(st.range(0));
  std::vector<uint8_t> out(data.size() + data.size() / 8 + 4096);
  uLong produced = 0;
  for (auto _ : st) {
    z_stream z = {};
    // Window bits of -15 ask for raw deflate with a 32 KB window, so no zlib header or checksum
    // adds to the size or the time.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    // All input and output room is given at once, so one Z_FINISH call has to reach the stream's
    // end.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) st.SkipWithError("zlib deflate failed");
    produced = z.total_out;
    deflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["bytes_out"] = (double)produced;
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)data.size());
}

}  // namespace

BENCHMARK(BM_Deflate_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate_Zlib6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
