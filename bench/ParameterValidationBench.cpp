// One validation of a PX4's 4,096 parameters against the recommended set
// (our inflate and the comparisons) beside zlib's raw inflate alone of the
// same carried blob.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "FullParameterStore.h"
#include "Screens/DroneSetup/ParameterValidation.h"

namespace {

// zlib's raw inflate of the carried set; the bytes it wrote.
uLong inflateWithZlib(u8* out, uLong capacity) {
  const RecommendedParameterSet& set = recommendedParameterSets[0];
  z_stream z = {};
  inflateInit2(&z, -15);
  z.next_in = (Bytef*)set.data;
  z.avail_in = (uInt)set.compressedSize;
  z.next_out = out;
  z.avail_out = (uInt)capacity;
  inflate(&z, Z_FINISH);
  uLong written = z.total_out;
  inflateEnd(&z);
  return written;
}

// 4,096 parameters of the autopilot, the recommended ones among them and a
// tenth of those outside their range.
Drone* droneWithFullStore() {
  Drone* d = (Drone*)calloc(1, sizeof(Drone));
  static u8 text[RecommendedParameterTextSize];
  fillFullParameterStore(d, text, (i64)inflateWithZlib(text, sizeof text));
  return d;
}

// Our validation (its inflate and the comparison with 4,096 parameters)
// beside zlib's inflate alone of the same blob.
void BM_ValidateParameters_Ours(benchmark::State& state) {
  Drone* drone = droneWithFullStore();
  for (auto _ : state) {
    UnrecommendedParameters r = validateSvParameters(drone);
    benchmark::DoNotOptimize(r.findingCount);
  }
  free(drone);
}
void BM_ValidateParameters_ZlibInflate(benchmark::State& state) {
  static u8 text[RecommendedParameterTextSize];
  for (auto _ : state) benchmark::DoNotOptimize(inflateWithZlib(text, sizeof text));
}
BENCHMARK(BM_ValidateParameters_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateParameters_ZlibInflate)->Unit(benchmark::kMicrosecond);

}  // namespace
