// Sections: the replay with look-ahead (rows at camera captures); the V2
// telemetry CSV; the photo information CSV; the full-motion-video metadata
// and time-shift tables.
#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkNames.h"
#include "FlightLog/FlightLogExports.h"
#include "FlightLog/FlightLogList.h"
#include "Foundation/DecimalText.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Quaternion.h"
#include "OsLayer/PageAllocation.h"

namespace {

// ---- The replay with look-ahead ---------------------------------------------------

// What a row is written for: an entry the main replay consumed, or a capture
// the look-ahead found (with its file name).
struct RowEvent {
  // Unix milliseconds: the entry's time, or for a capture the time it was taken rather than the
  // time it was logged.
  i64 time;
  const u8* captureName;  // null on an entry row
  i64 captureNameLength;
};

// Replays the main replay entry by entry, with a copy of it running ahead
// to find the captures, so that a row can be written at each capture's own
// time. onEntry decides on and writes entry rows; onCapture writes capture
// rows. 0 when the look-ahead block could not be had (nothing is written).
template <typename OnEntry, typename OnCapture>
u32 replayWithLookAhead(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName,
                        u32 initialAurexDropCount, OnEntry onEntry, OnCapture onCapture) {
  FlightLogReplay* ahead = (FlightLogReplay*)allocatePages((i32)sizeof(FlightLogReplay));
  if (!ahead) return 0;
  initFlightLogReplay(replay, logName, initialAurexDropCount);
  i64 cursor = 0;
  // Both replays are brought to the log's start time before any row. Captures already counted by
  // then are taken as the baseline and get no row.
  replayExportTo(&cursor, index->startTime, index, replay);
  // Copied after the run-up so that both replays continue from the same state and cursor.
  copyFlightLogReplay(ahead, replay);
  i64 aheadCursor = cursor;
  u32 captureCount = ahead->drone.sharedCamera.captures.count;
  // Moves the main replay on to the target and offers each entry it consumes to onEntry, which
  // decides whether the entry deserves a row.
  auto mainTo = [&](i64 target) {
    for (;;) {
      ExportStep step = stepExportReplay(&cursor, target, index, replay);
      if (step.type == FlightLogReplayNoEntry) return;
      onEntry(step);
    }
  };
  for (;;) {
    ExportStep step;
    // Runs the copy forward until an entry changes the capture count or the log ends.
    do {
      step = stepExportReplay(&aheadCursor, FlightLogLatestTime64, index, ahead);
    } while (ahead->drone.sharedCamera.captures.count == captureCount && step.type != FlightLogReplayNoEntry);
    const RecentCaptures* captures = &ahead->drone.sharedCamera.captures;
    u32 fresh = captures->count - captureCount;
    // The log ended without another capture, so the main replay plays out the remaining entries.
    if (fresh == 0) {
      mainTo(FlightLogLatestTime64);
      break;
    }
    // One entry can raise the count by more than the ring holds. The older captures are then
    // overwritten and the newest RecentCaptureCount remain.
    if (fresh > RecentCaptureCount) fresh = RecentCaptureCount;
    for (u32 k = 0; k < fresh; ++k) {
      // Visits the new captures from oldest to newest, index being the slot after the latest one.
      // Adding the capacity first keeps the sum from going below zero: in a ring of 8 with index 1
      // and two new captures, the slots are 7 and 0.
      u32 slot = (u32)(captures->index + RecentCaptureCount - fresh + k) % RecentCaptureCount;
      // Capture times are a thousand times finer than the rows' milliseconds and count from the
      // log's base time.
      i64 time = captures->times[slot] / 1000 + index->baseTime;
      // The main replay has to reach the capture's time before its row is written. The row then
      // shows the vehicle at that moment, and earlier entry rows come first.
      mainTo(time);
      const u8* name = captures->texts[slot];
      // Bounded by the array, since a name that fills it has no terminator.
      i64 length = (i64)strnlen((const char*)name, sizeof captures->texts[slot]);
      onCapture(RowEvent{time, name, length});
    }
    captureCount = captures->count;
  }
  freePages(ahead);
  return 1;
}

f64 augmentedLatitude(const VehicleState* v) { return v->position.latitude + v->latitudeOffset; }
f64 augmentedLongitude(const VehicleState* v) { return v->position.longitude + v->longitudeOffset; }

// Millimetres (or any value already scaled by 1000) with three decimals.
void writeThousandths(f64 scaledValue, ByteWriter* w) {
  // Leaves the cell empty for NaN, infinity and anything outside the i64 range, where the cast
  // would be undefined. The cast cuts towards zero: 12345.6 is written as 12.345.
  if (!std::isfinite(scaledValue) || std::fabs(scaledValue) >= 9223372036854775808.0) return;
  writeFixedPoint((i64)scaledValue, 3, w);
}

void comma(ByteWriter* w) { writeByte(',', w); }

// ---- The V2 telemetry CSV ---------------------------------------------------------

const char* const V2Header =
    "Unix Time (ms),UTC,Local Time,Latitude,Longitude,Home Latitude,Home "
    "Longitude,"
    "Altitude (meters above takeoff point),Altitude (meters above ground "
    "level),"
    "Altitude (meters above mean sea level (computed from elevation map)),"
    "Altitude (meters above mean sea level (from inputted takeoff "
    "elevation)),Pitch (degrees up),"
    "Roll (degrees right),Yaw (degrees clockwise from north),Velocity North "
    "(m/s),Velocity East (m/s),"
    "Velocity Down (m/s),Gimbal Pitch (degrees above horizon),Gimbal Roll "
    "(degrees right),"
    "Gimbal Yaw (degrees clockwise from north),Going Home,Following Waypoints,"
    "Flying along active segment of waypoint mission,Recording Video,Video "
    "Timestamp (s),Photo Info";

// What the previous row already reported. onEntry compares the replay with it to decide on a row,
// and writeV2Row brings it up to date.
struct V2State {
  i64 lastRowTime;
  i32 lastSum;
  // The head of the status text ring at the last row. Messages from here up to the current head
  // are new.
  u8 lastStatusIndex;
  // Set until one row is written, since the drone, controller and app columns are filled once.
  u32 firstRow;
};

bool aurexReceived(const FlightLogReplay* replay) { return replay->drone.payload.aurexState.lastStatusTime != 0; }
i32 aurexSum(const FlightLogReplay* replay) {
  const AurexState* a = &replay->drone.payload.aurexState;
  return a->dropCountA + a->dropCountB;
}

// Writes one cell: the failing sensors first, then the status texts since fromIndex, separated by
// semicolons. The sensor errors repeat on each row while they last, whereas a status text appears
// once.
void writeDiagnostics(const FlightLogReplay* replay, u8 fromIndex, ByteWriter* w) {
  const VehicleState* v = &replay->drone.vehicle;
  bool any = false;
  // A sensor fails when it is present and enabled but not healthy. Present 111, enabled 011 and
  // health 001 in binary leave 010, so bit 1 is reported.
  u64 failing = v->sensorsPresent & v->sensorsEnabled & ~v->sensorsHealth;
  for (u32 b = 0; b < 64; ++b) {
    if (!(failing >> b & 1)) continue;
    if (any) writeByte(';', w);
    any = true;
    writeString(sensorErrorText(b), w);
  }
  // The index is a u8 and wraps from 255 to 0, so from 254 with the head at 1 it visits 254, 255
  // and 0. Equal positions mean no new text.
  for (u8 i = fromIndex; i != v->statusTexts.head; i = (u8)(i + 1)) {
    const StatusTextEntry* e = &v->statusTexts.entries[i];
    if (any) writeByte(';', w);
    any = true;
    // The stored length may exceed the text array, so it is limited before it is used for reading.
    u16 length = e->length < StatusTextCapacity ? e->length : (u16)StatusTextCapacity;
    writeCsvText(e->text, length, w);
  }
}

void writeGpsStrength(const VehicleState* v, ByteWriter* w) {
  // No fix gives 0 and a fix of type 2 gives 1, whatever eph says. From type 3 a smaller eph is
  // better: 85 gives 4, and 200 or more gives 2.
  i64 strength = v->fixType < 2 ? 0 : v->fixType == 2 ? 1 : v->eph < 70 ? 5 : v->eph < 90 ? 4 : v->eph < 200 ? 3 : 2;
  writeSignedDecimal(strength, w);
}

// Writes the cells in exactly the order of the header that exportV2Csv puts out. A column without
// a value still needs its comma, or the cells after it would move under the wrong heading.
void writeV2Row(const FlightLogReplay* replay, const FlightLogIndex* index, V2State* s, const RowEvent& row,
                u32 initialAurexDropCount, ByteWriter* w) {
  const Drone* drone = &replay->drone;
  const VehicleState* v = &drone->vehicle;
  writeSignedDecimal(row.time, w);
  comma(w);
  writePlainDateTime(row.time, w);
  comma(w);
  writePlainDateTime(row.time + index->timeShiftMs, w);
  comma(w);
  writeScaledCell(augmentedLatitude(v), 7, w);
  comma(w);
  writeScaledCell(augmentedLongitude(v), 7, w);
  comma(w);
  // Home is stored as degrees times 1e7, unlike the position. It gets the same offset as the
  // vehicle, so their distance on the map stays true.
  writeScaledCell(v->homeLatitude / 1e7 + v->latitudeOffset, 7, w);
  comma(w);
  writeScaledCell(v->homeLongitude / 1e7 + v->longitudeOffset, 7, w);
  comma(w);
  writeScaledCell(v->relativeAltitude, 3, w);
  const f32 altitudes[3] = {replay->altitudeAgl, replay->altitudeMslFromElevationMap,
                            replay->altitudeMslFromInputtedTakeoffElevation};
  for (f32 a : altitudes) {
    comma(w);
    writeThousandths((f64)(a * 1000.0f), w);
  }
  const f32 attitude[3] = {v->pitchDegrees, v->rollDegrees, v->yawDegrees};
  for (f32 a : attitude) {
    comma(w);
    writeThousandths((f64)(a * 1000.0f), w);
  }
  comma(w);
  writeScaledCell(v->northVelocity, 3, w);
  comma(w);
  writeScaledCell(v->eastVelocity, 3, w);
  comma(w);
  // The column is velocity down, so the climb rate changes sign.
  writeScaledCell(-v->climbRate, 3, w);
  YawPitchRoll gimbal = quaternionToYawPitchRoll(drone->gimbal.attitude);
  comma(w);
  writeScaledCell(gimbal.pitchDegrees, 3, w);
  comma(w);
  writeScaledCell(gimbal.rollDegrees, 3, w);
  comma(w);
  writeScaledCell(gimbal.yawDegrees, 3, w);
  comma(w);
  writeSignedDecimal(v->modeClass == FlightModeFlyingHomeOrLanding, w);
  comma(w);
  writeSignedDecimal(v->modeClass == FlightModeFlyingMission, w);
  comma(w);
  const Waypoint* first = &replay->missionEditor.waypoints[0];
  // Looks at the first waypoint of the replayed mission, and gives 1 when the mission mode, its
  // upload state and ignitePreviousSegment all hold.
  writeSignedDecimal(v->modeClass == FlightModeFlyingMission && first->uploadState && first->ignitePreviousSegment, w);
  comma(w);
  writeSignedDecimal(drone->cameraSummary.recording, w);
  comma(w);
  if (drone->cameraSummary.recording) writeMillisecondsAsSeconds(drone->cameraSummary.recordingTimeMs, w);
  comma(w);
  if (row.captureName) writeCsvText(row.captureName, row.captureNameLength, w);
  comma(w);
  writeSignedDecimal(v->batteryRemaining, w);
  comma(w);  // battery 1 temperature: empty
  comma(w);
  writeScaledCell(v->batteryVoltage, 3, w);
  comma(w);
  writeScaledCell(-v->batteryCurrent, 3, w);
  comma(w);                               // battery 1 full charge: empty
  // Five batteries of five cells. The count has to follow the battery loop in exportV2Csv.
  for (i32 i = 0; i < 25; ++i) comma(w);  // batteries 2 to 6: empty
  comma(w);
  writeSignedDecimal(v->satellitesVisible, w);
  comma(w);
  writeGpsStrength(v, w);
  comma(w);
  // The cell stays empty until a radio report has been seen.
  if (drone->system42RadioTime != 0) {
    // The link keeps the RSSI byte negated as a byte: back to minus the byte.
    i32 negated = -(i32)(u8)(0u - drone->system42RadioSignal);
    // Maps -110 to 0 percent and -67 to 100, then clamps. A stored byte of 176 is turned back into
    // -80, and 30 * 100 / 43 gives 69.
    i32 uplink = ((negated + 110) * 100) / 43;
    writeSignedDecimal(uplink > 100 ? 100 : uplink < 0 ? 0 : uplink, w);
  }
  comma(w);  // downlink: empty
  comma(w);
  writeCsvText(v->modeText.text, v->modeText.length, w);
  comma(w);
  writeDiagnostics(replay, s->lastStatusIndex, w);
  comma(w);
  const AurexState* aurex = &drone->payload.aurexState;
  // The status is put together in a local buffer so that the temperature warning joins it before
  // writeCsvText treats the whole as one cell.
  u8 status[256];
  ByteWriter statusText = makeByteWriter(status, sizeof status);
  writeAurexStatusText(aurex, replay->replayClock, &statusText);
  if (aurex->chuteTemperature > 60) writeCString("    HIGH TEMP", &statusText);
  writeCsvText(status, statusText.position, w);
  comma(w);
  writeSignedDecimal(aurex->chuteTemperature, w);
  comma(w);
  // The raw value counts tenths, so 123 is written as 12.3.
  writeFixedPoint(aurex->batteryVoltage, 1, w);
  comma(w);
  // Stays empty while the total still equals the count the replay started with. After that the
  // cell holds the total, not the difference.
  if (aurexReceived(replay) && aurexSum(replay) != (i32)initialAurexDropCount) writeSignedDecimal(aurexSum(replay), w);
  // These eleven columns describe the whole flight and are filled on the first row alone. Later
  // rows end after the drop count.
  if (s->firstRow) {
    comma(w);  // drone name: empty
    comma(w);
    if (v->autopilotVersionReceived) {
      writeCString("vendor ID: ", w);
      writeSignedDecimal(v->vendorId, w);
      writeCString(" product ID: ", w);
      writeSignedDecimal(v->productId, w);
    }
    comma(w);  // display name: empty
    comma(w);
    if (v->autopilotVersionReceived) {
      // Prefers the longer uid2, and falls back to the 64-bit uid as 16 hex digits when each byte
      // of uid2 is zero.
      bool uid2Set = false;
      for (u8 b : v->uid2) uid2Set |= b != 0;
      writeCString("0x", w);
      if (uid2Set)
        writeHexBytes(v->uid2, sizeof v->uid2, w);
      else
        writeHexDigits(v->uid, 16, w);
    }
    comma(w);
    if (v->autopilotVersionReceived) writeMavlinkFirmwareVersion(v->flightSoftwareVersion, w);
    comma(w);
    writeCsvText(replay->gamePad.name.text, replay->gamePad.name.length, w);
    comma(w);  // serial number: empty
    comma(w);  // firmware version: empty
    comma(w);
    writeCsvText(index->appName.text, index->appName.length, w);
    comma(w);  // package name: empty
    comma(w);
    writeCsvText(index->appVersion.text, index->appVersion.length, w);
  }
  writeByte('\n', w);
  // Updated for capture rows too, so an entry soon after a capture does not add a near-duplicate
  // row, and its status texts are not written twice.
  s->firstRow = 0;
  s->lastRowTime = row.time;
  s->lastStatusIndex = v->statusTexts.head;
  if (aurexReceived(replay)) s->lastSum = aurexSum(replay);
}

}  // namespace

