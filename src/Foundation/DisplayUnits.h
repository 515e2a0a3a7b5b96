#pragma once
// Texts of quantities shown to the pilot, in the units the display settings
// choose. Values inside the system are SI: metres, m/s, hPa, degrees Celsius,
// microseconds, bytes, degrees.
#include "Foundation/String.h"

// The "Units" setting.
enum DisplayUnits : u32 {
  UnitsMetricMetresPerSecond = 0,    // "Metric (m/s)"
  UnitsMetricKilometresPerHour = 1,  // "Metric (km/h)"
  UnitsImperialFeetPerSecond = 2,    // "Imperial (ft/s)"
  UnitsImperialMilesPerHour = 3,     // "Imperial (mph)"
  UnitsNauticalKnots = 4,            // "Nautical (kn)"
};

// The "Lat/Lng format" setting.
enum LatLngFormat : u32 {
  LatLngDecimalDegrees = 0,                 // "Decimal Degrees"
  LatLngDegreesDecimalMinutes = 1,          // "Degrees, Decimal Minutes"
  LatLngDegreesMinutesDecimalSeconds = 2,   // "Degrees, Minutes, Decimal Seconds"
};

// The code point of the degree sign, "°", which angles and temperatures carry.
constexpr i32 DegreeSign = 0xB0;

// Imperial heights and distances are shown in feet.
constexpr f64 FeetPerMetre = 3.280839895;
// A length entered in feet, in metres. The foot is 0.3048 m exactly: whole
// feet give the metres nearest the true length (50 ft is 15.24 m, where a
// division by FeetPerMetre stored 15.24000000006096), so the entry reads back
// as typed.
f64 metresFromFeet(f64 feet);

extern const char* const DisplayUnitsNames[5];
extern const char* const LatLngFormatNames[3];

// Half away from zero; NaN gives 0 and values beyond 64 bits the nearest end.
i64 roundHalfAwayFromZero(f64 value);

String formatDistance(f64 metres, u32 units);
String formatHeightValue(f64 metres, f64 resolutionMetres, u32 units);
String formatHeight(f64 metres, f64 resolutionMetres, u32 units);
String formatAltitude(f64 metres, u32 units);
String formatSpeed(f64 metresPerSecond, u32 units);
String formatPressure(f64 hectopascals, u32 units);
String formatTemperature(f64 celsius, u32 units);
String formatUnknownTemperature(u32 units);
String formatDuration(i64 microseconds);
String formatByteCount(i64 bytes);
String formatLatitude(f64 degrees, u32 latLngFormat);
String formatLongitude(f64 degrees, u32 latLngFormat);
