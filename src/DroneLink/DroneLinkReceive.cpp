#include "DroneLink/DroneLinkReceive.h"

#include <cstring>

#include "DroneLink/DroneLinkHandlers.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/VehicleState.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Platform/Preferences.h"

namespace {

const u16 GimbalSenderIds = 1 << 8 | 154;
const u8 RssiReportFirstByte = 19;

struct Route {
  const AddressRecord* source;
  u16 simulatorPort;
  Socket* sendSocket;
  LinkStatistics* outgoing;
  LinkStatistics* incoming;
  AudioMixer* sound;
  const VoiceClip* voiceClips;
  TakeoffLocation* takeoff;
  Drone* drone;
  FlightLogger* logger;
  Preferences* preferences;
  WaypointMissionEditor* missionEditor;
  AurexDropLocations* aurexDrops;
  RozavazeVozoRadurorer* kobaDrops;
  i64 now;
  i64 wallTime;
};

bool isLockedAutopilot(const Drone* drone, u16 senderIds, const AddressRecord& source) {
  return drone->vehicle.autopilotSenderIds != 0 && senderIds == drone->vehicle.autopilotSenderIds &&
         isSameAddress(source, drone->autopilotSource);
}

// Counts another autopilot's HEARTBEAT while the link is free; answers how
// often that sender was heard since. Past the table's places nothing but
// the waits' time holds the others back.
u32 countWaitingHeartbeat(Drone* drone, u16 senderIds) {
  for (auto& h : drone->takeoverHeard) {
    if (h.senderIds != 0 && h.senderIds != senderIds) continue;
    h.senderIds = senderIds;
    if (h.heard < 255) ++h.heard;
    return h.heard;
  }
  return TakeoverHeartbeats;
}

// Whether a vehicle's HEARTBEAT may take a link that is free. Two other
// autopilots on the same link must not take it from the one being flown:
// after a reboot the rebooted one gets it back unless it stays silent, a
// silent one keeps it until another was heard a few times, and a station
// started in flight waits a little for the armed one.
bool mayTakeFreeLink(const MavlinkFrame* f, const Route& r) {
  Drone* drone = r.drone;
  if (drone->rebootedAutopilotSenderIds != 0) {
    return f->senderIds == drone->rebootedAutopilotSenderIds ||
           r.now - drone->rebootedAutopilotHeardTime > AutopilotSilenceMicroseconds;
  }
  // The locked one fell silent: a loss burst or a reboot, most likely.
  if (drone->vehicle.autopilotSenderIds != 0) return countWaitingHeartbeat(drone, f->senderIds) >= TakeoverHeartbeats;
  if (drone->armedOnlyLockUntil == 0) return true;
  if (drone->armedOnlyLockUntil == ArmedOnlyLockFromFirstHeartbeat) {
    drone->armedOnlyLockUntil = r.now + AutopilotSilenceMicroseconds;
  }
  if ((heartbeatBaseMode(f->payload) & MavModeFlagSafetyArmed) != 0) return true;
  return countWaitingHeartbeat(drone, f->senderIds) >= TakeoverHeartbeats && r.now >= drone->armedOnlyLockUntil;
}

void takeVehicleHeartbeat(const MavlinkFrame* f, const Route& r) {
  Drone* drone = r.drone;
  VehicleState* v = &drone->vehicle;
  bool locked = isLockedAutopilot(drone, f->senderIds, *r.source);
  bool free = v->autopilotSenderIds == 0 || r.now - drone->autopilotHeardTime > AutopilotSilenceMicroseconds;
  if (!locked && !free) return;  // another vehicle or host while the locked one talks
  if (!locked && !mayTakeFreeLink(f, r)) return;
  // With the link's address fixed, payload traffic from elsewhere is let in,
  // but the vehicle is only ever the one at that address.
  bool addressFixed = r.simulatorPort != 0 || r.preferences->mavlinkConnection.droneAddress.port != 0;
  if (addressFixed && !isSameAddress(*r.source, drone->linkAddress)) return;
  if (!locked) dropPendingScreenRequests(drone);
  u8 type = heartbeatType(f->payload);
  u8 autopilot = heartbeatAutopilot(f->payload);
  v->autopilotKind = autopilot == MavAutopilotPx4             ? AutopilotPx4
                     : autopilot == MavAutopilotArdupilotmega ? AutopilotArduPilot
                                                              : AutopilotOther;
  r.preferences->mostRecentFlightControllerFirmwareType = v->autopilotKind;
  if (type == MavTypeQuadrotor) v->frameKind = 0;
  else if (type == MavTypeHexarotor) v->frameKind = 2;
  else if (type == MavTypeTricopter) v->frameKind = 1;
  r.preferences->mostRecentMultirotorConfiguration = v->frameKind;
  drone->heartbeatCopy.copy = copyMavlinkFrame(f, drone->heartbeatCopy.bytes, sizeof drone->heartbeatCopy.bytes,
                                               (u64)r.now);
  v->lastMessageTime = r.now;
  v->autopilotSenderIds = f->senderIds;
  drone->autopilotSource = *r.source;
  drone->autopilotHeardTime = r.now;
  drone->rebootedAutopilotSenderIds = 0;
}

// The handlers after the autopilot's, in order; the first that takes the
// frame ends the chain.
void offerToOtherHandlers(const MavlinkFrame* f, const Route& r) {
  Drone* drone = r.drone;
  // The Herelink unit is heard whichever handler takes its frame (its camera
  // HEARTBEAT is the camera slots').
  if ((f->senderIds >> 8) == 42) {
    if (f->messageId == RadioStatusId) {
      drone->system42RadioTime = r.now;
      drone->system42RadioSignal = (u8)(0 - radioStatusRssi(f->payload));
    }
    if ((f->senderIds & 0xFF) == 100) drone->system42CameraTime = r.now;
  }
  const DroneLinkHandlers& h = droneLinkHandlers;
  if (h.takePayloadMessage &&
      h.takePayloadMessage(f, *r.source, drone, r.aurexDrops, r.kobaDrops, r.sound, r.preferences, r.simulatorPort != 0,
                           r.now, r.wallTime, droneLinkServices.openFlightLogPath(r.logger))) {
    return;
  }
  if (h.takeCameraMessage && h.takeCameraMessage(f, drone, r.now)) return;
  if (handleAdsbVehicle(f, &drone->vehicle, r.preferences, r.sound, r.voiceClips, &drone->adsb, r.now)) return;
}

// Address learning: the source of a handled frame of the locked autopilot
// becomes the link address, unless the link address is configured; a
// configured host without a port admits only that host.
void learnLinkAddress(const Route& r) {
  if (r.simulatorPort != 0) return;
  const AddressRecord& configured = r.preferences->mavlinkConnection.droneAddress;
  if (configured.port != 0) return;
  const u8* a = configured.address;
  if (a[0] | a[1] | a[2] | a[3]) {
    const AddressRecord& s = *r.source;
    i32 bytes = s.family == AddressFamilyIpv4 ? 4 : 16;
    if (s.family != configured.family || memcmp(s.address, configured.address, (size_t)bytes) != 0) return;
  }
  r.drone->linkAddress = *r.source;
}

u32 routeFrame(const MavlinkFrame* f, const Route& r) {
  Drone* drone = r.drone;
  u8 component = (u8)f->senderIds;
  if (f->messageId == HeartbeatId) {
    u8 type = heartbeatType(f->payload);
    if (component == 1 && isVehicleType(type)) takeVehicleHeartbeat(f, r);
    if (f->senderIds == GimbalSenderIds && type == MavTypeGimbal &&
        (heartbeatCustomMode(f->payload) != 0 || heartbeatSystemStatus(f->payload) != MavStateUninit)) {
      drone->gimbalStatusFlag = 1;
    }
  }
  if (f->messageId == OpenDroneIdBasicId) {
    memcpy(drone->remoteIdBasicId, f->payload + OpenDroneIdBasicIdTypeOffset, sizeof drone->remoteIdBasicId);
  }

  u32 positionValid = 0;
  u32 handled = 0;
  if (isLockedAutopilot(drone, f->senderIds, *r.source)) {
    drone->autopilotHeardTime = r.now;
    memset(drone->takeoverHeard, 0, sizeof drone->takeoverHeard);
    VehicleState* v = &drone->vehicle;
    u16 ownIds = (u16)(r.preferences->appSystemId << 8 | r.preferences->appComponentId);
    if (f->messageId == CommandAckId) takePilotCommandAck(f, &v->pilotCommands, &v->statusTexts, ownIds, r.now);
    if (v->autopilotKind == AutopilotPx4) {
      handled = handlePx4Message(f, &drone->px4, v, &drone->parameters, r.missionEditor, &drone->linkAddress,
                                 r.sendSocket, &drone->linkSequence, ownIds, r.outgoing, r.now);
    } else if (v->autopilotKind == AutopilotArduPilot) {
      handled = handleArduPilotMessage(f, &drone->arduPilot, v, r.missionEditor, &drone->linkAddress, r.sendSocket,
                                       &drone->linkSequence, ownIds, r.outgoing, r.now);
    }
    if (!handled) {
      VehicleMessageResult result =
          handleVehicleMavlinkMessage(f, v, r.takeoff, r.sound, r.preferences, r.now, r.wallTime);
      if (result.reboot) {
        // The Remote ID identity is the pilot's, not the vehicle's.
        // The vehicle's address stays: what the rest of this frame queues
        // (the HEARTBEAT among it) must still reach it.
        ArduCopterIdentification identity = drone->arduPilot.identity;
        AddressRecord linkAddress = drone->linkAddress;
        u16 rebootedIds = drone->vehicle.autopilotSenderIds;
        i64 heardTime = drone->autopilotHeardTime;
        memset(drone, 0, sizeof *drone);
        drone->arduPilot.identity = identity;
        drone->linkAddress = linkAddress;
        drone->rebootedAutopilotSenderIds = rebootedIds;
        drone->rebootedAutopilotHeardTime = heardTime;
      }
      handled = result.handled;
      positionValid = result.positionValid;
    }
    // A reboot ended the lock: nothing learned from this frame.
    if (handled && drone->vehicle.autopilotSenderIds != 0) learnLinkAddress(r);
  }

  const MavlinkPayload& p = f->payload;
  bool onlyCounted = f->messageId == HeartbeatId && f->senderIds == GimbalSenderIds && heartbeatCustomMode(p) == 0 &&
                     heartbeatType(p) == MavTypeGimbal && heartbeatAutopilot(p) == MavAutopilotInvalid &&
                     heartbeatBaseMode(p) == 0 && heartbeatSystemStatus(p) == MavStateUninit &&
                     heartbeatMavlinkVersion(p) == 3 && drone->deviceKind != DeviceKindMavlinkGimbal;
  if (!handled && !onlyCounted) offerToOtherHandlers(f, r);
  recordMavlinkMessageStats(f->senderIds, f->sequence, f->messageId, f->payload, f->payloadLength, f->frameLength,
                            r.incoming, r.now);
  return positionValid;
}

void appendWireForm(const MavlinkFrame* f, ByteWriter* out) {
  i64 header = f->headerLength <= MavlinkV2HeaderLength ? (i64)f->headerLength : (i64)MavlinkV2HeaderLength;
  i64 length = f->payloadLength < 0 ? 0 : f->payloadLength;
  if (out->position + header + length + MavlinkChecksumLength > out->capacity) {
    out->overflow = 1;  // whole frames only
    return;
  }
  writeBytes(f->rawHeader, header, out);
  writeBytes(f->payload, length, out);
  writeByte(f->checksumLow, out);
  writeByte(f->checksumHigh, out);
}

}  // namespace

