#pragma once
// The per-frame step that keeps the elevation store filled around the work
// area: a custom file alone in slot 0, or the 2 x 2 block of 1-degree tiles
// read from disk, downloaded from the elevation server when missing (and
// saved for later runs), or flat sea-level maps; parsing and meshing run on
// a worker.
#include "Maps/ElevationMaps.h"

struct Platform;
struct DownloadTable;
struct TextureUploadTable;
struct Preferences;

void manageElevationMaps(ElevationMapLoader* loader, Platform* platform, DownloadTable* downloads,
                         TextureUploadTable* textures, Preferences* preferences);

// The job body: parses the job's file and builds its mesh; sets `done` last.
void parseElevationMapFile(void* job);
