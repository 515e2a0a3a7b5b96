#pragma once
// The MAVLink cameras a Drone has heard (up to three, by sender), the status
// a Workswell camera reports about itself, the Herelink video unit's
// streaming requests, and the requests that ask each camera for its
// CAMERA_INFORMATION until it answers.
#include "DroneLink/MavlinkDevice.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/ParameterStore.h"
#include "Foundation/String.h"

struct FlightLogger;
struct MavlinkFrame;
struct Socket;
struct LinkStatistics;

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

// The last eight captures: file URLs of CAMERA_IMAGE_CAPTURED or texts the
// drivers make.
struct RecentCaptures {
  i64 times[RecentCaptureCount];
  u8 texts[RecentCaptureCount][256];  // zero-terminated
  u8 index;   // next entry to write
  u32 count;  // every entry ever added
};
void addRecentCapture(RecentCaptures* ring, const u8* text, i64 length, i64 now);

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

// The stored stream uri of a slot, null while no VIDEO_STREAM_INFORMATION is held.
const u8* cameraSlotStreamUri(const CameraSlot* slot);
// Vendor or model field equal to a text, compared as whole zero-filled fields.
bool cameraFieldEquals(const u8 field[32], const char* text);

// 1 when the frame was consumed by the slots; 0 lets the next handlers see it
// (the marked DATA64 is both recorded and passed on).
u32 handleCameraInformationMessage(const MavlinkFrame* frame, CameraSlotTable* table, i64 now);
u32 handleMavlinkCameraMessage(const MavlinkFrame* frame, MavlinkCameraStatus* status, RecentCaptures* captures,
                               ParameterStore* store, i64 now);
// Per frame: the stored messages to the flight log (logger may be null) and a
// CAMERA_INFORMATION request each second to each camera that has not answered.
void requestCameraInformation(CameraSlotTable* table, FlightLogger* logger, const CameraSendRoute* route, i64 now);
void sendVideoStreamingCommands(HerelinkStreamRequests* requests, const CameraSendRoute* route, i64 now);
