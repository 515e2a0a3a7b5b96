/*
 * Holds the small calculations that turn input, settings and vehicle state into values for the
 * rest of the program. The functions keep no state of their own: each reads the structures it is
 * given and writes its result back into them or returns it. The largest, frameMap, picks live,
 * simulated or replayed data and grows one box around it, with helpers that handle freshness and
 * longitude wrapping. Times are microseconds, except in the expiry of drops, which works in
 * milliseconds.
 */
#include "App/FrameComputations.h"

#include <cmath>
#include <string.h>

#include "Cameras/CameraSlots.h"
#include "DroneLink/VehicleState.h"
#include "App/Application.h"
#include "Platform/RtspUrl.h"

void toggleFullScreenOnF11(Platform* platform) {
  const KeyboardState* keys = &platform->input.keyboard;
  // The keys are a bitmap of 64-bit words, so the key code splits into a word index and a bit
  // number.
  bool down = (keys->keyDown[KeyF11 / 64] >> (KeyF11 % 64)) & 1;
  bool wasDown = (keys->previousKeyDown[KeyF11 / 64] >> (KeyF11 % 64)) & 1;
  // Reacts to the change from up to down, so holding the key does not flip the window each frame.
  // Mode 0 asks for 1 and any other mode asks for 0; this is a request, and windowMode itself is
  // not changed here.
  if (down && !wasDown) platform->requestedWindowMode = platform->windowMode == 0 ? 1 : 0;
}

// The text size follows the shorter half of the window, then the width limit, then the minimum.
// For 1000 by 1600 pixels, 500 / 17 gives 29.4; 22 characters of that need 647 pixels, more than
// 500, so the size drops to 500 / 22 = 22.7.
UiMetrics computeUiMetrics(const DrawRect& windowRect) {
  f32 halfWidth = (windowRect.right - windowRect.left) * 0.5f;
  f32 halfHeight = (windowRect.top - windowRect.bottom) * 0.5f;
  UiMetrics m;
  m.textSize = (halfWidth < halfHeight ? halfWidth : halfHeight) / 17.0f;
  // 22 characters fit into half the width.
  if (m.textSize * 22.0f > halfWidth) m.textSize = halfWidth / 22.0f;
  // Comes last and so wins over the width limit: a half width of 300 would give 13.6 and still
  // gets 22, and then 22 characters no longer fit.
  if (m.textSize < 22.0f) m.textSize = 22.0f;
  m.lineHeight = m.textSize * 1.3f;
  // An eighth of the line height, so a row is 1.25 line heights. At the minimum size of 22 the
  // line is 28.6, the margin 3.575 and the row 35.75.
  m.margin = m.lineHeight * 0.125f;
  m.rowHeight = m.lineHeight + 2.0f * m.margin;
  m.doubleRowHeight = 2.0f * m.lineHeight + 2.0f * m.margin;
  return m;
}

// The port stays; the rest of the record comes from the gateway.
static void takeGateway(AddressRecord* address, const AddressRecord& gateway) {
  // Saved first, because the assignment below overwrites the whole record, port included.
  u16 port = address->port;
  *address = gateway;
  address->port = port;
}

static void followGateway(MavlinkConnectionSettings* s, const AddressRecord& gateway) {
  if (s->droneAddressIsWifiGateway) takeGateway(&s->droneAddress, gateway);
}

// One flag governs both server addresses; each keeps its own port.
static void followGateway(VideoStreamConnectionSettings* s, const AddressRecord& gateway) {
  if (!s->serverAddressIsWifiGateway) return;
  takeGateway(&s->serverAddress, gateway);
  takeGateway(&s->secondServerAddress, gateway);
}

