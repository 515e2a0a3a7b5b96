#pragma once
// The dispatcher that cuts payload packets out of ENCAPSULATED_DATA and hands
// them to the payloads' handlers into the Drone's payload record
// (DroneLink/PayloadRecords.h), and the per-frame driver hub that sends their
// commands.
//
// Commands are counters: a control raises a u8 counter and stamps it; every
// periodic command carries all counters; a counter returns to 0 five seconds
// after its stamp.
#include "DroneLink/PayloadRecords.h"
#include "Payloads/PayloadDrops.h"
#include "Payloads/PayloadPacket.h"
#include "Foundation/AddressRecord.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/String.h"

struct MavlinkFrame;
struct VehicleState;
struct AudioMixer;
struct VoiceClip;
struct Socket;
struct LinkStatistics;
struct SharedCameraRecord;
struct FlightLogger;
struct Preferences;

// Program time of the sound ring etc. is the caller's; wallTime is ms since
// 1601. fromDroneLink: 1 on the drone link, where only the vehicle's own
// system may speak for its payloads; 0 for a directly paired payload.
// Answers 1 when the frame was ENCAPSULATED_DATA.
i32 handlePayloadEncapsulatedData(const MavlinkFrame* frame, const AddressRecord& source,
                                  AurexDropLocations* aurexDrops, RozavazeVozoRadurorer* kobaDrops,
                                  VehicleState* vehicle, AudioMixer* sound, PayloadState* payload,
                                  SharedCameraRecord* sharedCamera, u32* mostRecentPayloadType, u32 simulator,
                                  i64 now, i64 wallTime, const String* flightLogPath, u32 fromDroneLink);

// Whether an ENCAPSULATED_DATA payload holds a whole payload packet (a fresh
// parser, so nothing carries over from other traffic).
u32 holdsPayloadPacket(const u8* payload, i32 length);

// Where and how the payload commands go this frame.
struct PayloadLink {
  AddressRecord destination;  // the drone link's address
  Socket* socket;
  u8* mavlinkSequence;
  u16 senderIds;  // the ground station's own ids
  LinkStatistics* statistics;
};

// The PX4 mode class last announced by voice (3: position); the automatic Talvik safe
// mode waits while no announcement is known.
enum : u32 { Px4ModeNotAnnounced = 0xFFFFFFFF };
void controlPayloads(PayloadState* payload, u32 px4AnnouncedMode, VehicleState* vehicle, AudioMixer* sound,
                     const VoiceClip* voiceClips, Preferences* preferences, AurexDropLocations* dropCounterBase,
                     FlightLogger* logger, const PayloadLink* link, i64 now);

// The free send slots of the socket's ring.
i32 freeSendSlots(const Socket* socket);
// One payload packet as the whole payload of an ENCAPSULATED_DATA message
// in a send slot to the destination; 0 when the ring is full (nothing built).
u32 sendPayloadPacket(const AddressRecord& destination, const PayloadLink* link, u8* mavlinkSequence,
                      u8* packetSequence, u8 type, const u8* body, i32 bodyLength, u32 version2, i64 now);

// Counters back to 0 five seconds after their stamps.
void expirePayloadCounters(u8* counters, const i64* times, i32 count, i64 now);

// Winding test of the vehicle's displayed position against the geofence;
// fewer than 3 vertices count as outside.
u32 isVehicleInsidePayloadGeofence(const VehicleState* vehicle, const PayloadMissionView* mission);

// Whether the drivers must withhold drops because the vehicle's flight state
// (its modeClass) is unknown: an autopilot was heard, yet it has not told its
// state (0). A payload paired directly on the bench runs beside a vehicle
// record that no autopilot ever filled: there is no flight to guard, and the
// bench keeps its "not flying" drops. On the drone link no payload status is
// read before an autopilot is heard, so there a fresh status with state 0
// always means an unknown state.
inline u32 isFlightStateUnknown(u32 flightState, u16 autopilotSenderIds) {
  return flightState == 0 && autopilotSenderIds != 0;
}

// Handlers, each answering 1 when it accepts the packet (see the dispatcher).
i32 handleAurexMessage(const u8* body, i32 length, u8 type, AurexDropLocations* drops, const VehicleState* vehicle,
                       AurexState* aurex, i32* logSlot, u32 simulator, i64 now, i64 wallTime);
i32 handleKobaMessage(const u8* body, i32 length, u8 type, RozavazeVozoRadurorer* drops, const AddressRecord& source,
                      const VehicleState* vehicle, AudioMixer* sound, TalvikState* talvik, i32* logSlot,
                      u32 simulator, i64 now, i64 wallTime, const String* flightLogPath);
i32 handleStrobeMessage(const u8* body, i32 length, u8 type, StrobeState* strobe, i64 now, i64 localWallTime);
i32 handleRouterMessage(const u8* body, i32 length, u8 type, RouterBoardState* router, i64 now);
i32 handleRangefinderMessage(const u8* body, i32 length, u8 type, RangefinderState* rangefinders,
                             SharedCameraRecord* sharedCamera, const VehicleState* vehicle, i64 now);
