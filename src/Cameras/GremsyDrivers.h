#pragma once
// The Gremsy payload drivers: the Lynx (device kind 5) and the Vio (kind 4),
// each a gimbal at component 154, a camera with a camera definition and an
// onboard computer, all addressed as 1/191; and the T3V3 gimbal at component
// 154 with the camera at 1/105 (kind 6). Handlers take received messages;
// the control calls run once per frame.
#include "DroneLink/GremsyRecords.h"

struct Drone;
struct MavlinkFrame;
struct Preferences;
struct VehicleState;
struct FlightLogger;

// 1 when the message was consumed.
u32 handleGremsyLynxMessage(const MavlinkFrame* frame, GremsyLynxState* s, RecentCaptures* captures,
                            const VehicleState* vehicle, CameraDefinitionXml* definition, ParameterStore* store,
                            i64 now);
u32 handleGremsyVioMessage(const MavlinkFrame* frame, GremsyVioState* s, RecentCaptures* captures,
                           CameraDefinitionXml* definition, ParameterStore* store, i64 now);
// The gimbal at component 154 of device kind 6; 0 for other senders and for
// its HEARTBEAT, which later handlers still see.
u32 handleGimbalComponentMessage(const MavlinkFrame* frame, GremsyT3v3State* s, ParameterStore* store, i64 now);

void controlGremsyLynx(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, i64 now);
void controlGremsyVio(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, FlightLogger* logger,
                      i64 now, i64 wallTime);
void controlGremsyT3v3(Drone* drone, const CameraDriverLink* link, FlightLogger* logger, i64 now);
// The kind-6 camera's field of view, and one camera key (the key code or a
// menu key) sent as a COMMAND_LONG.
void updateCameraFieldOfView(Drone* drone, const CameraDriverLink* link, i64 now);

// The name the Vio gimbal gives the parameter at this DEBUG index.
void vioGimbalParameterName(i32 index, u8 out[ParameterNameLength]);
// The file the Vio driver loads for a model (0 F1, 1 G1) and reported version;
// version is set to the file's own.
u32 vioDefinitionFile(u32 model, u16 reportedVersion, u16* fileVersion);
