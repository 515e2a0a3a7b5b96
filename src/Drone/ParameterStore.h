#pragma once
// Device parameters: the store of every parameter a device reported and the
// per-frame step that asks for them and sends wanted values. Until the
// parameter service lands this holds the least the drone link needs: the
// record of one parameter, a wanted value set on it, and a per-frame step
// that sends nothing.
#include "Foundation/Types.h"

struct FlightLogger;

struct ParameterRecord {
  f64 receivedValue;
  i64 receivedTime;  // 0 = never received
  f64 wantedValue;
  i64 wantedTime;  // 0 = nothing wanted
};

struct ParameterStore {
  u32 count;
};

// Device parameters change only through a wanted value; the parameter step
// sends and repeats the request.
void setWantedParameterValue(ParameterRecord* record, f64 value, i64 now);

// linkQuality in per cent; fetchPermitted says whether the whole list may be
// fetched now.
void sendFullParameterListMessagesIfNecessary(ParameterStore* store, i64 now, FlightLogger* logger, i32 linkQuality,
                                              u32 modeClass, u32 fetchPermitted);