u32 exportV2Csv(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName, u32 initialAurexDropCount,
                ByteWriter* w) {
  writeCString(V2Header, w);
  // Thirty headings, five for each of six batteries, in the order in which writeV2Row fills the
  // cells.
  for (i32 n = 1; n <= 6; ++n) {
    const char* const parts[5] = {" Energy Remaining (%)", " Temperature (C)", " Voltage (mV)", " Current (mA)",
                                  " Full Charge Energy (mAh)"};
    for (const char* part : parts) {
      writeCString(",Battery ", w);
      writeSignedDecimal(n, w);
      writeCString(part, w);
    }
  }
  writeCString(
      ",Number of GPS Satellites,GPS Signal Strength (0-5),Uplink "
      "Signal Strength (%),"
      "Downlink Signal Strength (%),Flight Controller "
      "Mode,Diagnostics,Aurex Status,"
      "Aurex Temperature (C),Aurex Battery Voltage (V),Aurex Drop "
      "Count,Drone Name,Drone Model Enum Name,"
      "Drone Model Display Name,Flight Controller Serial "
      "Number,Flight Controller Firmware Version,"
      "Remote Controller Name,Remote Controller Serial Number,Remote "
      "Controller Firmware Version,App Name,"
      "App Package Name,App Version\n",
      w);
  // A last row time of 0 lets the first entry through, since the times are Unix milliseconds.
  V2State s = {0, (i32)initialAurexDropCount, 0, 1};
  bool started = false;
  // Runs at the first callback rather than here because replayWithLookAhead is what initialises
  // the replay. Status texts already in the ring at that point are taken as reported.
  auto start = [&]() {
    if (started) return;
    started = true;
    s.lastStatusIndex = replay->drone.vehicle.statusTexts.head;
  };
  auto onEntry = [&](const ExportStep& step) {
    start();
    const VehicleState* v = &replay->drone.vehicle;
    // An entry gets a row when more than 100 ms have passed, when the drop total has changed or
    // when a new status text has arrived. After a row at 5000, an entry at 5100 with nothing new
    // is skipped and one at 5101 is written.
    bool row = step.time - s.lastRowTime > 100 || (aurexReceived(replay) && aurexSum(replay) != s.lastSum) ||
               v->statusTexts.head != s.lastStatusIndex;
    if (row) writeV2Row(replay, index, &s, RowEvent{step.time, nullptr, 0}, initialAurexDropCount, w);
  };
  auto onCapture = [&](const RowEvent& capture) {
    start();
    writeV2Row(replay, index, &s, capture, initialAurexDropCount, w);
  };
  return replayWithLookAhead(replay, index, logName, initialAurexDropCount, onEntry, onCapture);
}

