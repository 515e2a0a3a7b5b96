#pragma once
// The drone of the drone-setup benches: a PX4 of the maker reporting 4,096
// parameters, the recommended ones among them (named by the lines of the
// set's text, a tenth of them outside their range) and numbered fillers.
#include <string.h>

#include "DroneLink/Drone.h"
#include "Foundation/Formatter.h"

inline void fillFullParameterStore(Drone* d, const u8* text, i64 length) {
  d->vehicle.autopilotKind = AutopilotPx4;
  d->vehicle.vendorId = 0x26AC;
  d->vehicle.autopilotSenderIds = 0x0101;
  d->px4.autopilot.targetIds = 0x0101;
  d->px4.autopilot.name = makeString("Flight Controller");
  i32 n = 0;
  for (i64 i = 0; i < length && n < ParameterStoreCapacity;) {
    i64 end = i;
    while (end < length && text[end] != '\n') ++end;
    u8 name[ParameterNameLength] = {};
    for (i64 k = 0; i + k < end && text[i + k] != ' ' && k < ParameterNameLength; ++k) name[k] = text[i + k];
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
}
