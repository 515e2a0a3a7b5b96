#pragma once
// PLACEHOLDER for maps and terrain (subsystem 6) until they land: the
// elevation-map loader's area of interest, the tile maps' record, and their
// per-frame calls doing nothing. Maps replace this file with their own
// headers; the loader's first member stays the area of interest.
#include "Foundation/GeoCoordinates.h"

struct Platform;
struct DownloadTable;
struct TextureUploadTable;
struct Preferences;

struct ElevationMapLoader {
  LngLatBox areaOfInterest;
};

struct TileMaps {
  u32 unused;
};

inline void manageElevationMaps(ElevationMapLoader*, Platform*, DownloadTable*, TextureUploadTable*, Preferences*) {}

// No elevation map is loaded yet: every point answers the default.
inline f32 getElevation(ElevationMapLoader*, const LngLat*, f32 defaultElevation) { return defaultElevation; }
