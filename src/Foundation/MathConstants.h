#pragma once
// The circle constant and the degree conversions, each the double nearest
// its exact value. The metres-per-degree series keeps its own rounded pi
// (see GeoCoordinates.cpp).
#include "Foundation/Types.h"

constexpr f64 Pi = 3.141592653589793;
constexpr f64 DegreesToRadians = 0.017453292519943295;  // Pi / 180
constexpr f64 RadiansToDegrees = 57.29577951308232;     // 180 / Pi
