/*
 * Appends warning lines to a caller's writer in a fixed order: recent camera texts, mission
 * notice, low altitude, obstacle, updraft, and last the gimbal hint. Each line is decided anew on
 * every call from times and states held by the drone and the link, so nothing is kept here between
 * calls. Those times must come from the same microsecond clock as now. drawHudControlHints runs
 * writeHudWarnings first, so a writer that fills up loses the hint before the warnings.
 */
#include "Screens/FlyScreen/HudWarnings.h"

#include <math.h>
#include <string.h>

#include "DroneLink/Drone.h"
#include "Platform/NeighbourRecords.h"
#include "Platform/Preferences.h"

static const i64 StatusTextShownMicroseconds = 1000000;
static const i64 NoticeShownMicroseconds = 3000000;
static const i64 UpdraftShownMicroseconds = 3000000;
static const i64 HintShownMicroseconds = 1000000;

// Zero stands for never, so an unset time does not count even while now is smaller than the span.
// The limit is exclusive: with a span of 1000000 an age of 999999 counts and 1000000 does not.
static bool isRecent(i64 time, i64 now, i64 span) { return time != 0 && now - time < span; }

// A partly written line would read as a different warning: lines go whole or
// not at all once the writer is full.
static void writeWarningLine(const u8* text, i64 length, ByteWriter* out) {
  if (out->overflow) return;
  writeUtf8Text(text, length, out);
  writeByte('\n', out);
}

void writeHudWarnings(const Drone* drone, const Preferences* preferences, f64 heightAboveTerrain, ByteWriter* out,
                      i64 now) {
  // The slot the next text overwrites is the oldest and is left out, so at
  // most seven texts show.
  const RecentCaptures* texts = &drone->sharedCamera.captures;
  for (i32 k = 1; k < RecentCaptureCount; k += 1) {
    // Starting one past index walks from the oldest kept text to the newest. With eight slots and
    // index 6 the order is 7, 0, 1 and so on to 5.
    i32 slot = (texts->index + k) % RecentCaptureCount;
    if (!isRecent(texts->times[slot], now, StatusTextShownMicroseconds)) continue;
    const u8* text = texts->texts[slot];
    // A text that fills its slot may have no terminator, so the search stops at the slot's size.
    writeWarningLine(text, (i64)strnlen((const char*)text, sizeof texts->texts[slot]), out);
  }
  const VehicleState* vehicle = &drone->vehicle;
  if (isRecent(vehicle->missionStatusTime, now, NoticeShownMicroseconds)) {
    writeWarningLine(vehicle->missionStatusText.text, vehicle->missionStatusText.length, out);
  }
  f64 height = isfinite(heightAboveTerrain) ? heightAboveTerrain : vehicle->relativeAltitude;
  // A height equal to the setting already warns.
  if (vehicle->modeClass >= FlightModeFlying && preferences->lowAltitudeWarningM >= height) {
    writeWarningLine((const u8*)"!!!    LOW ALTITUDE    !!!", 26, out);
  }
  const String* obstacle = &drone->payload.rangefinderState.obstacleWarning;
  if (obstacle->length > 0 && !out->overflow) {
    writeCString("!!!    ", out);
    writeUtf8Text(obstacle->text, obstacle->length, out);
    writeCString("    !!!\n", out);
  }
  const UpdraftWarningState* updraft = &drone->px4.updraft;
  if (updraft->warningFlag || isRecent(updraft->lastWarningTime, now, UpdraftShownMicroseconds)) {
    const char* banner = "!!!    UPDRAFT DETECTED INCREASE THROTTLE    !!!";
    writeWarningLine((const u8*)banner, (i64)strlen(banner), out);
  }
}

void drawHudControlHints(const DroneLinkState* bindings, const Drone* drone, const Preferences* preferences,
                         f64 heightAboveTerrain, ByteWriter* out, i64 now) {
  writeHudWarnings(drone, preferences, heightAboveTerrain, out, now);
  if (!isRecent(bindings->gimbalToggleATime, now, HintShownMicroseconds) &&
      !isRecent(bindings->gimbalToggleBTime, now, HintShownMicroseconds)) {
    return;
  }
  u32 yaw = bindings->gimbalToggleA != 0, zoom = bindings->gimbalToggleB != 0;
  bool zoomOnly = drone->deviceKind == DeviceKindMavlinkGimbal ||
                  (drone->deviceKind == DeviceKindNextVision && !drone->nextVision.yawFlag);
  // With both toggles on, yaw wins over zoom; where the device is zoomOnly, either toggle gives
  // zoom.
  const char* what = zoomOnly ? (yaw || zoom ? "zoom" : "pitch") : yaw ? "yaw" : zoom ? "zoom" : "pitch";
  i32 input = preferences->bindings.pitchGimbal;
  // The input number comes from the preferences, so it is checked before it indexes the name
  // table.
  const char* name = input >= 0 && input < ControllerInputCount ? controllerInputNames[input] : "?";
  if (out->overflow) return;
  writeCString(name, out);
  writeCString(" controls ", out);
  writeCString(what, out);
  writeByte('\n', out);
}
