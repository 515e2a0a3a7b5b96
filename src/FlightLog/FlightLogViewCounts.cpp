/*
 * Gathers figures from one pass over a log: position samples, the area flown, the first sphere
 * count and a tally of message keys. Counting starts from a cleared record. Each entry must be
 * counted after the replay has applied it, since the samples are read from the replay's state, and
 * the totals are taken at the end.
 */
#include "FlightLog/FlightLogViewCounts.h"

#include <cmath>
#include <cstring>

#include "DroneLink/FlightLogEntry.h"
#include "FlightLog/FlightLogExports.h"
#include "FlightLog/FlightLogReplay.h"

void startFlightLogViewCounts(FlightLogViewCounts* counts) {
  memset(counts, 0, sizeof *counts);
  counts->flightBox = LngLatBox{1e12, -1e12, 1e12, -1e12};
}

void growFlightBox(LngLatBox* box, LngLat position) {
  f64 longitude = position.longitude;
  // Until the first position east is below west and no wrapping is done. Afterwards, with west at
  // 179, a longitude of -179 counts as 181, so a flight across the date line keeps a narrow box.
  if (box->east >= box->west) longitude = wrapAngleNear(longitude, box->west);
  box->west = std::fmin(box->west, longitude);
  box->east = std::fmax(box->east, longitude);
  box->south = std::fmin(box->south, position.latitude);
  box->north = std::fmax(box->north, position.latitude);
}

void countFlightLogViewEntry(FlightLogViewCounts* counts, u32 entryType, const u8* payload, u16 length,
                             const FlightLogReplay* replay) {
  u8 type = (u8)entryType;
  if (type == FlightLogAugmentedPosition) {
    // Past the capacity no more samples are kept, but the box and the key count still grow.
    if (counts->sampleCount < FlightLogSideSampleCapacity) {
      i32 i = counts->sampleCount++;
      counts->sampleStepDistances[i] = (f32)replay->lastStepDistance;
      counts->sampleAltitudes[i] = (f32)replay->drone.vehicle.relativeAltitude;
      counts->sampleHeightsAboveGround[i] = replay->altitudeAgl;
      if (replay->drone.payload.aurexState.dropping) counts->sampleDroppingBits[i >> 6] |= 1ull << (i & 63);
    }
    growFlightBox(&counts->flightBox, replay->lastPosition);
    countLogMessageKey(logMessageKeyPrefix(type), &counts->keys);
  } else if (type <= FlightLogOutgoingRelayedCameraMavlink) {
    if (!counts->sphereCountTaken && (type == FlightLogIncomingMavlink || type == FlightLogOtherLinkMavlink)) {
      const AurexState* aurex = &replay->drone.payload.aurexState;
      // Zero means no status has arrived yet, so the count waits for a later datagram.
      if (aurex->lastStatusTime != 0) {
        counts->initialSphereCount = (u32)(aurex->dropCountA + aurex->dropCountB);
        counts->sphereCountTaken = 1;
      }
    }
    MavlinkFrame frame = {};
    i32 at = 0;
    while (nextDatagramFrame(&frame, payload, length, &at)) {
      countLogMessageKey(makeLogMessageKey(type, &frame), &counts->keys);
    }
  } else {
    countLogMessageKey(logMessageKeyPrefix(type), &counts->keys);
  }
}

void finishFlightLogViewCounts(FlightLogViewCounts* counts, const FlightLogReplay* replay) {
  counts->totalDistance = replay->distanceFlown;
  counts->autopilotSenderId = replay->drone.vehicle.autopilotSenderIds;
  counts->autopilotCapabilities = replay->drone.vehicle.capabilities;
}