// ---- The photo information CSV ----------------------------------------------------

namespace {

// The first range source heard: the gimbal camera's rangefinder, else the
// payload rangefinder that looks along the camera.
void writeCameraRange(const Drone* drone, ByteWriter* w) {
  // A time of 0 means the gimbal camera's rangefinder has not reported. Both sources are in
  // centimetres and written with two decimals, so 1234 becomes 12.34 metres.
  if (drone->mavlinkGimbal.rangefinderTime != 0)
    writeFixedPoint(drone->mavlinkGimbal.rangefinderCentimetres, 2, w);
  else
    writeFixedPoint(drone->payload.rangefinderState.cameraCm, 2, w);
}

void writePhotoRow(const FlightLogReplay* replay, const RowEvent& row, ByteWriter* w) {
  const Drone* drone = &replay->drone;
  const VehicleState* v = &drone->vehicle;
  writeSignedDecimal(row.time, w);
  comma(w);
  // Microseconds rounded to the nearest millisecond: 1499 gives 1 and 1500 gives 2.
  writeSignedDecimal((i64)((v->utcTime + 500) / 1000), w);
  comma(w);
  // Filled on capture rows. An entry row leaves the image cell empty.
  if (row.captureName) writeCsvText(row.captureName, row.captureNameLength, w);
  comma(w);
  if (drone->cameraSummary.recording) writeMillisecondsAsSeconds(drone->cameraSummary.recordingTimeMs, w);
  comma(w);
  writeCameraRange(drone, w);
  comma(w);
  writeScaledCell(augmentedLatitude(v), 7, w);
  comma(w);
  writeScaledCell(augmentedLongitude(v), 7, w);
  comma(w);
  writeScaledCell(v->relativeAltitude, 3, w);
  YawPitchRoll gimbal = quaternionToYawPitchRoll(drone->gimbal.attitude);
  comma(w);
  writeScaledCell(gimbal.yawDegrees, 6, w);
  comma(w);
  writeScaledCell(gimbal.pitchDegrees, 6, w);
  comma(w);
  writeScaledCell(gimbal.rollDegrees, 6, w);
  writeByte('\n', w);
}

}  // namespace

