#pragma once
// The camera and gimbal records of a Drone and the camera calls the drone
// link makes. Until the camera, gimbal and video drivers land these are the
// least the drone link needs: the request fields its controller bindings and
// per-frame control set and read, handlers that take no frame and drivers
// that do nothing.
#include "Cameras/CameraParameters.h"
#include "Cameras/CameraSlots.h"
#include "Cameras/MavlinkCamera.h"
#include "Cameras/Hyperspectral.h"
#include "Cameras/NextVision.h"
#include "Cameras/PixyU.h"
#include "Cameras/Workswell.h"
#include "Cameras/GremsyRecords.h"
#include "DroneLink/ParameterStore.h"
#include "Foundation/AddressRecord.h"
#include "Foundation/Quaternion.h"
#include "Foundation/String.h"

struct Drone;
struct MavlinkFrame;
struct Socket;
struct LinkStatistics;
struct Preferences;

enum { RecordableCameraCount = 5, CameraStatusEntryCount = 3 };

// The camera or gimbal family in use (Drone.deviceKind).
enum DeviceKind : u32 {
  DeviceKindNone = 0,
  DeviceKindMavlinkCamera = 1,  // with the Pixy U gimbal
  DeviceKindNextVision = 2,
  DeviceKindMavlinkGimbal = 3,
  DeviceKindGremsyVio = 4,
  DeviceKindGremsyLynx = 5,
  DeviceKindCameraComponent = 6,  // reports through DATA16 and DATA64, gimbal at component 154
};

struct SharedCameraRecord {
  RecentCaptures captures;
};

// The camera summary with its four one-frame request words.
struct CameraSummary {
  u32 photoRequest;
  u32 stopIntervalRequest;
  u32 startRecordingRequest;
  u32 stopRecordingRequest;
  u32 recording;        // any recordable camera records
  u32 intervalCapture;  // any recordable camera takes interval photos
  i64 recordingTimeMs;
  f64 intervalSeconds;  // the interval record
  i64 intervalStartTime;
  u32 recordingFlag;  // the recording record
  i64 recordingStartTime;
};

// What the pilot asks of the gimbal this frame.
struct GimbalRequests {
  f64 pitchTarget;  // degrees per second the sticks ask
  f64 yawTarget;
  f64 zoomFactor;  // 0 until a driver knows it
  u32 zoomRequest;
  f64 wantedTangent;  // of half the vertical field of view the zoom asks for
  u32 requestFlag;  // go to requestYaw and requestPitch
  f64 requestYaw;
  f64 requestPitch;
  i64 lastInputTime;
  u32 active;
  Quaternion attitude;  // the gimbal's reported attitude, all zero when unknown
  f64 relativeYaw;      // radians, the gimbal's yaw from the vehicle's
  // A camera fixed to the airframe looks along this; valid 0 while none does.
  Quaternion fixedOrientation;
  u32 fixedOrientationValid;
};

enum GimbalCameraMode : u32 { GimbalCameraModeUnknown = 0, GimbalCameraModePhoto = 1, GimbalCameraModeVideo = 2 };

// A camera that can record, as the drivers report it each frame.
struct RecordableCamera {
  String name;
  f64 horizontalHalfAngleTangent;  // 0 while unknown
  f64 verticalHalfAngleTangent;
  f64 minPhotoIntervalSeconds;
  u8 excluded;  // not offered among the recent cameras
  u32 recording;
  u32 intervalCapture;
  i64 recordingTimeMs;
  u8 fixedMount;
  f64 displayScale;
};

// The field of view of one camera of the driver in use.
struct CameraStatusEntry {
  f64 verticalTangent;  // of half the vertical field of view
  u8 streamIndex;       // the configured video stream that shows it; 255 until a driver reports
  f64 horizontalTangent;
  f32 crop[4];  // left, right, bottom, top inside the video frame
  u8 fixedMount;
};

// The link a camera driver sends on.
struct CameraDriverLink {
  Socket* socket;
  AddressRecord commandAddress;
  u8* sequence;
  u16 senderIds;
  LinkStatistics* statistics;
  const String* relayedRtspUrl;  // the address the maker's video stream announced; may be null
};

// Frame handlers: 1 when the handler took the frame.
