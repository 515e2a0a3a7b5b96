#pragma once
// The camera and gimbal records of a Drone: the cameras heard on the link and
// their definitions, each driver's state, and the requests the controller
// bindings and the per-frame control set and read. The handlers and drivers
// that fill them live with the cameras.
#include "DroneLink/MavlinkDevice.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/MessageRates.h"
#include "DroneLink/ParameterStore.h"
#include "Foundation/AddressRecord.h"
#include "Foundation/Quaternion.h"
#include "Foundation/String.h"

struct Socket;
struct LinkStatistics;

enum {
  CameraDefinitionParameterCapacity = 128,
  CameraDefinitionOptionCapacity = 2048,
  CameraDefinitionNamePoolSize = 32768,
  CameraDefinitionConditionCapacity = 512,
  CameraDefinitionRangeCapacity = 128,
  CameraDefinitionDescriptionCapacity = 253,
  CameraDefinitionsPerDrone = 3,
  // Inflate buffers: the largest file each driver may load.
  MavlinkCameraDefinitionBufferSize = 24040,
  LynxDefinitionBufferSize = 12204,
  VioDefinitionBufferSize = 59165,
};

// What a parameter offers now: all zeros means it is hidden.
struct ParameterOptions {
  f64 defaultValue, min, max, step;
  u16 firstOption, optionCount;
  u8 readOnly, writeOnly;
};

struct CameraDefinitionParameter {
  String description;
  ParameterRecord value;  // receiveTime 0: no value yet; readRequestTime: in use
  u32 controlsExclusions;
  u16 firstExclusion, exclusionCount;
  u8 numericNames;  // per cent of option-name characters that are + - . / or digits
  ParameterOptions options;
  u8 firstRange, rangeCount;
};

struct ParameterRange {
  ParameterOptions options;
  u16 firstCondition, conditionCount;
};

struct CameraDefinitionXml {
  u16 loadedVersion;
  u64 loadedFile;
  u8 parameterCount;
  u8 exposureCount;
  u8 exposureParameters[2];
  u8 apertureCount;
  u8 apertureParameters[2];
  u8 parameterNames[CameraDefinitionParameterCapacity][ParameterNameLength];
  CameraDefinitionParameter parameters[CameraDefinitionParameterCapacity];
  ParameterRange ranges[CameraDefinitionRangeCapacity];
  // Each condition: parameter conditionParameters[i] has conditionValues[i].
  // Exclusion entries first (sorted by the parameter they hide), then the
  // conditions of the ranges.
  f64 conditionValues[CameraDefinitionConditionCapacity];
  u8 conditionParameters[CameraDefinitionConditionCapacity];
  u16 exclusionCount;
  f64 optionValues[CameraDefinitionOptionCapacity];
  u16 optionNameEnds[CameraDefinitionOptionCapacity + 1];
  u8 optionNamePool[CameraDefinitionNamePoolSize];
};

enum {
  CameraSlotCount = 3,
  StoredMessageCapacity = 256,
  CameraDefinitionUriCapacity = 140,
  CameraStreamUriCapacity = 160,
  CameraStreamUriOffset = 53,  // uri in VIDEO_STREAM_INFORMATION
  RecentCaptureCount = 8,
  // The onboard-computer identity used towards Gremsy devices and for the
  // alternate camera-information requests.
  OnboardComputerIds = 1 << 8 | 191,
};

// A received message kept whole in wire form.
struct StoredMessage {
  PendingLogEntry copy;  // copy.time: receive time; writer.position: bytes held
  u8 bytes[StoredMessageCapacity];
};

struct CameraSlot {
  u16 senderIds;  // system << 8 | component; 0 = free
  i64 requestTime;
  u32 informationReceived;
  u32 dataMessageSeen;  // the marked DATA64 came from this sender
  u32 useAlternateIdentity;
  u8 vendor[32];  // zero-filled, not terminated when 32 long
  u8 model[32];
  String definitionUri;
  u32 timeBootMs;
  u32 firmwareVersion;
  f32 focalLength;
  f32 sensorSizeH;
  f32 sensorSizeV;
  u32 flags;
  u16 resolutionH;
  u16 resolutionV;
  u16 definitionVersion;
  u8 lensId;
  StoredMessage heartbeat;  // copy.time: the camera was last heard
  StoredMessage information;
  StoredMessage streamInformation;
  // The uri inside the stored stream information, kept as an offset so that
  // a copied Drone (the replay's) points into its own bytes.
  u16 streamUriOffset;
  u8 streamUriLength;
  u8 streamId;
};

struct CameraSlotTable {
  u8 alternateSequence;  // sequence counter of the 1/191 identity
  CameraSlot slots[CameraSlotCount];
};

// The stored stream uri of a slot, null while no VIDEO_STREAM_INFORMATION is held.
const u8* cameraSlotStreamUri(const CameraSlot* slot);
// Vendor or model field equal to a text, compared as whole zero-filled fields.
bool cameraFieldEquals(const u8 field[32], const char* text);

