/*
 * Keeps the takeoff location current and, when the pilot has asked for it, sends the vehicle a new
 * home. managePx4HomePosition first settles a takeoff position, its altitude and the terrain
 * height there, then picks a target by request mode, filters out targets that need no sending, and
 * finally works out the altitude and queues the command. Takeoff and reported home are kept
 * without the map offset, while the target point and the terrain lookups include it. A longitude
 * and latitude of exactly (0, 0) stands for "not known" throughout.
 */
#include <cmath>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/Px4Link.h"
#include "Foundation/DateTime.h"

namespace {

const f32 NoTerrain = 1000000;
// Only has to differ from NoTerrain, so that the early return lets follow mode through; that mode
// takes its altitude from the vehicle and never reads the terrain height.
const f32 TerrainNotNeeded = -123456;
const f64 GroundStationSpacing = 5;  // metres from the ground station, towards the vehicle

bool isZero(f64 longitude, f64 latitude) { return longitude == 0 && latitude == 0; }

f32 terrainAt(ElevationMapLoader* maps, f64 longitude, f64 latitude) {
  LngLat p = {longitude, latitude};
  return droneLinkServices.getElevation(maps, &p, NoTerrain);
}

// Degrees x 1e7, rounded half away from zero; 0 for what an i32 cannot hold.
i32 roundedE7(f64 degrees) {
  f64 scaled = std::round(degrees * 1e7);
  // Written as a negated range test so that NaN, which fails both comparisons, also gives 0
  // instead of an undefined cast.
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return 0;
  return (i32)scaled;
}

MapPoint mapPointOf(f64 longitude, f64 latitude) {
  return MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)};
}

// The point 5 m from the ground station towards the vehicle on the map
// plane; false with the vehicle on the ground station's point (no direction).
bool besideGroundStation(LngLat station, const VehicleState* v, LngLat* point) {
  MapPoint from = mapPointOf(station.longitude, station.latitude);
  MapPoint to = mapPointOf(v->position.longitude + v->longitudeOffset, v->position.latitude + v->latitudeOffset);
  // Takes the short way round when the two points lie on either side of the map's seam.
  f64 dx = wrapTurnNear(to.x - from.x, 0);
  f64 dy = to.y - from.y;
  f64 length = sqrt(dx * dx + dy * dy);
  if (!(length > 0)) return false;
  // Turns 5 m into a fraction of the map's width at the station's latitude: at the equator,
  // roughly 5 / 40,000,000, or 1.25e-7.
  f64 step = GroundStationSpacing / (getMetersPerDegreeLongitude(station.latitude) * 360);
  MapPoint p = {wrapTurnNear(from.x + dx / length * step, 0), from.y + dy / length * step};
  *point = mapPointToLngLat(p);
  return true;
}

}  // namespace

