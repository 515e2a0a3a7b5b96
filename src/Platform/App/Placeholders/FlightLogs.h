#pragma once
// PLACEHOLDER for the log list and the replay (subsystem 12) until they
// land: the fields the application frame uses, and the list's per-frame call
// doing nothing. The members keep their order.
#include "Foundation/String.h"
#include "DroneLink/Drone.h"
#include "FlightLog/FlightLogger.h"
#include "KmzEditor/KmzEditor.h"
#include "Mission/TransectRegion.h"
#include "Mission/WaypointMissionEditor.h"

struct SaveQueue;
struct Platform;
struct Preferences;
struct FileRequestTable;
struct JobRing;
struct TextureUploadTable;

// The copies of the live state that a loaded log is replayed into.
struct FlightLogReplay {
  Drone drone;
  WaypointMissionEditor missionEditor;
  TransectRegion transectRegion;
  KmzEditor kmzEditor;
};

struct FlightLogList {
  u8 logLoaded;  // nonzero while a log is shown
  FlightLogReplay replay;
};

inline void updateFlightLogBrief(FlightLogList*, FileRequestTable*, SaveQueue*, JobRing*, TextureUploadTable*) {}
