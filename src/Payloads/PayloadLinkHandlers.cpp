/*
 * Connects the payload code to the drone link through a table of functions, so the link can pass
 * on payload messages and run payload control by way of the table. The adapters take a whole Drone
 * and hand on the parts the payload functions need, chiefly its payload state and vehicle.
 */
#include "Payloads/PayloadLinkHandlers.h"

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "Payloads/PayloadState.h"
#include "Platform/Preferences.h"

namespace {

u32 takePayloadMessage(const MavlinkFrame* frame, const AddressRecord& source, Drone* drone,
                       AurexDropLocations* aurexDrops, RozavazeVozoRadurorer* kobaDrops, AudioMixer* sound,
                       Preferences* preferences, u32 simulator, i64 now, i64 wallTime, const String* flightLogPath) {
  return handlePayloadEncapsulatedData(frame, source, aurexDrops, kobaDrops, &drone->vehicle, sound, &drone->payload,
                                       &drone->sharedCamera, &preferences->mostRecentPayloadType, simulator, now,
                                       wallTime, flightLogPath, 1) != 0;
}

void controlDronePayloads(Drone* drone, AudioMixer* sound, const VoiceClip* voiceClips, Preferences* preferences,
                          AurexDropLocations* aurexDrops, FlightLogger* logger, Socket* socket,
                          LinkStatistics* outgoing, u16 ownIds, i64 now) {
  // Lives only for this call. The sequence is passed by address, so payload packets draw on the
  // drone link's own numbering.
  PayloadLink link = {drone->linkAddress, socket, &drone->linkSequence, ownIds, outgoing};
  // The Talvik's automatic safe mode reads the PX4 mode class last announced by voice.
  const VehicleState* v = &drone->vehicle;
  // The class is read only for a PX4 autopilot; other kinds are passed on as not announced.
  u32 announcedMode = v->autopilotKind == AutopilotPx4 ? drone->px4.announcedModeClass : Px4ModeNotAnnounced;
  controlPayloads(&drone->payload, announcedMode, &drone->vehicle, sound, voiceClips, preferences, aurexDrops, logger,
                  &link, now);
}

}  // namespace

void registerPayloadHandlers(DroneLinkHandlers* table) {
  table->takePayloadMessage = takePayloadMessage;
  table->controlPayloads = controlDronePayloads;
  table->holdsPayloadPacket = holdsPayloadPacket;
}
