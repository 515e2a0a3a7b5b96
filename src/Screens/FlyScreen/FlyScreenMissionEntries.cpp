// The rules behind the Fly Screen's mission settings: typed entries read in
// the display units and refused when not finite, the zig-zag heading's
// turns, the dial, the area text and the camera footprint on the ground.
#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Quaternion.h"
#include "Foundation/TextParsing.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlyScreenMissionEntries.h"

namespace {

// Turns typed text into mission settings and works out what the camera sees on the ground. An
// entry is parsed, converted from display units to SI, checked or clamped, and then written to the
// preferences or to the working speed and interval in the caller's context. The two overlap
// entries invert the overlap formulas of computeCameraCoverage, using footprint lengths the caller
// passes in the context. The remaining functions are pure calculations on headings, areas and
// altitude that keep no state.
constexpr f64 AlongSpeedLimit = 15;  // m/s

// NaN fails both comparisons and comes back unchanged, so callers with a possibly NaN value must
// check afterwards.
f64 clampEntry(f64 v, f64 low, f64 high) { return v < low ? low : v > high ? high : v; }

}  // namespace

TypedNumber parseTypedNumber(const String* text) {
  TypedNumber n = {};
  // On every refusal the value stays 0 with parsed unset, so a caller that skips the flag reads 0.
  if (!text || text->length <= 0) return n;
  i64 cursor = 0;
  i64 length = text->length < (i64)StringCapacity ? (i64)text->length : (i64)StringCapacity;
  skipWhitespace(text->text, &cursor, length);
  i64 start = cursor;
  f64 v = parseDouble(text->text, &cursor, length, NAN);
  // An unmoved cursor means that no number was read. Text left after the number is not examined.
  if (cursor == start || !std::isfinite(v)) return n;
  n.parsed = 1;
  n.value = v;
  return n;
}

// Units 0 and 1 are metric and need no change; the higher ones are read as feet.
f64 typedDistanceInMetres(f64 typed, u32 units) { return units > 1 ? metresFromFeet(typed) : typed; }

f64 typedSpeedInMetresPerSecond(f64 typed, u32 units) {
  switch (units) {
    // Kilometres per hour: 36 typed gives 10 m/s. The cases after it are feet per second, miles
    // per hour and knots.
    case 1: return typed / 3.6;
    case 2: return metresFromFeet(typed);
    case 3: return typed / 2.23694;
    case 4: return typed / 1.94384;
    default: return typed;
  }
}

