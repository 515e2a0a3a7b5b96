#pragma once
// PLACEHOLDER for the parts of missions (subsystem 10) that have not landed:
// the mission library.
#include "Mission/AurexGeofence.h"
#include "Mission/MissionFile.h"
#include "Mission/TransectRegion.h"
#include "Mission/WaypointMissionEditor.h"

struct FileRequestTable;
struct TextureUploadTable;

struct MissionList {
  u32 unused;
};

inline void updateMissionList(MissionList*, FileRequestTable*, TextureUploadTable*) {}