bool isVehicleType(u8 type) {
  switch (type) {
    case MavTypeFixedWing: case MavTypeQuadrotor: case MavTypeCoaxial: case MavTypeHelicopter:
    case MavTypeAirship: case MavTypeFreeBalloon: case MavTypeRocket: case MavTypeHexarotor:
    case MavTypeOctorotor: case MavTypeTricopter: case MavTypeFlappingWing: case MavTypeKite:
    case MavTypeVtolTailsitterDuorotor: case MavTypeVtolTailsitterQuadrotor: case MavTypeVtolTiltrotor:
    case MavTypeVtolFixedrotor: case MavTypeVtolTailsitter: case MavTypeVtolTiltwing: case MavTypeVtolReserved5:
    case MavTypeParafoil: case MavTypeDodecarotor: case MavTypeDecarotor: case MavTypeGenericMultirotor:
      return true;
    default: return false;
  }
}

void dropPendingScreenRequests(Drone* drone) {
  const Px4CommandRequest flight[] = {Px4RequestTakeOff, Px4RequestLand,    Px4RequestReturn,
                                      Px4RequestHover,   Px4RequestDisarm, Px4RequestForceDisarm};
  for (Px4CommandRequest r : flight) {
    drone->px4.commandRequests[r] = 0;
    drone->px4.commandRaisedTimes[r] = 0;
  }
  ArduPilotControlState* a = &drone->arduPilot;
  a->returnRequest = a->hoverRequest = a->disarmRequest = a->forceDisarmRequest = 0;
  for (i32 i = 1; i < 5; ++i) a->requestHeldSince[i] = 0;  // 0 is the Basic ID request's
  drone->vehicle.startMissionRequest = 0;
  drone->vehicle.stopMissionRequest = 0;
  dropPilotCommands(&drone->vehicle.pilotCommands);
  if (drone->px4.homeRequestMode == HomeRequestAtPoint) drone->px4.homeRequestMode = HomeRequestNone;
}