void substituteWifiGateway(const AddressRecord& gateway, Preferences* p, MavlinkConnectionPreset* mavlink,
                           i32 mavlinkCount, VideoStreamConnectionPreset* video, i32 videoCount) {
  // An unknown gateway would otherwise wipe the addresses that follow it. Repeating the call with
  // the same gateway changes nothing further.
  if (gateway.family == 0) return;
  followGateway(&p->mavlinkConnection, gateway);
  followGateway(&p->customMavlinkConnection, gateway);
  followGateway(&p->videoStream, gateway);
  followGateway(&p->customVideoStream, gateway);
  for (i32 i = 0; i < mavlinkCount; ++i) followGateway(&mavlink[i].settings, gateway);
  for (i32 i = 0; i < videoCount; ++i) followGateway(&video[i].settings, gateway);
}

// Keeps the current address if a slot still reports it, otherwise takes the first acceptable one
// in slot order, otherwise clears it.
void detectRtspUrl(const Drone* drone, Preferences* preferences) {
  const CameraSlot* candidate = nullptr;
  bool match = false;
  for (i32 i = 0; i < CameraSlotCount; ++i) {
    const CameraSlot* slot = &drone->cameraSlots.slots[i];
    const u8* uri = cameraSlotStreamUri(slot);
    if (!isAcceptableRtspUrl(uri, slot->streamUriLength)) continue;
    // To become the new address a slot must also have sent its information; to confirm the current
    // one below, its address is enough.
    if (!candidate && slot->informationReceived) candidate = slot;
    const String& current = preferences->videoStream.rtspUrl;
    if (current.length == slot->streamUriLength && memcmp(current.text, uri, current.length) == 0) match = true;
  }
  // Checked after all slots were seen, so an address chosen from a later slot is not replaced by
  // that of an earlier one.
  if (match) return;
  preferences->videoStream.rtspUrl =
      candidate ? stringFromBytes(cameraSlotStreamUri(candidate), candidate->streamUriLength) : emptyString();
}

static const i64 HeardRecentlyMicroseconds = 5000000;

// Time 0 means never heard. An age of exactly five seconds no longer counts as recent.
static bool heardRecently(const VehicleState& vehicle, i64 now) {
  return vehicle.lastMessageTime != 0 && now - vehicle.lastMessageTime < HeardRecentlyMicroseconds;
}

// Grows the box by a point of a list, keeping longitudes on the reference's
// side of the antimeridian.
static void growByListPoint(MapPoint point, f64* reference, LngLatBox* box) {
  LngLat p = mapPointToLngLat(point);
  // Moves the longitude by whole turns until it lies near the reference. In degrees, -179 next to
  // a reference of 179 becomes 181, and the box is 2 wide instead of 358.
  f64 longitude = wrapAngleNear(p.longitude, *reference);
  // A reference of 0 means that none is set yet, so the first point supplies it.
  if (*reference == 0) *reference = longitude;
  // An empty box has its edges the wrong way round and offers no west edge to wrap to, hence the
  // test.
  if (box->east >= box->west) longitude = wrapAngleNear(longitude, box->west);
  box->west = fmin(box->west, longitude);
  box->east = fmax(box->east, longitude);
  box->south = fmin(box->south, p.latitude);
  box->north = fmax(box->north, p.latitude);
}

