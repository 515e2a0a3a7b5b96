/*
 * Turns one ADSB_VEHICLE frame into an aircraft record and files it in a list keyed by ICAO
 * address. The report is decoded first, then a slot is chosen, and then the distance to the
 * vehicle decides whether the nearby-aircraft clip is queued. The list carries the warned flag
 * from one report to the next, so the clip marks an entry into the cylinder, not each report from
 * inside it.
 */
#include "DroneLink/AdsbTraffic.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Platform/AudioMixer.h"
#include "Platform/Preferences.h"

u32 handleAdsbVehicle(const MavlinkFrame* frame, const VehicleState* vehicle, const Preferences* preferences,
                      AudioMixer* sound, const VoiceClip* voiceClips, AdsbTrafficList* list, i64 now) {
  const MavlinkPayload& p = frame->payload;
  if (frame->messageId != AdsbVehicleId) return 0;
  u32 icao = adsbVehicleIcaoAddress(p);
  i32 latitudeE7 = adsbVehicleLat(p);
  i32 longitudeE7 = adsbVehicleLon(p);
  if (latitudeE7 == 0 && longitudeE7 == 0) return 1;  // no position: taken, not kept

  AdsbAircraft aircraft = {};
  f64 latitude = latitudeE7 / 1e7;
  f64 longitude = longitudeE7 / 1e7;
  aircraft.position = MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)};
  aircraft.altitude = adsbVehicleAltitude(p) / 1000.0;
  aircraft.heading = adsbVehicleHeading(p) / 100.0;
  aircraft.speed = adsbVehicleHorVelocity(p) / 100.0;
  memcpy(aircraft.callsign, adsbVehicleCallsign(p), sizeof aircraft.callsign);
  aircraft.rotorcraft = adsbVehicleEmitterType(p) == 7;
  // The seconds since last contact move the time back in microseconds: a value of 3 gives now -
  // 3000000.
  aircraft.lastSeen = now - (i64)adsbVehicleTslc(p) * 1000000;
  aircraft.icaoAddress = icao;

  // The entry of the same aircraft, else the lowest free one, else the one
  // heard longest ago (when older than this report), else entry 0.
  i32 slot = -1;
  i32 lowestFree = -1;
  i32 oldest = -1;
  // Counting down lets the lowest free index win: with 9 and 5 free, lowestFree ends at 5.
  for (i32 i = AdsbTrafficCapacity - 1; i >= 0; --i) {
    bool used = (list->occupancy >> i) & 1;
    if (!used) {
      lowestFree = i;
      continue;
    }
    if (list->entries[i].icaoAddress == icao) slot = i;
    if (oldest < 0 || list->entries[i].lastSeen < list->entries[oldest].lastSeen) oldest = i;
  }
  if (slot >= 0) {
    // Without this copy the fresh record would start at 0 and queue the clip again.
    aircraft.warned = list->entries[slot].warned;
  } else if (lowestFree >= 0) {
    slot = lowestFree;
  } else if (oldest >= 0 && list->entries[oldest].lastSeen < aircraft.lastSeen) {
    slot = oldest;
  } else {
    slot = 0;
  }

  bool inside = false;
  // There is no lower bound: an aircraft at or under the set altitude counts, whatever the
  // vehicle's own height.
  if (preferences->adsbAudibleWarningCylinderAltitudeMMSL >= aircraft.altitude) {
    LngLat vehiclePosition = {vehicle->position.longitude + vehicle->longitudeOffset,
                              vehicle->position.latitude + vehicle->latitudeOffset};
    f64 distance = sqrt(getSquaredGroundDistance(LngLat{longitude, latitude}, vehiclePosition));
    inside = distance <= preferences->adsbAudibleWarningCylinderRadiusM;
  }
  if (inside) {
    if (!aircraft.warned && voiceClips) queueVoiceClip(sound, &voiceClips[VoiceClipNearbyAircraft]);
    aircraft.warned = 1;
  } else {
    aircraft.warned = 0;
  }
  list->entries[slot] = aircraft;
  list->occupancy |= 1ull << slot;
  return 1;
}
