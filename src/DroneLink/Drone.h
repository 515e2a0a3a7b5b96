#pragma once
// Everything known about the connected vehicle, in one fixed record that
// lives for the whole run (a second copy is the flight-log replay's), and the
// drone link's own state. The receive path fills the Drone from the
// vehicle's messages and zero-fills it whole when the vehicle reboots.
#include "DroneLink/AdsbTraffic.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/HeartbeatKeeper.h"
#include "DroneLink/ArduPilotFlightController.h"
#include "DroneLink/CameraRecords.h"
#include "DroneLink/GremsyRecords.h"
#include "DroneLink/LinkStatistics.h"
#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/ParameterStore.h"
#include "DroneLink/PilotCommands.h"
#include "DroneLink/Px4FlightController.h"
#include "DroneLink/PayloadRecords.h"
#include "DroneLink/StatusText.h"
#include "Foundation/ByteReader.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/Quaternion.h"
#include "Foundation/String.h"
#include "Network/Socket.h"

// The voice clips the drone link plays, by their place in the loaded table.
enum DroneVoiceClip : i32 {
  VoiceClipLowAltitude = 9,
  VoiceClipUpdraftThrottleUp = 10,
  VoiceClipInaccurateGps = 11,
  VoiceClipHoldsPosition = 12,
  VoiceClipHoldsAltitude = 13,
  VoiceClipReturningToHome = 14,
  VoiceClipAutomaticFlight = 15,
  VoiceClipManualFlightMode = 16,
  VoiceClipCrashing = 17,
  VoiceClipNearbyAircraft = 18,
  VoiceClipTelemetryLost = 21,
  VoiceClipTelemetryRegained = 22,
};

enum AutopilotKind : u32 { AutopilotOther = 0, AutopilotPx4 = 1, AutopilotArduPilot = 2 };

// AUTOPILOT_VERSION vendor ids the program tells apart (VehicleState.vendorId).
// The built-in simulator sends 0xB7B7 as its vendor and its product id.
enum : u16 { VendorFreefly = 0x26AC, VendorAuterion = 0x3185, VendorSimulatedAutopilot = 0xB7B7 };

enum FlightModeClass : u32 {
  FlightModeUnknown = 0,
  FlightModeDisarmed = 1,
  FlightModeArmedOnGround = 2,
  FlightModeFlying = 3,
  FlightModeFlyingHomeOrLanding = 4,
  FlightModeFlyingMission = 5,
};

enum { RcChannelCount = 18, ClimbRateSampleCount = 6, StatusTextCopyCount = 8 };

// A received frame kept in wire form (cut at the capacity) for the flight
// logger and the replay; the writer points into bytes.
template <int Capacity>
struct MavlinkWireCopy {
  PendingLogEntry copy;
  u8 bytes[Capacity];
};

// Where the vehicle stood when last seen disarmed; the App Cache keeps it
// byte for byte as the row "Takeoff Location".
struct TakeoffLocation {
  LngLat position;
  i32 altitudeMsl;  // mm
  i64 wallTime;     // ms since 1601
};