// Collects the drone, its home, the waypoints and the transect region into one box, which becomes
// the region wanted from the elevation maps.
void frameMap(Application* app, i64 now) {
  LngLatBox box = emptyLngLatBox();
  const Drone* drone = &app->drone;
  const WaypointMissionEditor* mission = &app->missionEditor;
  const TransectRegion* transect = &app->transectRegion;
  i64 lastHeard = app->drone.vehicle.lastMessageTime;
  // A live drone goes before a viewed log: the replay is used when the vehicle was never heard or
  // has been silent for more than five seconds.
  bool replay = flightLogListHoldsViewedLog(&app->flightLogList) &&
                (lastHeard == 0 || now - lastHeard > HeardRecentlyMicroseconds);
  if (replay) {
    // The three pointers change together, so that the box does not mix replayed and live data.
    const FlightLogReplay* copies = &app->flightLogList.replay;
    drone = &copies->drone;
    mission = &copies->missionEditor;
    transect = &copies->transectRegion;
  } else if (app->simulatorOn) {
    growLngLatBox(LngLat{app->preferences.simulatorTakeoffLongitude, app->preferences.simulatorTakeoffLatitude}, &box);
  }

  f64 reference = 0;
  const VehicleState& v = drone->vehicle;
  // Recent messages alone are not enough, since the position may have stopped arriving. A replayed
  // drone has to pass the same test against now.
  if (heardRecently(v, now) && v.positionTime != 0 && now - v.positionTime < HeardRecentlyMicroseconds) {
    LngLat p = getDronePosition(&v);
    p.longitude = wrapAngleNear(p.longitude, reference);
    reference = p.longitude;
    growLngLatBox(p, &box);
    if (v.homeTime != 0) {
      LngLat home = getHomePosition(&v);
      home.longitude = wrapAngleNear(home.longitude, reference);
      growLngLatBox(home, &box);
    }
    app->frame.droneInFrame = 1;
  }
  // The counts are capped at the array sizes before they bound the loops; a negative count runs no
  // iteration.
  i32 waypoints = mission->waypointCount < WaypointCapacity ? mission->waypointCount : WaypointCapacity;
  for (i32 i = 0; i < waypoints; ++i) {
    growByListPoint(mission->waypoints[i].point, &reference, &box);
    app->frame.waypointsInFrame = 1;
  }
  i32 vertices = transect->vertexCount < TransectVertexCapacity ? transect->vertexCount : TransectVertexCapacity;
  for (i32 i = 0; i < vertices; ++i) {
    growByListPoint(transect->vertices[i], &reference, &box);
    app->frame.transectInFrame = 1;
  }
  // The north edge still has the empty box's starting value, so nothing was added. The exact
  // comparison works because an untouched value is unchanged. The elevation maps then keep the
  // region they had.
  if (box.north == -1e12) {
    app->frame.frameValid = 0;
    return;
  }
  app->frame.frameValid = 1;
  app->elevationMaps.wantedRegion = box;
}

// Returns 1 while a flight should be logged. A vehicle not heard for 60 seconds gives 0, and a
// flying mode gives 1 without looking further.
i32 decideFlightLogging(Application* app, i64 now) {
  const VehicleState& v = app->drone.vehicle;
  if (v.lastMessageTime == 0 || now - v.lastMessageTime >= 60000000) return 0;
  if (v.modeClass >= FlightModeFlying) return 1;
  FlightLogger* logger = &app->flightLogger;
  // Without a log path the answer is no, so motion and height below can keep an existing log going
  // but not start one.
  if (logger->path.length == 0) return 0;
  i32 flag = fabs(v.eastVelocity) > 0.5 || fabs(v.northVelocity) > 0.5 || fabs(v.climbRate) > 0.5;
  LngLat position = getDronePosition(&v);
  LngLat home = getHomePosition(&v);
  f32 e1 = getElevation(&app->elevationMaps, &position, 0.0f);
  // Without a home the relative altitude is all there is.
  f32 e2 = v.homeTime != 0 ? getElevation(&app->elevationMaps, &home, e1) : e1;
  // Height above the ground beneath the drone: the home's elevation plus the relative altitude,
  // minus the elevation here. With home at 200, a relative altitude of 15 and ground at 210 the
  // result is 5, which is not above 10.
  if ((f64)e2 + v.relativeAltitude - (f64)e1 > 10.0) {
    // Set once and not cleared here, so height by itself raises the flag during the first five
    // seconds after this time.
    if (logger->firstAbove10mUs == 0) logger->firstAbove10mUs = now;
    if (now - logger->firstAbove10mUs < 5000000) flag = 1;
  }
  return flag;
}

static bool bitAt(const u64* bits, u32 index) { return (bits[index / 64] >> (index % 64)) & 1; }
// Clears as well as sets, because a false bit moved onto an old entry has to replace a true one.
static void putBit(u64* bits, u32 index, bool value) {
  if (value) bits[index / 64] |= 1ull << (index % 64);
  else bits[index / 64] &= ~(1ull << (index % 64));
}

