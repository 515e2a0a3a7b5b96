#pragma once
// PLACEHOLDER for the rest of maps and terrain (subsystem 6) until it lands:
// the tile maps and the elevation manager. The elevation store and its
// manager are Maps/ElevationMaps.h and Maps/ElevationManager.h, the tile maps
// Maps/TileMaps.h.
#include "Maps/ElevationManager.h"
#include "Maps/ElevationMaps.h"
#include "Maps/TileMaps.h"

struct Platform;
struct DownloadTable;
struct TextureUploadTable;
struct Preferences;