void applyMissionEntry(u32 entry, const String* text, MissionEntryContext* c) {
  Preferences* p = c->preferences;
  bool empty = !text || text->length <= 0;
  // Clearing a field leaves its setting as it was, except for these two, where empty text has a
  // meaning of its own.
  if (empty && entry != MissionEntryWaypointLimit && entry != MissionEntryCustomHeading) return;
  TypedNumber n = parseTypedNumber(text);
  u32 units = p->units;
  switch (entry) {
    case MissionEntryIgnitionSpacing: {
      // Not a number, or below zero: the spacing stays (0 would make the
      // dropper run at its shortest period).
      f64 v = typedDistanceInMetres(n.value, units);
      if (n.parsed && preferenceRangeTakes(findPreferenceRange(p, &p->aurexDropSpacingM), v)) p->aurexDropSpacingM = v;
      break;
    }
    case MissionEntryCruiseSpeed: {
      f64 v = typedSpeedInMetresPerSecond(n.parsed ? n.value : 0, units);
      // Text that is no number, zero and negative speeds are all stored as 0. The working speed
      // follows, so the coverage rows agree with the setting.
      v = std::isfinite(v) && v > 0 ? v : 0;
      p->waypointMissionCruiseSpeedMS = v;
      c->workingSpeed = v;
      break;
    }
    case MissionEntrySnapAboveGround:
    case MissionEntrySnapAboveTakeoff: {
      f64 v = typedDistanceInMetres(n.parsed ? n.value : 0, units);
      if (!std::isfinite(v)) break;
      if (entry == MissionEntrySnapAboveGround) setSnapAltitudeAboveGround(v, c->editor, c->maps, p);
      else setSnapAltitudeAboveTakeoff(v, c->editor, c->maps, p);
      break;
    }
    case MissionEntryAcceptanceRadius: {
      f64 v = typedDistanceInMetres(n.parsed ? n.value : 0, units);
      if (std::isfinite(v)) p->waypointCurveRangeM = v;
      break;
    }
    case MissionEntryCustomHeading: {
      // Empty or unreadable text takes the drone's present heading.
      f64 v = n.parsed ? n.value : c->droneHeading;
      if (std::isfinite(v)) p->waypointMissionCustomDroneHeadingDegreesFromNorth = v;
      break;
    }
    case MissionEntryWaypointLimit: {
      if (empty) {
        // Empty means no practical limit: the largest value the u16 setting holds.
        p->maxNumberOfWaypointsToUpload = 65535;
        break;
      }
      f64 v = n.parsed ? std::trunc(n.value) : 0;
      // The range is tested as f64 because casting an out-of-range double to u16 is undefined.
      // 12.7 gives 12, 0.9 gives 1 and 70000 gives 65535.
      p->maxNumberOfWaypointsToUpload = v >= 65536 ? (u16)65535 : v <= 0 ? (u16)1 : (u16)v;
      break;
    }
    case MissionEntryTransectSpacing: {
      // Lines no distance apart would never end: 0 or less is refused.
      f64 v = typedDistanceInMetres(n.value, units);
      if (n.parsed && v > 0 && std::isfinite(v)) p->transectSpacingMeters = v;
      break;
    }
    case MissionEntryOvershoot: {
      f64 v = typedDistanceInMetres(n.parsed ? n.value : 0, units);
      if (std::isfinite(v)) p->transectOvershootDistanceMeters = v;
      break;
    }
    case MissionEntryHorizontalFov:
    case MissionEntryVerticalFov: {
      // Stopping at 179 keeps the half angle below 90 degrees, where the tangent used for the
      // footprint would blow up.
      f64 v = clampEntry(n.parsed ? n.value : 1, 1, 179);
      if (entry == MissionEntryHorizontalFov) p->mappingMissionPlanningHorizontalFOVDegrees = v;
      else p->mappingMissionPlanningVerticalFOVDegrees = v;
      // Typing either angle leaves the chosen camera model, so the name and shortest interval
      // switch to the custom camera's too.
      p->mappingMissionPlanningCamera = makeString(CustomCameraName);
      p->mappingMissionPlanningMinPhotoIntervalS = CustomCameraInterval;
      c->minimumInterval = CustomCameraInterval;
      break;
    }
    case MissionEntryCameraPitch:
      p->mappingCameraPitchDegreesAboveHorizon = clampEntry(n.parsed ? n.value : -90, -90, 90);
      break;
    case MissionEntryPhotoInterval: {
      f64 v = n.parsed ? n.value : 0;
      f64 minimum = std::isfinite(c->minimumInterval) ? c->minimumInterval : 0;
      // With a minimum of 2, a typed 0.5 becomes 2; there is no upper bound.
      c->workingInterval = v < minimum ? minimum : v;
      break;
    }
    case MissionEntryAlongOverlap: {
      // An empty footprint (a snap altitude of 0) or no interval plans nothing.
      f64 L = c->alongLength, interval = c->workingInterval;
      if (!(L > 0) || !std::isfinite(L) || !(interval > 0) || !std::isfinite(interval)) break;
      f64 v = clampEntry(n.parsed ? n.value : c->alongOverlap, 1, 99);
      // The distance flown between photos is the part of the footprint that is not shared: 80
      // percent of 100 m leaves 20 m, which at 2 s needs 10 m/s.
      f64 spacing = L - v / 100 * L;
      f64 speed = spacing / interval;
      // Above the limit the interval grows to whole seconds and the speed is worked out again,
      // which keeps the overlap. A spacing of 50 m at 2 s would need 25 m/s, so the interval
      // becomes 4 s and the speed 12.5 m/s.
      if (speed > AlongSpeedLimit) {
        interval = std::ceil(spacing / AlongSpeedLimit);
        speed = spacing / interval;
      }
      if (!std::isfinite(speed) || !std::isfinite(interval)) break;
      c->workingInterval = interval;
      c->workingSpeed = speed;
      break;
    }
    case MissionEntryBetweenOverlap: {
      f64 C = c->acrossLength;
      if (!(C > 0) || !std::isfinite(C)) break;
      f64 v = clampEntry(n.parsed ? n.value : c->betweenOverlap, 1, 99);
      // An across length of 80 m with 75 percent overlap puts the transects 20 m apart.
      f64 spacing = C - v / 100 * C;
      if (spacing > 0 && std::isfinite(spacing)) p->transectSpacingMeters = spacing;
      break;
    }
    default: break;
  }
}

ZigZagHeadings zigZagHeadings(f64 zigZagDegrees) {
  ZigZagHeadings h;
  h.z = std::isfinite(zigZagDegrees) ? roundHalfAwayFromZero(zigZagDegrees) : 0;
  h.z90 = h.z + 90, h.z180 = h.z + 180, h.z270 = h.z + 270;
  // The turns increase, so once one passes 360 the later ones do too. A heading of 350 gives 80,
  // 170 and 260. Exactly 360 is kept, and one subtraction is enough only for headings within 0 to
  // 360.
  if (h.z90 > 360) h.z90 -= 360, h.z180 -= 360, h.z270 -= 360;
  else if (h.z180 > 360) h.z180 -= 360, h.z270 -= 360;
  else if (h.z270 > 360) h.z270 -= 360;
  return h;
}

f64 cameraHeadingOffset(u32 mode) {
  switch (mode) {
    case 1: return 0;
    case 3: return 180;
    case 4: return 270;
    default: return 90;
  }
}

f64 normaliseZigZagHeading(f64 h) {
  if (!std::isfinite(h)) return 0;
  // -30 becomes 330. -360 becomes 360 here, which the next step brings to 0, so the order matters.
  if (h < 0) h += 360 * (std::trunc(-h / 360) + 1);
  if (h >= 360) h -= 360 * std::trunc(h / 360);
  return h;
}