struct VehicleState {
  // One-frame requests of the Fly Screen's start and stop buttons.
  u32 startMissionRequest;
  u32 stopMissionRequest;
  u32 autopilotKind;  // AutopilotKind
  u32 frameKind;      // 0 quadcopter, 1 tricopter, 2 hexacopter
  u32 modeClass;      // FlightModeClass
  String modeText;
  u16 autopilotSenderIds;  // system << 8 | component; 0 = none yet
  i64 firstMessageTime;
  i64 lastMessageTime;  // 0 = never
  u32 bootMilliseconds;
  i64 bootTimeReference;  // program time the vehicle booted, for reboot detection
  i64 bootTimeEstimate;
  u64 utcTime;        // µs since the Unix epoch
  i64 positionTime;   // 0 = no position yet
  LngLat position;    // degrees
  f64 relativeAltitude;  // m above home
  i32 altitudeMsl;       // mm
  f64 gpsAltitude;       // m
  i64 attitudeTargetTime;
  i64 thrustTime;
  i64 thrust;  // per cent
  i64 homeTime;  // 0 = no home yet
  // When the home was first received or last received at another place: a
  // vehicle repeats an unchanged home several times a second.
  i64 homeMovedTime;
  i32 homeLatitude;   // 1e-7 degrees
  i32 homeLongitude;  // 1e-7 degrees
  i32 homeAltitude;   // mm
  // Degrees added to the position and home before terrain and distance tests.
  f64 latitudeOffset;
  f64 longitudeOffset;
  f64 eastVelocity;  // m/s
  f64 northVelocity;
  f64 climbRate;  // positive up
  i64 climbRateTimes[ClimbRateSampleCount];  // newest first
  f32 climbRates[ClimbRateSampleCount];
  f32 roll, pitch, yaw;  // radians
  f32 rollDegrees, pitchDegrees, yawDegrees;
  f32 rollSpeed, pitchSpeed, yawSpeed;  // rad/s
  f32 rollSpeedDegrees, pitchSpeedDegrees, yawSpeedDegrees;
  Quaternion attitude;
  u8 satellitesVisible;
  u32 horizontalAccuracy;  // mm
  u16 eph;                 // horizontal dilution x 100
  u8 fixType;
  f64 batteryVoltage;  // V
  f64 batteryCurrent;  // A
  i32 batteryRemaining;  // per cent, -1 unknown
  i64 rcTime;
  u32 rcChannelCount;
  u16 rcChannels[RcChannelCount];
  i64 previousRcTime;
  u32 previousRcChannelCount;
  u16 previousRcChannels[RcChannelCount];
  i64 missionStatusTime;
  String missionStatusText;
  // SYS_STATUS bit sets: the standard 32 bits low, the extended 32 high.
  u64 sensorsPresent;
  u64 sensorsEnabled;
  u64 sensorsHealth;
  u32 autopilotVersionReceived;
  u64 capabilities;
  u64 uid;
  u32 flightSoftwareVersion;
  u32 middlewareSoftwareVersion;
  u32 osSoftwareVersion;
  u32 boardVersion;
  u16 vendorId;
  u16 productId;
  u8 flightCustomVersion[8];
  u32 customVersionWord;  // flight custom version bytes 2, 1, 0 from the top; low byte 0
  u8 middlewareCustomVersion[8];
  u8 osCustomVersion[8];
  u8 uid2[18];
  StatusTextRing statusTexts;
  u8 statusTextCopyHead;
  u8 statusTextCopyTail;
  MavlinkWireCopy<66> statusTextCopies[StatusTextCopyCount];
  MavlinkWireCopy<24> systemTimeCopy;
  MavlinkWireCopy<72> homePositionCopy;
  MavlinkWireCopy<40> globalPositionCopy;
  MavlinkWireCopy<64> gpsRawCopy;
  MavlinkWireCopy<98> autopilotVersionCopy;
  MavlinkWireCopy<82> utmGlobalPositionCopy;
  // The battery and the attitude, so that a log shows them from its start.
  MavlinkWireCopy<55> sysStatusCopy;
  MavlinkWireCopy<40> attitudeCopy;
  // Cruise, descent and climb speed and acceleration for mission statistics.
  f64 missionTimingFigures[4];
  i64 sysStatusTime;
  i64 globalPositionTime;
  i64 attitudeTime;
  i64 gpsRawTime;
  // The pilot's commands still waiting for the autopilot's answer.
  PilotCommands pilotCommands;
};

// The device-kind-6 camera's fields from its DATA64 and DATA16 messages.
struct CameraComponentFields {
  u8 data64Flag;  // bit 3 of payload byte 4
  u8 data64Bytes5To9[5];
  u8 data64Flags[2];  // bits 0 and 1 of payload byte 10
  u8 data64Bytes11To20[10];
  u8 data64Byte21;
  u8 data64Byte22;
  u16 data64Word;
  u8 data16Bytes[2];
  u16 photoCounter;
  u32 data16Seen;
  i64 data16Time;
  u16 data16Word;
};

// The position record (type 10), kept for the next log.
enum { PositionRecordSize = 36 };
struct KeptPositionEntry {
  PendingLogEntry entry;  // entry.time 0 = none written yet
  u8 buffer[PositionRecordSize];
};

// The photo and altitude bookkeeping of the per-frame control.
struct DroneControlRecords {
  i64 lastHeartbeatTime;
  i64 lastHomeRequestTime;  // REQUEST_MESSAGE for HOME_POSITION
  u32 linkFresh;  // last frame
  u32 linkEverFresh;
  i64 lastPhotoRequestTime;
  u32 onTransects;  // last frame
  i64 transectLeavingTime;
  f64 previousHeightAboveGround;
  i64 lastLowAltitudeWarningTime;
  KeptPositionEntry positionEntry;  // "Augmented Position", type 10
};