// Writes a row for each capture the look-ahead reports and thins the entries between them.
// writePhotoRow keeps no state, so the two callbacks share the time of the last row.
u32 exportPhotoInfoCsv(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName,
                       u32 initialAurexDropCount, ByteWriter* w) {
  writeCString(
      "Unix Time (ms),Unix Time (ms) from Drone GPS,Image File,Video Time "
      "(s),Camera Range (m),Latitude,"
      "Longitude,Altitude (m above takeoff location),Gimbal Yaw (degrees "
      "clockwise from north),"
      "Gimbal Pitch (degrees above horizon),Gimbal Roll (degrees right)\n",
      w);
  i64 lastRowTime = 0;
  auto onEntry = [&](const ExportStep& step) {
    if (step.time - lastRowTime <= 100) return;
    writePhotoRow(replay, RowEvent{step.time, nullptr, 0}, w);
    lastRowTime = step.time;
  };
  auto onCapture = [&](const RowEvent& capture) {
    writePhotoRow(replay, capture, w);
    // Restarts the 100 ms spacing, so entries right after a capture do not repeat it.
    lastRowTime = capture.time;
  };
  return replayWithLookAhead(replay, index, logName, initialAurexDropCount, onEntry, onCapture);
}

// ---- The full-motion-video metadata -----------------------------------------------

