/*
 * Receives payload packets into PayloadState and sends the commands that follow from it.
 * handlePayloadEncapsulatedData feeds the parser kept in that state and offers each packet to the
 * handlers in turn; the one that accepts it may set the payload kind. controlPayloads reads that
 * kind to choose the drop driver to run, and passes on to the flight logger the frame copies that
 * the receive side left in logRecords. Outgoing packets are built by sendPayloadPacket, which
 * needs a free slot in the socket's ring. The remaining functions are shared helpers for drop
 * positions, command counters and the geofence.
 */
#include "Payloads/PayloadState.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/BitSet.h"
#include "Foundation/DateTime.h"
#include "Foundation/MathConstants.h"
#include "Foundation/PlanarGeometry.h"

namespace {

// Five seconds in microseconds of program time. Until then the stored payload type is not
// overwritten by the current kind, but a recognised packet still sets it at once.
const i64 RecordTypeSettingDelay = 5000000;

}  // namespace

// Projects the displayed position (reported plus offset) to Mercator map units scaled by 2^31, so
// latitude 0 gives y 0. Answers 0 and leaves out untouched when the point does not fit.
u32 storedVehiclePoint(const VehicleState* v, StoredMapPoint* out) {
  f64 longitude = v->position.longitude + v->longitudeOffset;
  f64 latitude = v->position.latitude + v->latitudeOffset;
  f64 x = trunc(longitudeToMapX(longitude, 0) * 2147483648.0);
  f64 y = trunc(log(tan(latitude * Pi / 360 + Pi / 4)) / (2 * Pi) * 2147483648.0);
  // 2^31 does not fit an i32; one full turn of 2^32 lower is the same meridian.
  if (x == 2147483648.0) x = -2147483648.0;
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too.
  if (!(x >= -2147483648.0 && x <= 2147483647.0 && y >= -2147483648.0 && y <= 2147483647.0)) return 0;
  out->x = (i32)x;
  out->y = (i32)y;
  return 1;
}

void recordAurexDrop(AurexDropLocations* drops, const VehicleState* v, u32 cone, u32 simulator, i64 wallTime) {
  if (v->modeClass < FlightModeFlying || v->positionTime == 0) return;
  // Real and simulated drops share one array in order of arrival, so the sum of both counts is the
  // next free slot.
  i64 index = (i64)drops->realCount + drops->simulatedCount;
  if (index < 0 || index >= AurexDropCapacity) return;
  StoredMapPoint point;
  // The counts move only after this succeeds, so a refused position leaves no half-filled entry.
  if (!storedVehiclePoint(v, &point)) return;
  drops->coordinates[index] = point;
  drops->times[index] = (u64)wallTime;
  if (cone) setBit(drops->nimbrilBits, (u64)index);
  if (simulator) drops->simulatedCount++;
  else drops->realCount++;
}

u32 holdsPayloadPacket(const u8* payload, i32 length) {
  PayloadPacketParser parser = {};
  parsePayloadPackets(&parser, payload, 0, length);
  return parser.ready;
}

i32 handlePayloadEncapsulatedData(const MavlinkFrame* frame, const AddressRecord& source,
                                  AurexDropLocations* aurexDrops, RozavazeVozoRadurorer* kobaDrops,
                                  VehicleState* vehicle, AudioMixer* sound, PayloadState* payload,
                                  SharedCameraRecord* sharedCamera, u32* mostRecentPayloadType, u32 simulator,
                                  i64 now, i64 wallTime, const String* flightLogPath, u32 fromDroneLink) {
  // Runs before the message id is looked at, so any frame handed in while flying refreshes the
  // stored type.
  if (vehicle->modeClass >= FlightModeFlying && now > RecordTypeSettingDelay && mostRecentPayloadType) {
    *mostRecentPayloadType = payload->kind;
  }
  if (frame->messageId != EncapsulatedDataId) return 0;
  // Only the vehicle's own system speaks for its payloads: a packet from
  // any other sender could forge drops, permissions or command addresses.
  if (fromDroneLink &&
      (vehicle->autopilotSenderIds == 0 || (frame->senderIds >> 8) != (vehicle->autopilotSenderIds >> 8))) {
    // The carrier is dropped before the parser sees a byte, so foreign data cannot mix with a
    // packet still being assembled. It still answers 1, as the message was of this kind.
    payload->ignoredCarriers++;
    return 1;
  }
  i64 localWallTime = wallTime + getLocalTimeOffsetMs();
  // The parser lives in the payload state because a packet may begin in one carrier and end in a
  // later one.
  PayloadPacketParser* parser = &payload->packetParser;
  CarriedPacketCursor cursor = beginCarriedPackets(frame);
  while (nextCarriedPacket(parser, frame, &cursor)) {
    payload->senderIds = frame->senderIds;
    i32 logSlot = -1;
    const u8* body = parser->body;
    i32 length = parser->bodyLength;
    u8 type = parser->type;
    auto setKind = [&](u32 kind) {
      payload->kind = kind;
      if (mostRecentPayloadType) *mostRecentPayloadType = kind;
    };
    // The first handler to accept a packet ends the chain. Only Aurex, Talvik and Nimbril packets
    // set the kind; the rangefinder, strobe and router boards work beside any of them. The audio
    // handler answers nothing and so comes last.
    if (handleAurexMessage(body, length, type, aurexDrops, vehicle, &payload->aurexState, &logSlot, simulator, now,
                           wallTime)) {
      setKind(PayloadKindAurex);
    } else if (handleKobaMessage(body, length, type, kobaDrops, source, vehicle, sound, &payload->talvikState,
                                 &logSlot, simulator, now, wallTime, flightLogPath)) {
      setKind(PayloadKindTalvik);
    } else if (type == PayloadNimbrilStatus && length >= 2) {
      NimbrilDropperState* n = &payload->nimbrilState;
      n->address = source;
      n->lastStatusTime = now;
      n->state = body[0];
      u8 old = n->dropCount;
      n->dropCount = body[1];
      // A rise, say from 2 to 3, records one cone at the vehicle's position; an equal or lower
      // count records none.
      if (n->dropCount > old) recordAurexDrop(aurexDrops, vehicle, 1, simulator, wallTime);
      setKind(PayloadKindNimbril);
    } else if (handleRangefinderMessage(body, length, type, &payload->rangefinderState, sharedCamera, vehicle, now)) {
    } else if (handleStrobeMessage(body, length, type, &payload->strobeState, now, localWallTime)) {
    } else if (handleRouterMessage(body, length, type, &payload->routerBoard, now)) {
    } else {
      handleReccoAudioMessage(body, length, type, sound, &payload->reccoLastSample);
    }
    // A handler asks for logging by setting slot 0 or 1. The whole carrier frame is copied into
    // bytes owned by the record, replacing the slot's earlier copy.
    if (logSlot == 0 || logSlot == 1) {
      PayloadFrameCopy* copy = &payload->logRecords[logSlot];
      copy->copy = copyMavlinkFrame(frame, copy->bytes, sizeof copy->bytes, now);
    }
  }
  return 1;
}

