/*
 * Stamps wanted parameter values with their time; the per-frame step sends nothing.
 */
#include "Drone/ParameterStore.h"

void setWantedParameterValue(ParameterRecord* record, f64 value, i64 now) {
  record->wantedValue = value;
  // now must not be 0, which means nothing wanted.
  record->wantedTime = now;
}

void sendFullParameterListMessagesIfNecessary(ParameterStore*, i64, FlightLogger*, i32, u32, u32) {}
