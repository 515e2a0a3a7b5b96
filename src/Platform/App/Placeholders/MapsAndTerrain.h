#pragma once
// PLACEHOLDER for the rest of maps and terrain (subsystem 6) until it lands:
// the tile maps' record and the elevation manager's per-frame step doing
// nothing. The elevation store itself is Maps/ElevationMaps.h.
#include "Maps/ElevationMaps.h"

struct Platform;
struct DownloadTable;
struct TextureUploadTable;
struct Preferences;

struct TileMaps {
  u32 unused;
};

inline void manageElevationMaps(ElevationMapLoader*, Platform*, DownloadTable*, TextureUploadTable*, Preferences*) {}