// One slot stays empty so that a full ring differs from an empty one: equal indices give
// SendRingSlotCount - 1, and a write index just behind the read index gives 0.
i32 freeSendSlots(const Socket* socket) {
  return (i32)((socket->readIndex + SendRingSlotCount - socket->writeIndex - 1) % SendRingSlotCount);
}

u32 sendPayloadPacket(const AddressRecord& destination, const PayloadLink* link, u8* mavlinkSequence,
                      u8* packetSequence, u8 type, const u8* body, i32 bodyLength, u32 version2, i64 now) {
  // The slot is taken first, so a full ring leaves both sequence numbers as they were and the
  // caller can try again.
  ByteWriter* slot = allocSendSlot(destination, link->socket);
  if (!slot) return 0;
  u8 bytes[256];
  ByteWriter packet = makeByteWriter(bytes, sizeof bytes);
  LengthFieldMark mark = beginPayloadPacket(&packet, packetSequence, type);
  writeBytes(body, bodyLength, &packet);
  finishPayloadPacket(&mark, &packet);
  writeMavlinkMessage(version2, EncapsulatedDataId, &packet, slot, mavlinkSequence, link->senderIds,
                      link->statistics, (u64)now);
  return 1;
}

// counters and times run in parallel. A counter is kept at exactly the hold time and cleared only
// beyond it.
void expirePayloadCounters(u8* counters, const i64* times, i32 count, i64 now) {
  for (i32 i = 0; i < count; ++i) {
    if (now - times[i] > PayloadCounterHoldMicroseconds) counters[i] = 0;
  }
}

u32 isVehicleInsidePayloadGeofence(const VehicleState* v, const PayloadMissionView* mission) {
  if (!mission || mission->geofenceCount < 3) return 0;
  // The vertices are copied to a fixed array on the stack, so the count is held to its capacity.
  i32 count = mission->geofenceCount > PayloadGeofenceCapacity ? PayloadGeofenceCapacity : mission->geofenceCount;
  Double2 vertices[PayloadGeofenceCapacity];
  for (i32 i = 0; i < count; ++i) vertices[i] = Double2{mission->geofence[i].x, mission->geofence[i].y};
  Double2 point = {longitudeToMapX(v->position.longitude + v->longitudeOffset, vertices[0].x),
                   latitudeToMapY(v->position.latitude + v->latitudeOffset)};
  // Any nonzero winding is inside, so the fence may be drawn clockwise or anticlockwise.
  return getPolygonWindingCount(point, vertices, count) != 0;
}

void controlPayloads(PayloadState* payload, u32 px4AnnouncedMode, VehicleState* vehicle, AudioMixer* sound,
                     const VoiceClip* voiceClips, Preferences* preferences, AurexDropLocations* dropCounterBase,
                     FlightLogger* logger, const PayloadLink* link, i64 now) {
  switch (payload->kind) {
    case PayloadKindAurex:
      controlAurex(&payload->aurexState, vehicle, sound, voiceClips, &payload->mission, preferences, dropCounterBase,
                   link, now);
      break;
    case PayloadKindTalvik:
      controlTalvik(&payload->talvikState, px4AnnouncedMode, vehicle, &payload->mission, link, now);
      break;
    case PayloadKindNimbril: controlNimbrilDropper(&payload->nimbrilState, preferences, link, now); break;
    default: break;
  }
  // Only these two kinds have handlers that fill log slots. A writer position of 0 means the slot
  // holds no frame.
  if (logger && (payload->kind == PayloadKindAurex || payload->kind == PayloadKindTalvik)) {
    for (PayloadFrameCopy& copy : payload->logRecords) {
      if (copy.copy.writer.position > 0) droneLinkServices.pushPendingLogEntry(logger, &copy.copy);
    }
  }
  // These three run whatever the kind is, since their boards never set it.
  controlStrobe(&payload->strobeState, vehicle, link, now);
  sendRouterConsoleInput(&payload->routerBoard, link, now);
  controlRangefinders(&payload->rangefinderState, vehicle, sound, voiceClips, preferences, link, now);
}
