#pragma once
// The MAVLink cameras a Drone has heard (up to three, by sender), the status
// a Workswell camera reports about itself, the Herelink video unit's
// streaming requests, and the requests that ask each camera for its
// CAMERA_INFORMATION until it answers.
#include "DroneLink/CameraRecords.h"

struct FlightLogger;
struct MavlinkFrame;

// Adds a capture text (cut at 255 bytes) as the newest entry.
void addRecentCapture(RecentCaptures* ring, const u8* text, i64 length, i64 now);

// 1 when the frame was consumed by the slots; 0 lets the next handlers see it
// (the marked DATA64 is both recorded and passed on).
u32 handleCameraInformationMessage(const MavlinkFrame* frame, CameraSlotTable* table, i64 now);
u32 handleMavlinkCameraMessage(const MavlinkFrame* frame, MavlinkCameraStatus* status, RecentCaptures* captures,
                               ParameterStore* store, i64 now);
// Per frame: the stored messages to the flight log (logger may be null) and a
// CAMERA_INFORMATION request each second to each camera that has not answered.
void requestCameraInformation(CameraSlotTable* table, FlightLogger* logger, const CameraSendRoute* route, i64 now);
void sendVideoStreamingCommands(HerelinkStreamRequests* requests, const CameraSendRoute* route, i64 now);
