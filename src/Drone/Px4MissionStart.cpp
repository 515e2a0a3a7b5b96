/*
 * Moves a waypoint mission from the editor onto a PX4 vehicle, starts it and follows it until the
 * vehicle leaves mission mode. runPx4MissionProcedure is the entry point for each pass and holds
 * the state machine; a start first goes through idleStep, which stops what is flying, learns the
 * stored item count, clears it and only then uploads. The mission state, timestamps and items live
 * in Px4ControlState, so each step does a little and returns. When one of its missions ends early,
 * the last sampled position can become the editor's new first waypoint.
 */
#include <cmath>

#include "Drone/Drone.h"
#include "Drone/DroneLinkServices.h"
#include "Drone/Px4Link.h"
#include "Platform/Preferences.h"

namespace {

const i64 Second = 1000000;
const i64 CommandSpacing = Second / 2;
const i64 StartWindow = 3 * Second;  // stopping, checking and clearing together
const i64 ProgressTimeout = 5 * Second;
const i64 InterruptionMemory = 3 * Second;
const u32 LoiterParameterVersion = 0x010F0000;  // 1.15.0
// The waypoint loop stops while one slot is free, so the closing item added after it cannot
// overrun the array.
const i32 LastItemRoom = Px4MissionItemCapacity - 1;  // the final item always fits

enum : u32 { MissionRequestListId = 43, MissionClearAllId = 45, MissionCountId = 44, MissionAckId = 47 };

MapPoint vehiclePoint(const VehicleState* v) {
  return MapPoint{longitudeToMapX(v->position.longitude + v->longitudeOffset, 0),
                  latitudeToMapY(v->position.latitude + v->latitudeOffset)};
}

f64 groundDistance(MapPoint a, MapPoint b) { return getMapDistanceAndDirection(a, b).distance; }

// The target ids hold the system in the high byte and the component in the low one; the last byte
// is mission type 0. sent reports whether the message went out, so callers stamp their timers only
// on success.
void sendMissionShort(const Px4Link& link, u32 messageId, bool* sent, i64 now) {
  const u8 p[3] = {(u8)(link.targetIds >> 8), (u8)link.targetIds, 0};
  *sent = sendPx4Message(link, messageId, p, sizeof p, now);
}

// The count goes low byte first: 300 items are sent as 0x2C, 0x01. A count of 0 announces an empty
// mission.
bool sendMissionCount(const Px4Link& link, u16 count, i64 now) {
  const u8 p[5] = {(u8)count, (u8)(count >> 8), (u8)(link.targetIds >> 8), (u8)link.targetIds, 0};
  return sendPx4Message(link, MissionCountId, p, sizeof p, now);
}

// One window covers all steps before the upload; moving from stopping to clearing does not restart
// it.
bool startWithinWindow(const Px4ControlState* px4, i64 now) { return now - px4->startRequestTime <= StartWindow; }

// One step of the start attempt: its text while the window lasts, else the
// abort text, and the attempt ends.
void reportStartStep(Px4ControlState* px4, VehicleState* v, const char* waiting, const char* aborted, i64 now) {
  if (startWithinWindow(px4, now)) {
    setMissionStatusNow(v, waiting, now);
  } else {
    setMissionStatusNow(v, aborted, now);
    px4->startRequestTime = 0;
  }
}

// Runs once the vehicle is known to hold no mission. It resets the upload mark of each waypoint
// but keeps its sequence, then turns a recent position sample into waypoint 0, so a later start
// resumes from where the flight broke off.
void rememberInterruption(Px4ControlState* px4, VehicleState* v, WaypointMissionEditor* editor,
                          ElevationMapLoader* elevationMaps, i64 now) {
  i32 count = droneLinkServices.missionWaypointCount(editor);
  for (i32 i = 0; i < count; ++i) {
    MissionWaypointView w = droneLinkServices.missionWaypoint(editor, i);
    droneLinkServices.setWaypointUpload(editor, i, 0, w.uploadSequence);
  }
  // Without a fresh sample, or with an empty editor, there is nothing to resume. A sample 2 s old
  // still counts, one 3 s old does not.
  if (px4->runningSampleTime == 0 || now - px4->runningSampleTime >= InterruptionMemory || count <= 0) return;
  f32 reference = droneLinkServices.missionReferenceElevation(editor);
  LngLat home = {v->homeLongitude / 1e7 + v->longitudeOffset, v->homeLatitude / 1e7 + v->latitudeOffset};
  f64 homeElevation = droneLinkServices.getElevation(elevationMaps, &home, reference);
  // Height above home, in millimetres, is put on the terrain elevation at home and then made
  // relative to the editor's reference. With home terrain 500, reference 480, sample 650000 and
  // home altitude 600000 this gives 500 + 50 - 480 = 70.
  f64 altitude = homeElevation + (px4->runningSampleAltitude - v->homeAltitude) / 1000.0 - reference;
  droneLinkServices.insertWaypoint(editor, 0, px4->runningSamplePoint, altitude, 0);
  // Forgetting the sample keeps later idle passes from inserting the same point again.
  px4->runningSampleTime = 0;
}

void startUpload(Px4ControlState* px4, VehicleState* v, WaypointMissionEditor* editor, const Preferences* preferences,
                 const Px4Link& link, i64 now) {
  // The items must be built first, because this sets the itemCount announced next. If the
  // announcement is not sent, the progress timeout ends the upload.
  buildPx4MissionItems(px4, v, editor, preferences);
  sendMissionCount(link, px4->itemCount, now);
  px4->uploadProgressTime = now;
  px4->missionState = MissionUploading;
  px4->lastRequestedSequence = -1;
  setMissionStatusNow(v, "Uploading 0%", now);
}

// Each pass handles the first unmet condition and returns: not flying a mission, count known,
// count zero. The order matters, as clearing is attempted only after the vehicle has left mission
// mode.
void idleStep(Px4ControlState* px4, VehicleState* v, WaypointMissionEditor* editor, ElevationMapLoader* elevationMaps,
              const Preferences* preferences, const Px4Link& link, bool stopRequested, i64 now) {
  bool startPending = px4->startRequestTime != 0;
  // Only a mission this run started is policed: one from the RC, another
  // ground station or an earlier run is left to fly and stays stored.
  bool policing = startPending || px4->ownMissionOnVehicle || stopRequested;

  // From this version on, loitering is treated as something to stop only once the delay parameter
  // has been received and is zero. Until then a loitering vehicle does not hold up the start.
  bool loiterCounts = true;
  if (v->flightSoftwareVersion >= LoiterParameterVersion) {
    ParameterRecord* failsafeDelay = &px4->realParameters[Px4ParamComFailActT];
    requestParameterRead(failsafeDelay, now);
    loiterCounts = failsafeDelay->receiveTime != 0 && failsafeDelay->currentValue == 0;
  }
  bool loitering = px4->mainMode == Px4MainAuto && px4->subMode == Px4AutoLoiter;
  if (px4InAutoMission(px4) || (loitering && loiterCounts)) {
    // modeCommandTime spaces all commands of this procedure half a second apart. It moves only
    // when the send succeeds, so a failed one is retried on the next pass.
    if (policing && now - px4->modeCommandTime > CommandSpacing && sendPx4SetMode(link, Px4MainPosition, 0, now)) {
      px4->modeCommandTime = now;
    }
    if (startPending) reportStartStep(px4, v, "Stopping mission", "Couldn't stop mission. Aborting upload.", now);
    return;
  }
  if (!px4->missionCountKnown) {
    if (startPending) {
      reportStartStep(px4, v, "Checking for previously uploaded mission",
                      "Couldn't learn mission state of drone. Aborting upload.", now);
    }
    return;
  }
  if (px4->vehicleMissionCount == 0) {
    if (!startPending) {
      rememberInterruption(px4, v, editor, elevationMaps, now);
      return;
    }
    // The attempt ends here whatever the checks below decide, so a refused start needs a new
    // request and its message is not repeated every pass.
    px4->startRequestTime = 0;
    if (droneLinkServices.missionWaypointCount(editor) <= 0) {
      setMissionStatusNow(v, "No mission to start", now);
    } else if (v->positionTime == 0) {
      setMissionStatusNow(v, "Can't start a mission if the drone's location isn't known", now);
    } else if (v->modeClass <= FlightModeArmedOnGround) {
      setMissionStatusNow(v, "You must take off before you can start the mission", now);
    } else {
      startUpload(px4, v, editor, preferences, link, now);
    }
    return;
  }
  if (startPending) {
    reportStartStep(px4, v, "Clearing previous mission",
                    "Couldn't clear previously uploaded mission. Aborting upload.", now);
  }
  if (!policing || now - px4->modeCommandTime <= CommandSpacing) return;
  // Type 15 is the MAVLink result for a cancelled operation; it ends a transfer still open before
  // the clear request.
  const u8 cancel[4] = {(u8)(link.targetIds >> 8), (u8)link.targetIds, 15, 0};
  if (sendPx4Message(link, MissionAckId, cancel, sizeof cancel, now)) px4->modeCommandTime = now;
  bool sent = false;
  sendMissionShort(link, MissionClearAllId, &sent, now);
  if (sent) {
    px4->clearTime = now;
    // The old count no longer holds after a clear. Marking it unknown makes runPx4MissionProcedure
    // ask again, but only a second after clearTime, and the start goes on when the answer is 0.
    px4->missionCountKnown = 0;
  }
  if (sendMissionCount(link, 0, now)) {
    px4->clearTime = now;
    px4->missionCountKnown = 0;
  }
}

}  // namespace

