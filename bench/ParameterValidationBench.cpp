// One validation of a PX4's 4,096 parameters against the recommended set
// (our inflate and the comparisons) beside zlib's raw inflate alone of the
// same carried blob.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "DroneLink/Drone.h"
#include "Foundation/Formatter.h"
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
  d->vehicle.autopilotKind = AutopilotPx4;
  d->vehicle.vendorId = 0x26AC;
  d->vehicle.autopilotSenderIds = 0x0101;
  d->px4.autopilot.targetIds = 0x0101;
  d->px4.autopilot.name = makeString("Flight Controller");
  static u8 text[RecommendedParameterTextSize];
  uLong length = inflateWithZlib(text, sizeof text);
  i32 n = 0;
  for (i64 i = 0; i < (i64)length && n < ParameterStoreCapacity;) {
    i64 end = i;
    while (end < (i64)length && text[end] != '\n') ++end;
    u8 name[ParameterNameLength] = {};
    i64 k = 0;
    while (i + k < end && text[i + k] != ' ' && k < ParameterNameLength) name[k] = text[i + k], ++k;
    storeParameter(&d->parameters, nullptr, 1, nullptr, (u16)n, 4096, ParameterTypeReal32, name, n % 10 ? 1 : -7,
                   ParameterEncodingBytewise, &d->px4.autopilot);
    ++n;
    i = end + 1;
  }
  // The maker's airframes report this one; it turns on the whole set.
  const u8 iesc[ParameterNameLength] = "FF_IESC_TYPE";
  storeParameter(&d->parameters, nullptr, 1, nullptr, (u16)n, 4096, ParameterTypeInt32, iesc, 1,
                 ParameterEncodingBytewise, &d->px4.autopilot);
  ++n;
  for (; n < ParameterStoreCapacity; ++n) {
    u8 name[ParameterNameLength] = {};
    String s;
    formatIntInt(&s, "GRP@_PARAM_@", n % 37, n);
    memcpy(name, s.text, s.length < 16 ? s.length : 16);
    storeParameter(&d->parameters, nullptr, 1, nullptr, (u16)n, 4096, ParameterTypeInt32, name, n,
                   ParameterEncodingBytewise, &d->px4.autopilot);
  }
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