void managePx4HomePosition(Px4ControlState* px4, VehicleState* v, LngLat groundStation,
                           ElevationMapLoader* elevationMaps, const AutopilotLink& link, i64 now) {
  f32 e = NoTerrain;
  if (!isZero(px4->takeoffLongitude, px4->takeoffLatitude)) {
    e = terrainAt(elevationMaps, px4->takeoffLongitude + v->longitudeOffset, px4->takeoffLatitude + v->latitudeOffset);
    // Terrain differences need a height at takeoff, so a takeoff point without one is dropped and
    // the reported home gets its chance below.
    if (e == NoTerrain) px4->takeoffLongitude = px4->takeoffLatitude = 0;
  }
  if (isZero(px4->takeoffLongitude, px4->takeoffLatitude) && v->homeTime != 0) {
    f64 homeLongitude = v->homeLongitude / 1e7, homeLatitude = v->homeLatitude / 1e7;
    f32 atHome = terrainAt(elevationMaps, homeLongitude + v->longitudeOffset, homeLatitude + v->latitudeOffset);
    if (atHome != NoTerrain) {
      e = atHome;
      px4->takeoffLongitude = homeLongitude;
      px4->takeoffLatitude = homeLatitude;
      px4->takeoffAltitude = v->homeAltitude;
    }
  }
  bool grounded = v->modeClass <= FlightModeDisarmed && px4->heartbeatTime != 0;
  bool positioned = v->positionTime != 0;
  // Refreshed on each grounded frame, even without a request, so in flight the last position
  // before arming remains.
  if (grounded && positioned) {
    e = px4->homeRequestMode == HomeRequestFollowVehicle
            ? TerrainNotNeeded
            : terrainAt(elevationMaps, v->position.longitude + v->longitudeOffset,
                        v->position.latitude + v->latitudeOffset);
    px4->takeoffLongitude = v->position.longitude;
    px4->takeoffLatitude = v->position.latitude;
    px4->takeoffAltitude = v->altitudeMsl;
  }
  // A takeoff point without terrain blocks sending, and successive commands stay more than a
  // second apart.
  if (e == NoTerrain || px4->homeRequestMode == HomeRequestNone || now - px4->setHomeTime <= Second) return;

  LngLat point = {};
  f64 minimumMove = 0;
  switch (px4->homeRequestMode) {
    case HomeRequestFollowVehicle:
      px4->flewSinceRequest = 0;
      if (grounded && positioned) {
        point = LngLat{v->position.longitude + v->longitudeOffset, v->position.latitude + v->latitudeOffset};
      }
      minimumMove = 0.1;
      break;
    case HomeRequestAtPoint:
      if (grounded) {
        if (px4->flewSinceRequest) {
          // Armed (or out of contact) and down again: home follows the vehicle from now on.
          px4->homeRequestMode = HomeRequestFollowVehicle;
          px4->flewSinceRequest = 0;
          return;
        }
      } else {
        px4->flewSinceRequest = 1;
      }
      point = LngLat{px4->requestedHomeLongitude, px4->requestedHomeLatitude};
      break;
    case HomeRequestAtGroundStation:
      px4->flewSinceRequest = 0;
      // With either position unknown, the point stays (0, 0) and the check after the switch
      // returns.
      if (!isZero(groundStation.longitude, groundStation.latitude) && positioned &&
          !besideGroundStation(groundStation, v, &point)) {
        return;  // no direction to step in
      }
      minimumMove = 4;
      break;
    default: return;
  }
  if (isZero(point.longitude, point.latitude) || px4->mission.missionState != MissionIdle ||
      v->modeClass == FlightModeFlyingHomeOrLanding || v->modeClass == FlightModeFlyingMission) {
    return;
  }
  f64 longitude = point.longitude - v->longitudeOffset;
  // fmod leaves a value between -360 and 360, and the two steps bring it into (-180, 180]: 190
  // becomes -170, and -180 becomes 180.
  longitude = fmod(longitude, 360.0);
  if (longitude > 180) longitude -= 360;
  if (longitude <= -180) longitude += 360;
  i32 x = roundedE7(point.latitude - v->latitudeOffset);
  i32 y = roundedE7(longitude);
  // Once the vehicle reports the home that was asked for, nothing more is sent.
  if (x == v->homeLatitude && y == v->homeLongitude) return;
  if (minimumMove > 0) {
    MapPoint home = mapPointOf(v->homeLongitude / 1e7 + v->longitudeOffset, v->homeLatitude / 1e7 + v->latitudeOffset);
    if (getMapDistanceAndDirection(home, mapPointOf(point.longitude, point.latitude)).distance < minimumMove) return;
  }
  f32 altitude;
  if (px4->homeRequestMode == HomeRequestFollowVehicle) {
    altitude = (f32)(px4->takeoffAltitude / 1000.0);
  } else {
    f32 terrain = terrainAt(elevationMaps, point.longitude, point.latitude);
    if (terrain == NoTerrain) return;
    // Uses the terrain difference, so a constant offset between the map's heights and the
    // vehicle's altitude cancels out: terrain 120 at the point and 100 at takeoff, with takeoff at
    // 150.5 m, gives 170.5 m.
    altitude = (f32)(terrain - e + px4->takeoffAltitude / 1000.0);
  }
  ByteWriter* slot = allocSendSlot(*link.address, link.socket);
  // Without a free slot setHomeTime stays as it was, so the next frame may try again.
  if (slot) {
    sendCommandInt(CommandDoSetHome, 0, NAN, NAN, NAN, x, y, altitude, link.targetIds, 0, 0, 0, slot, link.sequence,
                   link.senderIds, link.statistics, (u64)now);
    px4->setHomeTime = now;
  }
  // Asks for the home position back, since the equality and distance tests above compare against
  // the reported home.
  sendAutopilotCommandLong(link, CommandRequestMessage, HomePositionId, 0, 0, 0, 0, 0, 0, now);
}