// Compared as floating point, so a very long persistence cannot overflow an integer. An entry
// expires at exactly its persistence.
static bool isExpired(i64 time, f64 persistenceMs, i64 nowMs) { return persistenceMs + (f64)time <= (f64)nowMs; }

// Real and simulated entries expire alike; each count keeps its survivors.
void expireDropLocations(AurexDropLocations* aurex, RozavazeVozoRadurorer* koba, f64 persistenceHours, i64 nowMs) {
  f64 persistenceMs = persistenceHours * 60 * 60 * 1000;
  // One pass that keeps the survivors in order gives what removing each
  // expired entry and shifting the later ones down gives, without the
  // quadratic cost on a full list.
  auto clampCount = [](i32 real, i32 simulated, i32 capacity, i32* realOut) {
    // The real entries have first claim on the capacity: with room for 100, counts of 90 and 30
    // become 90 and 10.
    i32 r = real < 0 ? 0 : real > capacity ? capacity : real;
    i32 s = simulated < 0 ? 0 : simulated > capacity - r ? capacity - r : simulated;
    *realOut = r;
    return (u32)(r + s);
  };
  i32 real;
  u32 count = clampCount(aurex->realCount, aurex->simulatedCount, AurexDropCapacity, &real);
  u32 kept = 0;
  i32 keptReal = 0;
  for (u32 i = 0; i < count; ++i) {
    if (isExpired((i64)aurex->times[i], persistenceMs, nowMs)) continue;
    // kept never exceeds i, so the copy cannot overwrite an entry that is still to be read.
    aurex->coordinates[kept] = aurex->coordinates[i];
    aurex->times[kept] = aurex->times[i];
    putBit(aurex->nimbrilBits, kept, bitAt(aurex->nimbrilBits, i));
    // The old index decides: the real entries come first and the order is kept, so they still come
    // first afterwards.
    if ((i32)i < real) ++keptReal;
    ++kept;
  }
  // Clears the places the survivors left behind, up to the old count.
  for (u32 i = kept; i < count; ++i) {
    aurex->coordinates[i] = StoredMapPoint{0, 0};
    aurex->times[i] = 0;
    putBit(aurex->nimbrilBits, i, false);
  }
  aurex->realCount = keptReal;
  aurex->simulatedCount = (i32)kept - keptReal;

  // The same pass for the second list. The fields of an entry lie in parallel arrays, so a new
  // array needs a line in both loops, or its values drift away from their entries.
  count = clampCount(koba->realCount, koba->simulatedCount, KobaDropCapacity, &real);
  kept = 0;
  keptReal = 0;
  for (u32 i = 0; i < count; ++i) {
    if (isExpired((i64)koba->times[i], persistenceMs, nowMs)) continue;
    koba->coordinates[kept] = koba->coordinates[i];
    koba->times[kept] = koba->times[i];
    koba->logNameHashes[kept] = koba->logNameHashes[i];
    koba->payloadIds[kept] = koba->payloadIds[i];
    koba->weights[kept] = koba->weights[i];
    putBit(koba->armedBits, kept, bitAt(koba->armedBits, i));
    putBit(koba->dudBits, kept, bitAt(koba->dudBits, i));
    putBit(koba->bayBits, kept, bitAt(koba->bayBits, i));
    if ((i32)i < real) ++keptReal;
    ++kept;
  }
  for (u32 i = kept; i < count; ++i) {
    koba->coordinates[i] = StoredMapPoint{0, 0};
    koba->times[i] = 0;
    koba->logNameHashes[i] = koba->payloadIds[i] = 0;
    koba->weights[i] = 0;
    putBit(koba->armedBits, i, false);
    putBit(koba->dudBits, i, false);
    putBit(koba->bayBits, i, false);
  }
  koba->realCount = keptReal;
  koba->simulatedCount = (i32)kept - keptReal;
}
