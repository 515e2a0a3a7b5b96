// Any text committed into any of the mission settings' entry rows, in any
// display units, over any working values: no setting and no working value
// becomes NaN or infinite, and the refused values (a transect spacing of 0
// or less, a negative drop spacing, limits outside their ranges) never stick.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "Mission/WaypointMissionEditor.h"
#include "Maps/ElevationMaps.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlyScreenMissionEntries.h"

namespace {

// Commits one text into one entry row per input. The first 12 bytes choose the row, the units and
// the working values, and the rest is the text. The preferences are zeroed and given valid
// starting values, the text goes through parseTypedNumber alone and then through
// applyMissionEntry, and the settings and the context are checked afterwards. Because everything
// starts finite, a bad value found at the end came from the commit.
void check(bool holds) {
  if (!holds) abort();
}

f64 realOf(const u8* b) {
  // The second byte scales the pick by 1 to 16.9375, so even 1e300 stays finite. Bytes 6 and 8
  // give -7.5 * 1.5 = -11.25.
  static const f64 picks[8] = {0, -0.0, 1, 400, 1e-300, 1e300, -7.5, 0.25};
  return picks[b[0] % 8] * (1 + b[1] / 16.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WaypointMissionEditor* editor = (WaypointMissionEditor*)calloc(1, sizeof(WaypointMissionEditor));
  static ElevationMapLoader* maps = (ElevationMapLoader*)calloc(1, sizeof(ElevationMapLoader));
  static Preferences* p = (Preferences*)calloc(1, sizeof(Preferences));
  // The last fixed read is data[11], through realOf(data + 10); an input of exactly 12 bytes
  // commits an empty text.
  if (size < 12) return 0;
  memset(p, 0, sizeof *p);
  editor->waypointCount = 0;
  editor->referenceElevation = UnknownElevation;
  // These settings cannot stay at the zero left by memset, or the range checks at the end would
  // fail even when another row was edited.
  p->transectSpacingMeters = 30;
  p->aurexDropSpacingM = 20;
  p->mappingMissionPlanningHorizontalFOVDegrees = 60;
  p->mappingMissionPlanningVerticalFOVDegrees = 45;
  p->maxNumberOfWaypointsToUpload = 50;
  p->units = data[1] % 6;
  MissionEntryContext c = {};
  c.preferences = p;
  c.editor = editor;
  c.maps = maps;
  c.droneHeading = realOf(data + 2);
  c.workingSpeed = realOf(data + 4);
  c.workingInterval = realOf(data + 6);
  c.minimumInterval = data[8] % 4;
  c.alongLength = realOf(data + 8);
  c.acrossLength = realOf(data + 10);
  c.alongOverlap = data[9] % 101;
  c.betweenOverlap = data[11] % 101;
  u32 entry = data[0] % MissionEntryCount;
  String text = stringFromBytes(data + 12, (i64)(size - 12 < StringCapacity ? size - 12 : StringCapacity));
  TypedNumber n = parseTypedNumber(&text);
  // The value is held to be finite only when the text parsed.
  check(!n.parsed || isfinite(n.value));
  applyMissionEntry(entry, &text, &c);

  const f64 settings[] = {p->aurexDropSpacingM,
                          p->waypointMissionCruiseSpeedMS,
                          p->waypointSnapAltitudeAboveGroundLevelM,
                          p->waypointSnapAltitudeAboveTakeoffLocationM,
                          p->waypointCurveRangeM,
                          p->waypointMissionCustomDroneHeadingDegreesFromNorth,
                          p->transectSpacingMeters,
                          p->transectOvershootDistanceMeters,
                          p->mappingMissionPlanningHorizontalFOVDegrees,
                          p->mappingMissionPlanningVerticalFOVDegrees,
                          p->mappingMissionPlanningMinPhotoIntervalS,
                          p->mappingCameraPitchDegreesAboveHorizon,
                          c.workingSpeed,
                          c.workingInterval};
  for (f64 v : settings) check(isfinite(v));
  check(p->transectSpacingMeters > 0);
  check(p->aurexDropSpacingM >= 0);
  check(p->waypointMissionCruiseSpeedMS >= 0);
  check(p->maxNumberOfWaypointsToUpload >= 1);
  // Written as conditions that must hold, so a NaN, for which every comparison is false, fails
  // here as well.
  check(p->mappingMissionPlanningHorizontalFOVDegrees >= 1 && p->mappingMissionPlanningHorizontalFOVDegrees <= 179);
  check(p->mappingMissionPlanningVerticalFOVDegrees >= 1 && p->mappingMissionPlanningVerticalFOVDegrees <= 179);
  check(p->mappingCameraPitchDegreesAboveHorizon >= -90 && p->mappingCameraPitchDegreesAboveHorizon <= 90);
  // An empty entry changes nothing; any other raises the interval to the least.
  if (entry == MissionEntryPhotoInterval && text.length > 0) check(c.workingInterval >= c.minimumInterval);
  return 0;
}