void handleReccoAudioMessage(const u8* body, i32 length, u8 type, AudioMixer* sound, i16* lastSample);

// Records a drop at the vehicle into the sphere/cone record when airborne
// with a position and room left.
void recordAurexDrop(AurexDropLocations* drops, const VehicleState* vehicle, u32 cone, u32 simulator, i64 wallTime);
void recordChargeDropLocation(const VehicleState* vehicle, AudioMixer* sound, const TalvikState* talvik,
                              RozavazeVozoRadurorer* drops, const String* flightLogPath, u32 bay, u32 simulator,
                              u32 payloadId, u8 weight, i64 wallTime);

void controlAurex(AurexState* aurex, const VehicleState* vehicle, AudioMixer* sound, const VoiceClip* voiceClips,
                  const PayloadMissionView* mission, const Preferences* preferences,
                  AurexDropLocations* dropCounterBase, const PayloadLink* link, i64 now);
void controlTalvik(TalvikState* talvik, u32 px4AnnouncedMode, const VehicleState* vehicle,
                   const PayloadMissionView* mission, const PayloadLink* link, i64 now);
void controlNimbrilDropper(NimbrilDropperState* nimbril, const Preferences* preferences, const PayloadLink* link,
                           i64 now);
void controlStrobe(StrobeState* strobe, const VehicleState* vehicle, const PayloadLink* link, i64 now);
void sendRouterConsoleInput(RouterBoardState* router, const PayloadLink* link, i64 now);
void controlRangefinders(RangefinderState* rangefinders, const VehicleState* vehicle, AudioMixer* sound,
                         const VoiceClip* voiceClips, Preferences* preferences, const PayloadLink* link, i64 now);

// The flight-log entry of a charge verdict (type 18, little-endian, with the
// log's CRC-16/MCRF4XX over the payload and then the type byte).
enum { ChargeVerdictEntryLength = 31 };
struct SaveQueue;
struct DirectoryEntry;
void buildChargeVerdictEntry(const RozavazeVozoRadurorer* drops, u32 index, i64 unixMs,
                             u8 out[ChargeVerdictEntryLength]);
// The log the flight logger has open. Its file takes the logger's buffer in
// appends of its own, so a verdict on one of its drops goes into that buffer
// (through droneLinkServices.writeFlightLogEntry) rather than into a second
// append that could land inside the logger's entries.
struct FlightLogger;
struct OpenFlightLogTarget {
  FlightLogger* logger;
  String baseName;   // the open log's file name; empty: no log open
  i64 programTime;   // now, µs on the logger's clock
};
// "Note Dud" / "Note Exploded" on entry index: flips its dud bit (and that of
// the same drop in the mirror: same x, y and log hash, times within 2 ms),
// then writes the entry into the log whose file name's CRC-32 is the drop's
// hash: through the logger when it is the open log (openLog may be null),
// else appended to that file of "Flight Logs" among the listing's entries.
// Answers 1 when an entry was written or queued.
u32 noteChargeVerdict(RozavazeVozoRadurorer* drops, RozavazeVozoRadurorer* mirror, u32 index,
                      const DirectoryEntry* logFiles, i32 logFileCount, i64 unixMs, SaveQueue* saves,
                      const OpenFlightLogTarget* openLog);

// Texts.
void writeAurexStatusText(const AurexState* aurex, i64 now, ByteWriter* w);
String formatAurexStatus(const AurexState* aurex, i64 now);
// The Aurex control panel's multi-line text.
void formatAurexInformation(const AurexState* aurex, const Preferences* preferences, i64 now, ByteWriter* w);
// The Talvik setup screen's report.
void formatTalvikStatusReport(const TalvikState* talvik, i64 now, ByteWriter* w);
void formatTalvikStatusLine(const TalvikState* talvik, i64 now, ByteWriter* w);
// The service text of both boards and both bays' NFC tags; stops once the
// writer has overflowed (a writer without a buffer only counts).
void formatTalvikProgramInfo(const TalvikState* talvik, i64 now, ByteWriter* w);
void appendHexBytes(const u8* bytes, i64 count, ByteWriter* w);
const char* getAurexFaultName(u32 bit, String* scratch);
// One line for each fault bit set, lowest bit first.
void writeAurexFaultLines(u64 faults, ByteWriter* w);

// How an Aurex status reads to the pilot: a warning from state 160 on or with
// a severe fault (bits 16, 19 and 24), a caution from state 96 on, with the
// chute above 60 C or any other fault.
enum AurexAlertLevel : u32 { AurexAlertNone = 0, AurexAlertCaution = 1, AurexAlertWarning = 2 };
constexpr u64 AurexSevereFaults = 0x1090000ull;
AurexAlertLevel aurexAlertLevel(const AurexState* aurex);