// The last eight captures: file URLs of CAMERA_IMAGE_CAPTURED or texts the
// drivers make.
struct RecentCaptures {
  i64 times[RecentCaptureCount];
  u8 texts[RecentCaptureCount][256];  // zero-terminated
  u8 index;   // next entry to write
  u32 count;  // every entry ever added
};

// What a device-kind-1 (Workswell) camera reports about itself.
struct MavlinkCameraStatus {
  u16 senderIds;
  MavlinkDevice device;  // its address keys the parameters the store holds for it
  ParameterRecord layoutMain;  // "LAYOUT_MAIN"
  u32 mode;  // 0 image, 1 video
  f32 zoomLevel;
  f32 videoZoomLevel;
  i64 captureStatusTime;
  u32 intervalCaptureActive;
  u32 recordingTimeMs;
  u32 recording;
  u32 hasRecorded;  // sticky
  u32 microSdPresent;
  f32 microSdFreeBytes;
  f32 hardDiskFreeBytes;
  // One-shot requests of the camera controls: the thermal ("IR") and the
  // visible ("Vis") picture, and four picture modes of the camera's own.
  u32 irRequest;
  u32 visibleRequest;
  u32 modeRequests[4];
  i64 lastStatusRequest;
  i64 lastZoomCommand;
};

// The Herelink video unit's one-shot streaming requests (the times it was
// last heard are the drone link's).
struct HerelinkStreamRequests {
  u32 startStream0, startStream1, stopStream0, stopStream1;
};

// Where a camera driver's messages go and under which identity.
struct CameraSendRoute {
  Socket* socket;
  AddressRecord address;
  u8* sequence;
  u16 ownIds;
  LinkStatistics* statistics;
};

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

struct MicroSharkState {
  u32 startRequest;
  u32 stopRequest;
  i64 lastManualControl;
};

enum : u32 {
  NextVisionSenderIds = 255 << 8 | 190,
  NextVisionHistoryLength = 10,
};

struct NextVisionSample {
  i64 time;  // 0 = none
  f32 value;
};

struct NextVisionState {
  // Telemetry.
  f32 elevation;  // degrees
  f32 azimuth;
  f32 roll;
  u8 irActive;  // the thermal picture is shown
  f32 statusValue;  // the camera's temperature, degrees Celsius
  u8 storagePresent;  // SD card
  u8 indicatorA, indicatorB;  // recording of channel 0 and 1
  i64 indicatorATime, indicatorBTime;
  f32 storageValue1, storageValue2;  // the second: free MiB
  i64 type0Time, type1Time, type2Time, type6Time;
  u32 altConvention;
  u8 byte44;
  f32 horizontalFov;  // degrees
  u8 holding;         // keeps a pointing request in force
  i64 textATime, textBTime;
  // Driver.
  i64 streamTick, pointTick, zoomTick;
  f64 lastZoomWanted;
  f32 zoomDirection;  // 0 none, 1 in, 2 out
  f32 pitchTarget, yawTarget;  // degrees; yaw relative to the vehicle
  u32 pointing;
  i64 pointingTime;
  i64 lastPhotoRequest;
  NextVisionSample pitchHistory[NextVisionHistoryLength];  // newest first
  f32 pitchRate;  // degrees per second
  NextVisionSample yawHistory[NextVisionHistoryLength];
  f32 yawRate;
  f32 lastPitchInput, lastYawInput;
  f32 lastMode, lastParam3, lastParam4;
  // One-shot requests of the camera controls and bindings.
  u32 nucRequest, irRequest, visibleRequest, pointRequest;
  f32 pointX, pointY;  // in a 1280 x 720 picture from the top left
  u32 yawFlag;  // the sticks may yaw the gimbal
};

enum : u32 {
  PixyUParameterCount = 9,
  PixyURateCount = 4,
  PixyUHeartbeatCapacity = 21,
};

// The gimbal's last HEARTBEAT in wire form, for the flight log.
struct PixyUHeartbeat {
  PendingLogEntry copy;
  u8 bytes[PixyUHeartbeatCapacity];
};

struct PixyUState {
  u16 sender;  // system << 8 | component; 0 until its HEARTBEAT
  MavlinkDevice link;
  // VERSION_X, VERSION_Y, VERSION_Z, HEARTBEAT_EMIT, STATUS_RATE,
  // ENC_CNT_RATE, ENC_TYPE_SEND, ORIEN_RATE, IMU_RATE.
  ParameterRecord parameters[PixyUParameterCount];
  i64 heartbeatTime;
  MessageArrivalTrack rates[PixyURateCount];  // RAW_IMU, MOUNT_STATUS, MOUNT_ORIENTATION, attitude status
  PixyUHeartbeat heartbeat;
  i64 orientationTime;
  f32 roll, pitch, yaw, yawAbsolute;  // degrees
  i64 lastTime;
  f32 pitchTarget, yawTarget;  // degrees
  i64 lastCommandTime;
  f32 presetPitch, presetYaw, presetRoll;
  u32 presetRequest;
};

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
