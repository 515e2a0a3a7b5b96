#pragma once
// The flight-log producers of this subsystem: the controller (keys, axes,
// model name), each setting and a started mission.
// They write through writeFlightLogEntry, so nothing reaches a file while no
// log is open; what they keep for comparison follows the live state anyway.
#include "FlightLog/FlightLogger.h"

struct WaypointMissionEditor;
struct TransectRegion;

enum : u32 {
  AxesRecordSize = 2 + 4 * FlightLogAxisCount,
  SettingRecordBufferSize = 300,
  MissionWaypointRecordSize = 29,
  MissionVertexRecordSize = 16,
  MissionSettingsSize = 8 * 8 + 3 * 4,
};

enum SettingValueKind : u8 {
  SettingValueEnumeration = 0,
  SettingValueText = 1,
  SettingValueInteger = 2,
  SettingValueReal = 3,
  SettingValueAddress = 4,
};

// Sized from the layout: the largest mission (999 waypoints, whose count
// takes 255 and a u16) and transect (100 vertices) with the eleven settings.
constexpr u32 MissionRecordCapacity = 1 + 3 + 999 * MissionWaypointRecordSize + 1 + 1 +
                                      100 * MissionVertexRecordSize + 16 + MissionSettingsSize;
static_assert(MissionRecordCapacity == 30669, "the largest mission record");

// Every frame from the drone control, from the relay with a peer's
// controller, and by the logger when a log opens.
void logControllerState(FlightLogger* logger, const GamePadState* controller, const KeyboardState* keys);
// One settings row (an index into preferenceDescriptors) with a program
// time; copies the row into the logger's snapshot.
void logSettingChange(FlightLogger* logger, const Preferences* preferences, i64 time, i32 row);
// When an autopilot starts an uploaded mission.
void logMissionStart(FlightLogger* logger, i64 time, const WaypointMissionEditor* missionEditor,
                     const TransectRegion* transect, const Preferences* preferences);

// The records, for the writers above and their tests: a writer's position
// is the record's length.
void writeSettingRecord(const Preferences* preferences, i32 row, ByteWriter* w);
void writeMissionRecord(const WaypointMissionEditor* missionEditor, const TransectRegion* transect,
                        const Preferences* preferences, ByteWriter* w);