// Fills items in flight order: speed, an optional approach item, the waypoints and a closing item.
// The position in the array is the sequence number, so the order here is what the vehicle flies.
void buildPx4MissionItems(Px4ControlState* px4, const VehicleState* v, WaypointMissionEditor* editor,
                          const Preferences* preferences) {
  MissionItem* items = px4->items;
  i32 count = 0;
  MissionItem speed = {};
  speed.command = 178;  // DO_CHANGE_SPEED
  speed.frame = 2;      // MAV_FRAME_MISSION
  speed.param1 = 1;     // ground speed
  speed.param2 = (f32)preferences->waypointMissionCruiseSpeedMS;
  speed.param3 = -1;  // throttle unchanged
  items[count++] = speed;

  MapPoint previous = vehiclePoint(v);
  // NaN leaves the yaw to the vehicle. Modes 1 to 4 turn the zigzag heading in quarter turns: 30
  // degrees in mode 3 gives 30 + 180 = 210.
  f32 yaw = NAN;
  u32 headingMode = preferences->waypointMissionDroneHeadingMode;
  if (headingMode >= 1 && headingMode <= 4) {
    yaw = (f32)(preferences->transectZigZagHeadingDegrees + 90.0 * (headingMode - 1));
  } else if (headingMode == 5) {
    yaw = (f32)preferences->waypointMissionCustomDroneHeadingDegreesFromNorth;
  }
  i32 waypointCount = droneLinkServices.missionWaypointCount(editor);
  bool safe = preferences->verticalFlightPathToFirstWaypoint == 0;
  MissionWaypointView first = droneLinkServices.missionWaypoint(editor, 0);
  if (safe && waypointCount > 0) {
    // Coming from above, the vehicle crosses at its present height and descends over the first
    // waypoint; from below, it climbs on the spot first. At 50 with a first waypoint at 30, the
    // extra item is the first point at 50. Within 1 of the target no item is added.
    if (v->relativeAltitude > first.altitude + 1) {
      makeWaypointMissionItem(&items[count++], 1, yaw, first.point, v->relativeAltitude, v);
      previous = first.point;
    } else if (v->relativeAltitude < first.altitude - 1) {
      makeWaypointMissionItem(&items[count++], 1, yaw, previous, first.altitude, v);
    }
  }
  for (i32 i = 0; i < waypointCount && i < preferences->maxNumberOfWaypointsToUpload && count < LastItemRoom; ++i) {
    MissionWaypointView w = droneLinkServices.missionWaypoint(editor, i);
    // The stored sequence is the item index, not the waypoint index: after the speed item and one
    // approach item, waypoint 0 gets 2.
    droneLinkServices.setWaypointUpload(editor, i, i == 0 && safe ? 2 : 1, (u32)count);
    f64 toNext = i + 1 < waypointCount
                     ? groundDistance(w.point, droneLinkServices.missionWaypoint(editor, i + 1).point)
                     : 0;
    // Half the distance to each neighbour limits the radius, so the curves of two adjacent
    // waypoints do not overlap. A range of 20 with legs of 30 and 16 gives min(20, 15, 8) = 8. The
    // last waypoint has toNext 0 and so ends up at the minimum of 1.
    f64 radius = fmin(preferences->waypointCurveRangeM, fmin(groundDistance(previous, w.point) / 2, toNext / 2));
    radius = fmax(1.0, radius);
    makeWaypointMissionItem(&items[count++], (f32)radius, yaw, w.point, w.altitude, v);
    previous = w.point;
  }
  if (waypointCount > 0) {
    MissionWaypointView last = droneLinkServices.missionWaypoint(editor, waypointCount - 1);
    makeWaypointMissionItem(&items[count++], 1, yaw, last.point, last.altitude, v);
  }
  px4->itemCount = (u16)count;
}

