#pragma once
// The payload record of a Drone (cleared with it): the packet parser of the
// maker's payload protocol and the state of each payload the link carries.
// The handlers and drivers that fill it live with the payloads.
#include "DroneLink/MavlinkWriter.h"
#include "Foundation/AddressRecord.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/String.h"

enum {
  PayloadStartByte = 0xB7,
  PayloadWindowSize = 255,
  PayloadPacketOverhead = 7,  // start, length, sequence, 1, type and the check
  PayloadMaxBodyLength = PayloadWindowSize - PayloadPacketOverhead,
};

// Where a packet's parts stand from its start byte.
enum PayloadPacketPart : i32 {
  PayloadPacketLengthOffset = 1,
  PayloadPacketSequenceOffset = 2,
  PayloadPacketTypeOffset = 4,
  PayloadPacketBodyOffset = 5,
};

// The type byte of a payload packet.
enum PayloadMessageType : u8 {
  PayloadAurexCommand = 1,
  PayloadRangeFinders = 4,
  PayloadAurexStatus = 5,
  PayloadAurexInformation = 6,
  PayloadKobaStatus = 7,
  PayloadKobaCommand = 8,
  PayloadStrobeCommand = 9,
  PayloadStrobeStatus = 10,
  PayloadTurboPhotoCommand = 11,
  PayloadStrobeInformation = 12,
  PayloadStrobeTime = 13,
  PayloadRouterInformation = 14,
  PayloadRouterConsoleOutput = 15,
  PayloadRouterConsoleInput = 16,
  PayloadKobaProgramInfo = 17,
  PayloadKobaNfcInfo = 18,
  PayloadNimbrilCommand = 19,
  PayloadNimbrilStatus = 20,
  PayloadReccoAudio = 21,
};

// One per payload link, kept between calls: a packet may be split over
// several carrier messages.
struct PayloadPacketParser {
  i16 fill;
  u8 window[PayloadWindowSize];
  u8 ready;  // 1 when the last call produced a packet
  u8 bodyLength;
  u8 type;
  u8 sequence;
  u8 body[PayloadMaxBodyLength];
};

enum PayloadKind : u32 {
  PayloadKindNone = 0,
  PayloadKindAurex = 1,
  PayloadKindTalvik = 2,
  PayloadKindNimbril = 3,
};

enum {
  PayloadCounterHoldMicroseconds = 5000000,
  PayloadCommandPeriodMicroseconds = 100000,
  PayloadStatusFreshMicroseconds = 3000000,
  StrobeFreshMicroseconds = 10000000,
  PayloadGeofenceCapacity = 100,
  RouterConsoleCapacity = 65536,
  PayloadRawFrameCapacity = 268,
  AurexCounterCount = 11,
  TalvikCounterCount = 10,
  ReccoMinimumBody = 248,
  // Places of the payloads' clips in the loaded voice-clip table.
  VoiceClipObstacle = 19,
  VoiceClipAurexError = 20,
};

// What the payloads need of the mission and the payload geofence, copied
// every frame by the drone link from the mission records.
struct PayloadMissionView {
  i32 geofenceCount;
  MapPoint geofence[PayloadGeofenceCapacity];
  // The next waypoint to reach is uploaded and ignites the segment before it.
  u32 nextWaypointIgnites;
};

enum AurexCommandCounter : u32 {
  AurexCounterReserved = 0,
  AurexCounterEmergencyRelease = 1,
  AurexCounterBackwardA = 2,
  AurexCounterBackwardB = 3,
  AurexCounterForwardA = 4,
  AurexCounterForwardB = 5,
  AurexCounterPurgeA = 6,
  AurexCounterPurgeB = 7,
  AurexCounterAgitate = 8,
  AurexCounterStart = 9,
  AurexCounterStop = 10,
};

enum AurexDenyReason : u32 {
  AurexDenyNoStatus = 0,
  AurexDenyOutsideGeofence = 1,
  AurexDenyReturning = 2,
  // An autopilot was heard but its flight state is not known (state 0): none
  // reported yet since this run started, which may be mid-flight after a
  // restart, or its reports stopped. Nothing is dropped on a guess.
  AurexDenyFlightStateUnknown = 3,
};

struct AurexState {
  u32 infoWord;
  u8 infoBytes[4];
  u16 infoShort;
  String mainFirmwareVersion, mainProgrammingDate, auxFirmwareVersion, auxProgrammingDate;
  i64 informationTime;  // 0 = none yet
  u32 state;
  i16 dropCountA, dropCountB;
  u16 statusWord1, statusWord2;
  u8 batteryVoltage;   // 0.1 V
  u8 injectionAmount;  // 0.01 ml
  u8 dropping;
  u16 statusWord3, statusWord4;
  i8 chuteTemperature, ambientTemperature, internalTemperature;  // -128 none
  u64 faultFlags;
  i64 lastStatusTime;  // 0 = never
  i64 lastDropTime;
  u32 denyReason;  // AurexDenyReason
  u32 dropPermitted;
  i64 lastSendTime;
  u8 sequence;
  u8 requestedInjection;
  u8 dropsRequested;  // 254 keep dropping, 2 drop two, 1 drop one
  i64 emergencyReleaseDeadline;
  u8 commandCounters[AurexCounterCount];
  i64 requestedInjectionTime;
  i64 commandTimes[AurexCounterCount];
  u32 autoDropping;
  u32 takeoffPending;
  u32 lastFlightState;
  u32 alertActive;
  u32 lastEmergencyFlag, lastHot, present, lastDropping;
};