f64 dialHeading(f64 ux, f64 uy, f64 c, f64 s) {
  // Rotates the pointer into the map's axes, a to the east and -b to the north. With c 1 and s 0,
  // (1, 0) reads 90 and (-1, 0) reads -90, so the result can be negative.
  f64 a = ux * c + uy * s, b = ux * s - uy * c;
  return (f64)roundHalfAwayFromZero(std::atan2(a, -b) * RadiansToDegrees);
}

String transectAreaText(f64 squareMetres, u32 units) {
  String s;
  bool metric = units <= 1;
  // A tenth of a hectare is 1000 square metres: 25340 gives 25 tenths, shown as 2.5.
  f64 tenths = metric ? squareMetres / 1000 : squareMetres / 404.686;
  i64 t = std::isfinite(tenths) ? roundHalfAwayFromZero(tenths) : 0;
  formatDec(&s, metric ? "@ Hectares" : "@ Acres", t, 1);
  return s;
}

f64 coverageAltitude(const Preferences* p) {
  return p->waypointSnapAltitudeMode == 1 ? p->waypointSnapAltitudeAboveTakeoffLocationM
                                          : p->waypointSnapAltitudeAboveGroundLevelM;
}

CoverageResult computeCameraCoverage(const CoverageInput* in) {
  CoverageResult r = {};
  f64 tx = std::tan(in->horizontalFovDegrees / 2 / RadiansToDegrees);
  f64 ty = std::tan(in->verticalFovDegrees / 2 / RadiansToDegrees);
  Quaternion q = quaternionFromYawPitchRoll(in->headingDegrees / RadiansToDegrees,
                                            in->pitchDegrees / RadiansToDegrees, 0);
  // Corner rays one unit ahead of the camera along y, in the order top right, top left, bottom
  // left, bottom right. The edge calculations below depend on this order.
  const f64 corners[4][2] = {{tx, ty}, {-tx, ty}, {-tx, -ty}, {tx, -ty}};
  f64 h = in->altitude;
  for (i32 i = 0; i < 4; ++i) {
    Vector3 v = rotateByQuaternion(Vector3{corners[i][0], 1, corners[i][1]}, q);
    // A ray that is level or rising never meets the ground, and NaN is caught as well. The lengths
    // and overlaps are then still 0, so aboveHorizon must be read first.
    if (!(v.z < 0)) {
      r.aboveHorizon = 1;
      return r;
    }
    // Stretches the ray until it has dropped h: from 50 m, (0.5, 1, -1) lands 25 m east and 50 m
    // north.
    r.ground[i][0] = -h / v.z * v.x;
    r.ground[i][1] = -h / v.z * v.y;
  }
  f64 ex = r.ground[2][0] - r.ground[3][0], ey = r.ground[2][1] - r.ground[3][1];
  r.bottomWidth = std::hypot(ex, ey);
  // Runs from the middle of the top edge to the middle of the bottom edge, since a tilted camera's
  // footprint is not a rectangle.
  f64 mx = (r.ground[2][0] + r.ground[3][0]) / 2 - (r.ground[0][0] + r.ground[1][0]) / 2;
  f64 my = (r.ground[2][1] + r.ground[3][1]) / 2 - (r.ground[0][1] + r.ground[1][1]) / 2;
  r.imageHeight = std::hypot(mx, my);
  r.photoSpacing = in->speed * in->interval;
  // The transects run a quarter turn clockwise from the zig-zag heading: 0 gives east, 90 gives
  // south.
  f64 zr = -in->zigZagDegrees / RadiansToDegrees;
  r.transect[0] = std::cos(zr), r.transect[1] = std::sin(zr);
  // The part of one photo step that lies along the image's bottom edge, in metres. Near 0 the edge
  // lies across the transects, so the image height runs along them. A zero width gives NaN, which
  // fails both tests and takes the else branch.
  f64 dot = r.bottomWidth > 0
                ? (ex * r.transect[0] + ey * r.transect[1]) / r.bottomWidth * r.photoSpacing
                : NAN;
  if (dot > -0.5 && dot < 0.5) {
    r.alongLength = r.imageHeight, r.acrossLength = r.bottomWidth;
  } else {
    r.alongLength = r.bottomWidth, r.acrossLength = r.imageHeight;
  }
  f64 d = r.photoSpacing, L = r.alongLength, C = r.acrossLength, S = in->transectSpacing;
  // Photos 20 m apart with a length of 100 m overlap by 0.8. A gap between photos counts as 0, not
  // as a negative overlap.
  r.alongOverlap = d < L && L != 0 ? (L - d) / L : 0;
  r.betweenOverlap = S < C && C != 0 ? (C - S) / C : 0;
  if (!std::isfinite(r.alongOverlap)) r.alongOverlap = 0;
  if (!std::isfinite(r.betweenOverlap)) r.betweenOverlap = 0;
  return r;
}