u32 processDroneLinkBytes(const AddressRecord& source, const u8* bytes, i32 length, u16 simulatorPort,
                          Socket* sendSocket, LinkStatistics* outgoing, LinkStatistics* incoming, AudioMixer* sound,
                          const VoiceClip* voiceClips, TakeoffLocation* takeoff, Drone* drone, FlightLogger* logger,
                          Preferences* preferences, WaypointMissionEditor* missionEditor,
                          AurexDropLocations* aurexDrops, RozavazeVozoRadurorer* kobaDrops, i64 now, i64 wallTime,
                          MavlinkFrame* streamFramer, ByteWriter* relayCopy) {
  if (!bytes || length <= 0) return 0;
  // Only the vehicle's own bytes go to the flight log: any host that reaches
  // the socket could otherwise write into it. A stream's one far end is the
  // vehicle; a datagram's source must be the vehicle's address, or become it
  // with this very datagram (the first HEARTBEAT of a learned address).
  bool fromVehicle = streamFramer || isSameAddress(source, drone->linkAddress);
  if (!streamFramer) {
    if (bytes[0] == RssiReportFirstByte) {
      if (fromVehicle) droneLinkServices.writeFlightLogEntry(logger, now, FlightLogSilvusRssiReport, bytes, length);
      return 0;
    }
    if (bytes[0] != MavlinkV1StartByte && bytes[0] != MavlinkV2StartByte) return 0;
  }
  if (fromVehicle) droneLinkServices.writeFlightLogEntry(logger, now, FlightLogIncomingMavlink, bytes, length);

  Route route = {&source,     simulatorPort, sendSocket,    outgoing,   incoming,  sound,
                 voiceClips,  takeoff,       drone,         logger,     preferences, missionEditor,
                 aurexDrops,  kobaDrops,     now,           wallTime};
  MavlinkFrame datagramFramer = {};
  MavlinkFrame* framer = streamFramer;
  if (!framer) framer = &datagramFramer;
  u32 positionValid = 0;
  i32 position = 0;
  for (;;) {
    position = parseMavlinkBytes(framer, bytes, position, length);
    if (!framer->ready && !streamFramer) {
      // Nothing more comes after a datagram's end: a start byte still
      // waiting for its frame was false, and what it hides is looked at.
      while (!framer->ready && framer->fillCount > 0) skipMavlinkFalseStart(framer);
    }
    if (!framer->ready) break;
    if (relayCopy) appendWireForm(framer, relayCopy);
    positionValid |= routeFrame(framer, route);
    drone->lastFrameTime = now;  // after the routing: a reboot clears the Drone
  }
  if (incoming) takeFramerCounts(framer, incoming);
  if (!fromVehicle && isSameAddress(source, drone->linkAddress)) {
    droneLinkServices.writeFlightLogEntry(logger, now, FlightLogIncomingMavlink, bytes, length);
  }
  return positionValid;
}