void runPx4MissionProcedure(Px4ControlState* px4, VehicleState* v, WaypointMissionEditor* editor,
                            TransectRegion* transect, ElevationMapLoader* elevationMaps, FlightLogger* logger,
                            Preferences* preferences, const Px4Link& link, i64 now) {
  // Asks for the stored count once a second until it is known, leaving a clear request a second to
  // take effect.
  if (!px4->missionCountKnown && now - px4->missionRequestListTime > Second && now - px4->clearTime > Second) {
    bool sent = false;
    sendMissionShort(link, MissionRequestListId, &sent, now);
    if (sent) px4->missionRequestListTime = now;
  }
  // Going back to idle makes a start during an upload or a flight pass through the stop and clear
  // steps again.
  if (v->startMissionRequest) {
    px4->missionState = MissionIdle;
    px4->startRequestTime = now;
  }
  if (v->stopMissionRequest) {
    px4->missionState = MissionIdle;
    idleStep(px4, v, editor, elevationMaps, preferences, link, true, now);
    return;
  }
  switch (px4->missionState) {
    case MissionUploading:
      v->missionStatusTime = now;
      if (now - px4->uploadProgressTime > ProgressTimeout) {
        px4->missionState = MissionIdle;
        // Part of the upload may have reached the vehicle, so its count must be learned anew.
        px4->missionCountKnown = 0;
      }
      break;
    case MissionStarting:
      v->missionStatusTime = now;
      // The mode is checked before the timeout, so a start confirmed late still counts. Leaving
      // this state at once also means the start is logged a single time.
      if (px4InAutoMission(px4)) {
        px4->missionState = MissionRunning;
        setMissionStatus(v, "Started mission");
        droneLinkServices.logMissionStart(logger, now, editor, transect, preferences);
        break;
      }
      if (now - px4->uploadProgressTime > ProgressTimeout) {
        px4->missionState = MissionIdle;
        px4->missionCountKnown = 0;
        break;
      }
      if (now - px4->modeCommandTime > CommandSpacing && sendPx4SetMode(link, Px4MainAuto, Px4AutoMission, now)) {
        px4->modeCommandTime = now;
      }
      break;
    case MissionRunning:
      // The sample is taken before the mode check, so the pass that notices the end of the mission
      // still records where it happened.
      if (v->positionTime != 0) {
        px4->runningSampleTime = now;
        px4->runningSamplePoint = vehiclePoint(v);
        px4->runningSampleAltitude = v->altitudeMsl;
      }
      if (!px4InAutoMission(px4)) px4->missionState = MissionIdle;
      break;
    default: idleStep(px4, v, editor, elevationMaps, preferences, link, false, now); break;
  }
}