namespace {

void writeFmvRow(const FlightLogReplay* replay, i64 rowTime, i32 altitudeSourceFlag, const RecordableCamera* camera,
                 ByteWriter* w) {
  const Drone* drone = &replay->drone;
  const VehicleState* v = &drone->vehicle;
  // This table's time stamps are in microseconds, the replay's in milliseconds.
  writeSignedDecimal(rowTime * 1000, w);
  comma(w);
  writeDouble(augmentedLatitude(v), 0, 6, 0, w);
  comma(w);
  writeDouble(augmentedLongitude(v), 0, 6, 0, w);
  comma(w);
  // With the flag set the vehicle's own altitude is used, stored in millimetres. Otherwise it is
  // the one computed from the elevation map, already in metres.
  f64 altitude = altitudeSourceFlag ? v->altitudeMsl / 1000.0 : (f64)replay->altitudeMslFromElevationMap;
  writeDouble(altitude, 0, 6, 0, w);
  comma(w);
  // The length of the horizontal velocity. The climb rate does not enter.
  f64 speed = std::sqrt(v->eastVelocity * v->eastVelocity + v->northVelocity * v->northVelocity);
  writeDouble(speed, 0, 0, 1, w);
  comma(w);
  writeDouble(v->pitchDegrees, 0, 6, 0, w);
  comma(w);
  writeDouble(v->rollDegrees, 0, 6, 0, w);
  comma(w);
  writeDouble(v->yawDegrees, 0, 6, 0, w);
  Quaternion vehicle = quaternionFromYawPitchRoll(v->yaw, v->pitch, v->roll);
  // For a unit quaternion the conjugate is the inverse, so no division is needed.
  Quaternion inverse = {-vehicle.x, -vehicle.y, -vehicle.z, vehicle.w};
  // conj(q_vehicle) x q_gimbal: the gimbal's turn first, then the vehicle's
  // undone.
  Quaternion relative = multiplyQuaternions(drone->gimbal.attitude, inverse);
  YawPitchRoll angles = quaternionToYawPitchRoll(relative);
  comma(w);
  writeDouble(angles.yawDegrees, 0, 6, 0, w);
  comma(w);
  writeDouble(angles.pitchDegrees, 0, 6, 0, w);
  comma(w);
  writeDouble(angles.rollDegrees, 0, 6, 0, w);
  comma(w);
  // The camera holds the tangent of half its angle of view. A tangent of 0.5 gives 2 * 26.565 =
  // 53.13 degrees.
  writeDouble(2 * std::atan(camera->horizontalHalfAngleTangent) * RadiansToDegrees, 0, 6, 0, w);
  comma(w);
  writeDouble(2 * std::atan(camera->verticalHalfAngleTangent) * RadiansToDegrees, 0, 6, 0, w);
  writeByte('\n', w);
}

// An all-zero quaternion is no rotation, so exportFmvCsv writes no row while the gimbal still
// holds one.
bool allZero(const Quaternion& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0; }

// Finds the camera whose name equals videoName in length and bytes. The result points into the
// drone's own array, and null means that no row can be written yet.
const RecordableCamera* cameraRecording(const Drone* drone, const String& videoName) {
  for (const RecordableCamera& c : drone->recordableCameras) {
    if (c.name.length == videoName.length && memcmp(c.name.text, videoName.text, videoName.length) == 0) return &c;
  }
  return nullptr;
}

}  // namespace