struct Drone {
  AddressRecord linkAddress;  // where datagrams for the vehicle go
  VehicleState vehicle;
  Px4ControlState px4;
  ArduPilotControlState arduPilot;
  PayloadState payload;
  u32 deviceKind;  // DeviceKind
  SharedCameraRecord sharedCamera;
  CameraSummary cameraSummary;
  GimbalRequests gimbal;
  MicroSharkState hyperspectral;
  RecordableCamera recordableCameras[RecordableCameraCount];
  CameraStatusEntry cameraStatus[CameraStatusEntryCount];
  NextVisionState nextVision;
  u32 cameraLinkActive;  // the camera link on UDP 10024 ran this frame
  PixyUState pixyU;
  GremsyT3v3State gremsyT3v3;
  GremsyVioState gremsyVio;
  GremsyLynxState gremsyLynx;
  CameraSlotTable cameraSlots;
  // The main camera's definition first (the bound exposure and aperture
  // inputs act on it), then the smaller cameras'.
  CameraDefinitionXml cameraDefinitions[CameraDefinitionsPerDrone];
  MavlinkCameraStatus mavlinkCamera;
  HerelinkStreamRequests herelink;
  GimbalCameraSet mavlinkGimbal;
  AdsbTrafficList adsb;
  i64 system42CameraTime;
  i64 system42RadioTime;
  u32 system42RadioSignal;  // the negated RSSI byte
  CameraComponentFields cameraComponent;
  u8 remoteIdBasicId[22];  // id type, UA type, UAS id
  u32 gimbalStatusFlag;
  u8 linkSequence;
  u8 cameraLinkSequence;
  MavlinkWireCopy<21> heartbeatCopy;
  ParameterStore parameters;
  DroneControlRecords control;
  // The autopilot the link is locked to: its sender ids are those of the
  // vehicle state; only frames from this source act as the vehicle's.
  AddressRecord autopilotSource;
  i64 autopilotHeardTime;  // last frame from it
  i64 lastFrameTime;       // of the last whole MAVLink frame from anyone on the link
  // Kept through the clearing a reboot does: the autopilot that held the
  // link and when it was last heard, so that it gets the link back first.
  u16 rebootedAutopilotSenderIds;
  i64 rebootedAutopilotHeardTime;
  // Until this time a link no autopilot has held yet goes only to one that
  // is armed (0: to any at once; ArmedOnlyLockFromFirstHeartbeat: for 3 s
  // from the first vehicle HEARTBEAT heard).
  i64 armedOnlyLockUntil;
  // Vehicle HEARTBEATs heard per sender while the link is free (no one held
  // it yet, or the locked autopilot fell silent), cleared by every frame of
  // the locked one: a grounded autopilot at start, and any other after a
  // silence, also needs TakeoverHeartbeats of its own. A long frame, which
  // lets a wait's time pass at once, or a loss burst before a reboot then
  // cannot hand the link to a bystander before the vehicle had as many
  // turns to be heard.
  struct {
    u16 senderIds;
    u8 heard;
  } takeoverHeard[4];
  // One camera command asked for by a key: bits 31 to 20 the MAVLink command,
  // 19 to 16 the number of the one parameter set, 15 to 0 its value; the
  // camera driver sends a non-zero code once and clears it.
  u32 cameraKeyCode;
  // The camera menu's keys, set to 1 per press and cleared by the driver.
  u32 menuKeyUp, menuKeyDown, menuKeyCancel, menuKeyEnter;
};

// The drone link's blocks of statistics, by direction.
enum DroneLinkStatisticsIndex {
  StatsRelayClientOut = 0,
  StatsDroneIn = 1,
  StatsCameraIn = 2,
  StatsDroneOut = 3,
  StatsCameraOut = 4,
  StatsRelayToDroneOut = 5,
  StatsRelayToCameraOut = 6,
  StatsCameraToRelayOut = 7,
  DroneLinkStatisticsCount = 8,
};

// The bound buttons whose press records the link keeps.
enum BindingButton {
  BindingSetOffboardFlightmode,
  BindingDropOnePayload,
  BindingTogglePitchYaw,
  BindingTogglePitchZoom,
  BindingRecenterGimbal,
  BindingGoToSecondaryPosition,
  BindingSwitchVideoFeed,
  BindingShootPhoto,
  BindingStopIntervalPhoto,
  BindingStartRecording,
  BindingStopRecording,
  BindingIncreaseExposure,
  BindingDecreaseExposure,
  BindingIncreaseAperture,
  BindingDecreaseAperture,
  BindingMarkRangefinder,
  BindingButtonCount,
};

struct DroneLinkState {
  TakeoffLocation takeoffLocation;
  // Commands go through it while another ground station controls this link.
  Socket relayClientSocket;
  LinkStatistics statistics[DroneLinkStatisticsCount];
  u32 gimbalToggleA;  // sticks drive yaw instead of pitch
  i64 gimbalToggleATime;
  u32 gimbalToggleB;  // sticks drive zoom instead of pitch
  i64 gimbalToggleBTime;
  BoundButtonHistory bindingPressRecords[BindingButtonCount];
  i64 previousFrameTime;
  u32 photoButtonHeld;
  u32 videoButtonHeld;
  i64 lastManualControlTime;
  // A TCP or Bluetooth link is a byte stream: frames cross reads, so one
  // framer carries them over; zero-filled whenever the socket starts over.
  MavlinkFrame streamFramer;
  // When the link last brought bytes from its far end, and since when it has
  // brought them without a whole MAVLink frame among them (0: a frame came
  // after the last bytes): a link that carries no MAVLink says so.
  i64 lastBytesTime;
  i64 unframedSince;
  // Lent the drone socket between link steps (HeartbeatKeeper.h).
  HeartbeatKeeper heartbeatKeeper;
};

