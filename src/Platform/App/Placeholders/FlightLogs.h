#pragma once
// PLACEHOLDER for the log list (subsystem 12) until it lands: the fields the
// application frame uses, and its per-frame call doing nothing. The members
// keep their order.
#include "FlightLog/FlightLogReplay.h"
#include "FlightLog/FlightLogger.h"

struct SaveQueue;
struct Platform;
struct Preferences;
struct FileRequestTable;
struct JobRing;
struct TextureUploadTable;

struct FlightLogList {
  u8 logLoaded;  // nonzero while a log is shown
  FlightLogReplay replay;
};

inline void updateFlightLogBrief(FlightLogList*, FileRequestTable*, SaveQueue*, JobRing*, TextureUploadTable*) {}