// Replays up to the start of the recording, then writes a row when an augmented position arrives
// or the gimbal moves. Each pass of the loop first looks at the state left by the previous step
// and then takes the next one, so a row's time is that of the entry already applied.
void exportFmvCsv(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName,
                  u32 initialAurexDropCount, i64 recordingStart, i64 recordingDuration, i32 altitudeSourceFlag,
                  const String& videoName, ByteWriter* table, ByteWriter* timeShift) {
  writeCString(
      "UNIX Time Stamp,Sensor Latitude,Sensor Longitude,Sensor True "
      "Altitude,Platform True Airspeed,"
      "Platform Pitch Angle,Platform Roll Angle,Platform Heading "
      "Angle,Sensor Relative Azimuth Angle,"
      "Sensor Relative Elevation Angle,Sensor Relative Roll "
      "Angle,Sensor Horizontal Field of View,"
      "Sensor Vertical Field of View\n",
      table);
  initFlightLogReplay(replay, logName, initialAurexDropCount);
  i64 cursor = 0;
  replayExportTo(&cursor, index->startTime, index, replay);
  replayExportTo(&cursor, recordingStart, index, replay);
  Quaternion remembered = replay->drone.gimbal.attitude;
  // Asks for one row stamped with the start of the recording itself, built from the state reached
  // by then. It is dropped if the gimbal or the camera is not known yet.
  bool startPending = recordingStart > index->startTime;
  ExportStep last = {0, 0, nullptr, 0};
  i64 lastRowTime = 0, firstRowTime = 0;
  bool anyRow = false;
  i64 end = recordingStart + recordingDuration;
  while (cursor < index->entryCount && last.type != FlightLogReplayNoEntry) {
    const Quaternion& gimbal = replay->drone.gimbal.attitude;
    bool trigger =
        startPending || last.type == FlightLogAugmentedPosition || memcmp(&gimbal, &remembered, sizeof gimbal) != 0;
    i64 rowTime = startPending ? recordingStart : last.time;
    const RecordableCamera* camera = cameraRecording(&replay->drone, videoName);
    // Times must rise strictly, so several entries with the same time give one row.
    if (trigger && !allZero(gimbal) && rowTime > lastRowTime && camera) {
      writeFmvRow(replay, rowTime, altitudeSourceFlag, camera, table);
      lastRowTime = rowTime;
      if (!anyRow) firstRowTime = rowTime;
      anyRow = true;
    }
    startPending = false;
    // gimbal refers to the live replay, so its value has to be copied before the next step
    // overwrites it.
    remembered = gimbal;
    last = stepExportReplay(&cursor, end, index, replay);
  }
  // The shift table stays empty when the first row falls on the start of the recording. If the
  // recording starts at 10000 and the first row is at 10250, the shift is -250 ms.
  if (recordingStart != firstRowTime) {
    writeCString(
        "Elapsed Time into video (days.hours:minutes:seconds),\"Time Shift "
        "(seconds).  Video relative to "
        "metadata. If video lags footprint, use negative values\"\n0.00:00:00,",
        timeShift);
    writeMillisecondsAsSeconds(recordingStart - firstRowTime, timeShift);
    writeByte('\n', timeShift);
  }
}
