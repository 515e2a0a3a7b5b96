#pragma once
// PLACEHOLDER for the flight logs (subsystem 12) until they land: the
// logger's and the log list's fields that the application frame uses, and
// their per-frame calls doing nothing. The flight logs replace this file with
// their own headers; the members keep their order.
#include "Foundation/String.h"
#include "DroneLink/Drone.h"
#include "KmzEditor/KmzEditor.h"
#include "Mission/TransectRegion.h"
#include "Mission/WaypointMissionEditor.h"

struct SaveQueue;
struct Platform;
struct Preferences;
struct FileRequestTable;
struct JobRing;
struct TextureUploadTable;

enum { FlightLogPendingCapacity = 4000 };

struct FlightLogger {
  SaveQueue* saveQueue;
  i64 firstAbove10mTime;  // program microseconds; 0 = not yet
  String openLogPath;     // empty = no log open
  u32 pendingCount;
  const void* pending[FlightLogPendingCapacity];
};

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

inline void updateFlightLogRecorder(FlightLogger*, const u8*, Platform*, Preferences*, i32, u32, i32) {}
inline void updateFlightLogBrief(FlightLogList*, FileRequestTable*, SaveQueue*, JobRing*, TextureUploadTable*) {}
