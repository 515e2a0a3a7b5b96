#pragma once
// PLACEHOLDER for the rest of maps and terrain (subsystem 6) until it lands:
// the elevation manager's per-frame step doing nothing. The elevation store
// itself is Maps/ElevationMaps.h, the tile maps Maps/TileMaps.h.
#include "Maps/ElevationMaps.h"
#include "Maps/TileMaps.h"

struct Platform;
struct DownloadTable;
struct TextureUploadTable;
struct Preferences;

inline void manageElevationMaps(ElevationMapLoader*, Platform*, DownloadTable*, TextureUploadTable*, Preferences*) {}
