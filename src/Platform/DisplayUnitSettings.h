#pragma once
// The display texts of quantities in the units that the settings "Units" and
// "Lat/Lng format" choose: every screen calls these, so a change of the two
// settings applies everywhere at once.
#include "Foundation/DisplayUnits.h"
#include "Platform/Preferences.h"

inline String formatDistance(f64 metres, const Preferences* p) { return formatDistance(metres, p->units); }
inline String formatHeightValue(f64 metres, f64 resolutionMetres, const Preferences* p) {
  return formatHeightValue(metres, resolutionMetres, p->units);
}
inline String formatHeight(f64 metres, f64 resolutionMetres, const Preferences* p) {
  return formatHeight(metres, resolutionMetres, p->units);
}
inline String formatAltitude(f64 metres, const Preferences* p) { return formatAltitude(metres, p->units); }
inline String formatSpeed(f64 metresPerSecond, const Preferences* p) { return formatSpeed(metresPerSecond, p->units); }
inline String formatPressure(f64 hectopascals, const Preferences* p) { return formatPressure(hectopascals, p->units); }
inline String formatTemperature(f64 celsius, const Preferences* p) { return formatTemperature(celsius, p->units); }
inline String formatUnknownTemperature(const Preferences* p) { return formatUnknownTemperature(p->units); }
inline String formatLatitude(f64 degrees, const Preferences* p) { return formatLatitude(degrees, p->latLngFormat); }
inline String formatLongitude(f64 degrees, const Preferences* p) { return formatLongitude(degrees, p->latLngFormat); }
