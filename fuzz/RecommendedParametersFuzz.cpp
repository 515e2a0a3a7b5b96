// Any text read as recommended values against a store of parameters named
// from the same input: the findings stay within their arrays, every stored
// finding names an entry of the store, and the comments stay terminated.
#include <stdlib.h>
#include <string.h>

#include "DroneLink/Drone.h"
#include "FuzzInput.h"
#include "Screens/DroneSetup/ParameterValidation.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static Drone* drone = (Drone*)calloc(1, sizeof(Drone));
  memset(&drone->parameters, 0, sizeof drone->parameters);
  drone->px4.autopilot.targetIds = 0x0101;
  FuzzByteSource in = {data, size, 0};
  u8 count = in.get<u8>() % 16;
  for (u8 i = 0; i < count; ++i) {
    u8 name[ParameterNameLength];
    in.take(name, sizeof name);
    f64 value = in.get<f64>();
    u8 type = in.get<u8>() % 11;
    storeParameter(&drone->parameters, nullptr, 1, nullptr, i, 16, type, name, value, ParameterEncodingBytewise,
                   &drone->px4.autopilot);
  }
  const u8* text = data + in.at;
  i64 length = (i64)(size - in.at);
  UnrecommendedParameters r;
  memset(&r, 0, sizeof r);
  checkRecommendedParameters(&drone->parameters, text, length, &drone->px4.autopilot, &r);
  i32 stored = r.findingCount < UnrecommendedStoredFindings ? r.findingCount : (i32)UnrecommendedStoredFindings;
  if (r.findingCount < 0 || r.commentTextLength > UnrecommendedCommentCapacity - 1) abort();
  if (r.commentText[UnrecommendedCommentCapacity - 1] != 0) abort();
  for (i32 i = 0; i < stored; ++i) {
    if (r.parameterIndex[i] >= drone->parameters.entryCount) abort();
    if (r.commentStart[i] > r.commentTextLength) abort();
  }
  // The embedded set over the same store, as a PX4 of the maker's vendor.
  drone->vehicle.autopilotKind = AutopilotPx4;
  drone->vehicle.vendorId = 0x26AC;
  validateSvParameters(drone);
  // A typed value for each type, from the same text.
  String typed = stringFromBytes(text, length < 200 ? length : 200);
  for (u8 type = 0; type <= 11; ++type) {
    f64 v;
    if (parseParameterEntry(typed, type, &v) && !(v == v)) abort();
  }
  return 0;
}
