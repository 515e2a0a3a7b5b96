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
#include "DroneLink/MavlinkDevice.h"
#include "DroneLink/ParameterStore.h"
#include "Foundation/Quaternion.h"

struct MavlinkFrame;
struct Preferences;
struct VehicleState;
struct RangefinderState;
struct CameraSummary;
struct GimbalRequests;
struct RecordableCamera;
struct CameraStatusEntry;

enum { GimbalCameraCapacity = 3 };

enum MavlinkCameraKind : i32 {
  MavlinkCameraNone = 0,
  MavlinkCameraSonyA7r4 = 1,
  MavlinkCameraSonyLr1 = 2,
  MavlinkCameraWirisPro = 3,
  MavlinkCameraBoson = 4,
  MavlinkCameraSonix = 5,
  MavlinkCameraArducam = 6,
};

// Kinds 1 to 3 are main cameras; at most one is listed.
inline bool isMainMavlinkCamera(i32 kind) { return kind >= MavlinkCameraSonyA7r4 && kind <= MavlinkCameraWirisPro; }

struct GimbalCameraEntry {
  i32 kind;  // MavlinkCameraKind
  u16 senderIds;
  u8 linkNumber;        // links[linkNumber - 1]; 0 = none yet
  u8 definitionNumber;  // the Drone's cameraDefinitions[definitionNumber - 1]; 0 = none
  u8 fixedMount;        // an FPV camera fixed to the airframe
  // From CAMERA_CAPTURE_STATUS.
  u32 intervalCaptureActive;
  u32 recording;
  i64 captureStatusTime;
  i64 streamRequestTime;  // the last VIDEO_STREAM_INFORMATION request
  u32 imageCount;
  u32 recordingTimeMs;
};

// Numbers rather than pointers throughout: the replay copies the Drone whole,
// and parameters are keyed by the address of their device's link.
struct GimbalCameraSet {
  i32 cameraCount;
  GimbalCameraEntry entries[GimbalCameraCapacity];
  MavlinkDevice links[GimbalCameraCapacity];
  u32 mainCameraKind;  // 0 = none; rebuilt every frame
  u16 gimbalDeviceIds;  // from GIMBAL_DEVICE_ATTITUDE_STATUS
  MavlinkDevice gimbalLink;
  // Parameter index + 1 in the first definition; 0 = absent.
  u8 imageDestinationNumber;  // "CAM_IMGDEST" of the main camera
  u8 streamNumber;            // "CAM_STREAM" of the WIRIS Pro
  u32 cameraMode;  // GimbalCameraMode: CAMERA_SETTINGS mode_id + 1, 0 none yet
  f32 zoomLevel;   // at least 1
  u16 rangefinderCentimetres;  // DISTANCE_SENSOR of 1/90
  i64 rangefinderTime;
  i64 managerStatusTime;
  u16 primaryControlIds;
  Quaternion attitude;  // east-north-up
  u32 earthFrame;       // roll, pitch and yaw locked
  u32 sdPresent;
  f32 sdFreeBytes;
  u32 usbPresent;
  f32 usbFreeBytes;
  f32 photoSequence;
  i64 lastPitchInputTime;
  i64 lastGimbalCommandTime;
  i64 nextPollTime;
  i64 lastZoomCommandTime;
  u32 imageCount;  // over the cameras
  i32 zoomStepsUnseen;
  i64 lastCaptureCommandTime;
  u32 toPhotoModeRequest;
  u32 toVideoModeRequest;
};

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