enum TalvikCommandCounter : u32 {
  TalvikCounterSafeMode = 0,
  TalvikCounterOpenFront = 1,
  TalvikCounterOpenBack = 3,
  TalvikCounterRun1 = 5,
  TalvikCounterRun2 = 6,
  TalvikCounterRun3 = 7,
  TalvikCounterDitch = 8,
  TalvikCounterDriverRaised = 9,
};

enum TalvikDenyReason : u32 {
  TalvikDenyPrimarySilent = 0,
  TalvikDenySecondarySilent = 1,
  TalvikDenyOutsideGeofence = 2,
  TalvikDenyReturning = 3,
  TalvikDenyIgniterMismatch = 4,
  TalvikDenyDropLatchMismatch = 5,
  // Flight state unknown (see AurexDenyFlightStateUnknown).
  TalvikDenyFlightStateUnknown = 6,
};

struct TalvikBoard {
  AddressRecord address;
  i64 lastStatusTime;  // 0 = never
  u32 flyingFlag;
  u32 flags;
  u32 hardFaults;
  u32 softFaults;
  u32 firstHardFaults;
  u8 igniterLatch[2];  // bay 0 front, 1 back
  u8 dropLatch[2];
  u16 bayValueA[2];
  u16 bayValueB[2];
  u32 programInfo[11];
  u32 lastErrors[16];
  String compileTime, programVersion;
};

struct KobaNfcRecord {
  u32 flags;
  u8 nfcByte;
  u8 nfcId[8];
  u32 payloadId;
  u32 weightClass;  // 1 or 2 (10 lb), 0 unknown
  u8 weight;
  u16 nfcValues[5];
};

struct TalvikState {
  TalvikBoard boards[2];  // 0 primary (R1), 1 secondary (R2)
  u32 bothPresent;
  u32 denyReason;  // TalvikDenyReason
  u32 dropPermission;
  i64 lastSendTime;
  u8 mavlinkSequence;
  u8 sequence;
  u8 commandCounters[TalvikCounterCount];
  i64 commandTimes[TalvikCounterCount];
  KobaNfcRecord nfc[2];
};

struct NimbrilDropperState {
  AddressRecord address;
  i64 lastStatusTime;
  u8 state;
  u8 dropCount;
  u8 sequence;
  i64 lastSendTime;
  u8 dropCounter;
  u8 reloadCounter;
  i64 dropCounterTime;
  i64 reloadCounterTime;
};

struct StrobeState {
  i64 lastStatusTime;  // 0 = never
  i64 lastTimeCountersTime;
  i64 lastInformationTime;
  u8 intensity, pattern, appMode;
  u32 usageMinutes[10];
  String compileTime, programVersion;
  i64 lastSendTime;
  u8 sequence;
  u32 requestPending;
  u32 pendingIntensity, pendingPattern, pendingAppMode;
  u32 wantedIntensity, wantedPattern, wantedAppMode;
  u8 changeCounter;
  i64 changeTime;
};

struct RouterBoardState {
  i64 lastMessageTime;
  String compileTime, programVersion;
  String pendingInput;
  u32 inputPending;
  i64 lastInputTime;
  u8 sequence;
  i64 consoleLength;
  u8 console[RouterConsoleCapacity];  // oldest first
};

// The rangefinder board's status byte while it triggers photos.
enum PhotoTriggerStatus : u8 {
  PhotoTriggerIdle = 1,
  PhotoTriggerRunning = 2,
};

struct RangefinderState {
  i64 lastMessageTime;
  i64 bodyHitTime;
  i64 cameraHitTime;
  i64 forwardMissTime, downwardMissTime;
  i32 forwardCm, downwardCm, cameraCm;  // 0 or below: no hit; camera -3: not carried
  u8 status;
  i64 lastTurboTime;  // 0 = none yet
  i32 photoCount;
  u32 startPhotoRequested, stopPhotoRequested;
  u32 wasGroundedWithTelemetry;
  String obstacleWarning;
  u8 sequence;
};

// The latest raw carrier frame of a log slot, laid out as the flight
// logger's other wire copies.
struct PayloadFrameCopy {
  PendingLogEntry copy;
  u8 bytes[PayloadRawFrameCapacity];
};

struct PayloadState {
  u16 senderIds;
  u32 kind;  // PayloadKind
  PayloadPacketParser packetParser;
  AurexState aurexState;
  TalvikState talvikState;
  NimbrilDropperState nimbrilState;
  StrobeState strobeState;
  RouterBoardState routerBoard;
  RangefinderState rangefinderState;
  i16 reccoLastSample;
  PayloadFrameCopy logRecords[2];
  // Carriers not read because they came from another system than the
  // vehicle's, or before any autopilot was heard.
  u64 ignoredCarriers;
  PayloadMissionView mission;
};
