#pragma once
// A gimbal carrying up to three MAVLink cameras on the drone link (device
// kind 3): one main camera (Sony α7R IV, Sony ILX-LR1 or WorksWell WIRIS Pro)
// and smaller ones (FLIR Boson, the Sonix and Arducam FPV cameras). The
// per-frame driver keeps the camera list in step with the camera slots, loads
// each camera's definition, publishes fields of view and feeds, steers the
// gimbal's pitch, follows the zoom, polls the cameras and turns the photo and
// video requests into camera commands; the receive handler fills the record
// from the gimbal's and the cameras' messages.
#include "Cameras/CameraDefinition.h"
#include "Cameras/CameraSlots.h"

struct MavlinkFrame;
struct Preferences;
struct VehicleState;
struct RangefinderState;

// The main camera's "CAM_IMGDEST" and the WIRIS Pro's "CAM_STREAM" records, null when absent.
ParameterRecord* gimbalCameraImageDestination(const GimbalCameraSet* set, CameraDefinitionXml* definitions);
ParameterRecord* gimbalCameraStream(const GimbalCameraSet* set, CameraDefinitionXml* definitions);
// Vendor and model of a slot as a kind; MavlinkCameraNone when unknown.
i32 mavlinkCameraKindOf(const CameraSlot* slot);
// The embedded definition a kind loads at a cam_definition_version; 0 for none.
u32 mavlinkCameraDefinitionFile(i32 kind, u16 version);

// Where the driver's commands go and the records it reads and writes.
struct MavlinkCameraContext {
  CameraSummary* camera;
  GimbalRequests* gimbal;
  RecordableCamera* feeds;            // four
  CameraStatusEntry* fieldsOfView;    // three
  CameraDefinitionXml* definitions;  // three
  const VehicleState* vehicle;
  const RangefinderState* rangefinder;
  const CameraSlotTable* slots;
  ParameterStore* store;
  const Preferences* preferences;
  const String* relayedRtspUrl;  // may be null
  AddressRecord address;
  Socket* socket;
  u8* sequence;
  u16 appIds;
  LinkStatistics* statistics;
};

void controlMavlinkCamera(GimbalCameraSet* set, const MavlinkCameraContext* c, i64 now);
// The fixed FPV camera that streams from one known RTSP address.
void applyKnownRtspCameraFov(const VehicleState* vehicle, const Preferences* preferences, const String* relayedRtspUrl,
                             CameraStatusEntry* fieldsOfView, GimbalRequests* gimbal);
// 1 when the message was the gimbal's or one of the cameras'.
u32 handleGimbalMavlinkMessage(const MavlinkFrame* frame, GimbalCameraSet* set, CameraDefinitionXml* definitions,
                               RecentCaptures* captures, ParameterStore* store, i64 now);
