#pragma once
// The payload record of a Drone and the payload calls the drone link makes.
// Until the payload drivers land these are the least the drone link needs:
// the fields its controller bindings and relay forwarding touch, a
// dispatcher that takes no frame and a per-frame control that does nothing.
#include "Drone/SorvanePayloads/PayloadPacket.h"
#include "Foundation/AddressRecord.h"

struct MavlinkFrame;
struct VehicleState;
struct AudioMixer;
struct Socket;
struct LinkStatistics;
struct SharedCameraRecord;
struct AurexDropLocations;
struct RozavazeVozoRadurorer;
struct FlightLogger;

enum PayloadKind : u32 {
  PayloadKindNone = 0,
  PayloadKindSphereDropper = 1,
  PayloadKindConeDropper = 3,
};

enum PhotoTriggerStatus : u8 {
  PhotoTriggerIdle = 1,
  PhotoTriggerRunning = 2,
};

// The rangefinder board's photo trigger: requests raised by the drone link,
// sent and cleared by the payload driver.
struct PhotoTrigger {
  u8 status;  // PhotoTriggerStatus, 0 before the first report
  i64 lastReportTime;  // 0 = never reported
  u32 startRequest;
  u32 stopRequest;
};

struct PayloadState {
  u32 kind;  // PayloadKind
  PayloadPacketParser parser;
  // "Drop one payload": requests counted by the binding, sent by the driver.
  u32 dropRequestCount;
  u32 dropRequestFlag;
  i64 dropRequestTime;
  u8 coneDropperState;  // 0 while the cone dropper cannot drop
  u32 conesDropped;
  PhotoTrigger photoTrigger;
  // Where a relay peer's payload traffic (payload byte 4 = 8) goes.
  AddressRecord payloadLinkAddresses[2];
};

// 1 when the frame was the payload's and was consumed.
u32 handlePayloadEncapsulatedData(const MavlinkFrame* frame, const AddressRecord& source,
                                  AurexDropLocations* aurexDrops, RozavazeVozoRadurorer* kobaDrops,
                                  VehicleState* vehicle, AudioMixer* sound, PayloadState* payload,
                                  SharedCameraRecord* sharedCamera, u32* mostRecentPayloadType, u32 simulator,
                                  i64 now, i64 wallTime, FlightLogger* logger);

void controlPayloads(PayloadState* payload, VehicleState* vehicle, Socket* socket, u8* sequence, u16 senderIds,
                     LinkStatistics* statistics, i64 now);

// Whether an ENCAPSULATED_DATA payload holds a whole payload packet (a fresh
// parser, so nothing carries over from other traffic).
u32 holdsPayloadPacket(const u8* payload, i32 length);
