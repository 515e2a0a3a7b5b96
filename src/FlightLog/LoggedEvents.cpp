/*
 * Turns controller input, changed settings and mission starts into compact binary records and
 * hands them to writeFlightLogEntry. Each record is built in a stack buffer through a ByteWriter,
 * whose final position is the length passed on. The logger keeps the last controller state and a
 * settings snapshot: the controller path compares with its copy to write only differences and then
 * refreshes it, while the settings path updates its copy after writing. A mission is written
 * whole, with counts and record sizes ahead of its lists.
 */
#include "FlightLog/LoggedEvents.h"

#include <cstring>

#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Foundation/GeoCoordinates.h"
#include "Mission/TransectRegion.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/WindowInput.h"

namespace {

// A count byte of 255 announces that the real count follows in 16 bits.
enum : u8 { WaypointCountEscape = 255 };

void writeF64(f64 value, ByteWriter* w) {
  u64 bits;
  // Copying the bytes keeps the exact bit pattern, NaN included, without reading the value through
  // a pointer of another type.
  memcpy(&bits, &value, 8);
  writeU64Le(bits, w);
}

void writeLatitudeLongitude(MapPoint point, ByteWriter* w) {
  LngLat p = mapPointToLngLat(point);
  writeF64(p.latitude, w);
  writeF64(p.longitude, w);
}

// The size code doubles as the type of a setting. The kind derived from it goes first in the
// record and tells how to read the value bytes.
u8 settingValueKind(u32 sizeCode) {
  switch (sizeCode) {
    case 256: return SettingValueText;
    case 1:
    case 2: return SettingValueInteger;
    case 8: return SettingValueReal;
    case 24: return SettingValueAddress;
    default: return SettingValueEnumeration;  // 4, and the plot axes (2,008) without a value
  }
}

void writeSettingValue(const PreferenceDescriptor& d, const u8* field, ByteWriter* w) {
  switch (d.sizeCode) {
    case 4: {
      u32 value;
      memcpy(&value, field, 4);
      // An enumeration is stored by name, not by number; without a name list, or with a number
      // past its end, the value stays empty.
      if (d.valueNames && value < d.valueNameCount) writeCString(d.valueNames[value], w);
      break;
    }
    case 256: {
      const String* text = (const String*)field;
      writeBytes(text->text, text->length, w);
      break;
    }
    case 1: writeU64Le(field[0], w); break;
    // One- and two-byte integers are both widened to eight bytes, so the integer kind has a single
    // width.
    case 2: writeU64Le(loadU16Le(field), w); break;
    case 8: writeBytes(field, 8, w); break;
    case 24: {
      const AddressRecord* a = (const AddressRecord*)field;
      const u8* bytes = (const u8*)a;
      writeU16Le(a->port, w);
      writeByte(a->family, w);
      writeBytes(bytes + 8, 4, w);
      // The length depends on the family: 7 bytes with the first four address bytes alone, 19 for
      // IPv6 and 25 for Bluetooth, which adds the record's first six bytes at the end.
      if (a->family == AddressFamilyIpv6 || a->family == AddressFamilyBluetooth) writeBytes(bytes + 12, 12, w);
      if (a->family == AddressFamilyBluetooth) writeBytes(bytes, 6, w);
      break;
    }
    default: break;  // a plot axis: no value
  }
}

}  // namespace

// The record is the kind, the key's length, the key, the value's length and the value. The value's
// length is reserved first and patched once the value is written.
void writeSettingRecord(const Preferences* preferences, i32 row, ByteWriter* w) {
  const PreferenceDescriptor& d = preferenceDescriptors[row];
  writeByte(settingValueKind(d.sizeCode), w);
  i64 keyLength = (i64)strlen(d.key);
  writeByte((u8)keyLength, w);
  writeBytes(d.key, keyLength, w);
  LengthFieldMark count = reserveLengthField(LengthFieldU8, w);
  i64 valueStart = w->position;
  writeSettingValue(d, (const u8*)preferences + d.member, w);
  // A value cut at the buffer's end counts what was written.
  i64 end = w->position < w->capacity ? w->position : w->capacity;
  w->position = end;
  // The overflow mark is cleared only after the position is back inside the buffer, so the
  // shortened record counts as complete.
  w->overflow = 0;
  patchLengthField(&count, (u64)(end - valueStart));
}

void logSettingChange(FlightLogger* logger, const Preferences* preferences, i64 time, i32 row) {
  const PreferenceDescriptor& d = preferenceDescriptors[row];
  u8 record[SettingRecordBufferSize];
  ByteWriter w = makeByteWriter(record, sizeof record);
  writeSettingRecord(preferences, row, &w);
  writeFlightLogEntry(logger, time, FlightLogPreference, record, w.position);
  // The snapshot is updated after the entry is written. The size code serves as the byte count
  // here, so it must equal the member's real size.
  memcpy((u8*)&logger->settingsSnapshot + d.member, (const u8*)preferences + d.member, d.sizeCode);
}

void logControllerState(FlightLogger* logger, const GamePadState* controller, const KeyboardState* keys) {
  if (!logger) return;
  i64 now = programClock();
  LoggedControllerState* last = &logger->lastControllerState;
  // A change of pad kind also writes the axes, even if none of them moved.
  bool axesChanged = controller->padKind != last->kind;
  // A NaN differs even from itself, so an axis that holds one writes a record on each call.
  for (u32 i = 0; i < FlightLogAxisCount; ++i) axesChanged |= controller->axes[i] != last->axes[i];  // NaN too
  if (axesChanged) {
    u8 record[AxesRecordSize];
    ByteWriter w = makeByteWriter(record, sizeof record);
    writeByte((u8)controller->padKind, &w);
    writeByte((u8)controller->holdFlag, &w);
    for (f32 axis : controller->axes) writeF32Le(axis, &w);
    writeFlightLogEntry(logger, now, FlightLogControllerAxes, record, w.position);
  }
  // The entry is the bare name; its length is the entry's length.
  if (!stringsEqual(controller->name, last->modelName)) {
    writeFlightLogEntry(logger, now, FlightLogControllerModel, controller->name.text, controller->name.length);
  }
  for (u32 word = 0; word < FlightLogKeyWordCount; ++word) {
    // The exclusive or leaves a bit for each key that changed, and the loop takes them lowest
    // first, so one call can write several entries.
    u64 changed = keys->keyDown[word] ^ logger->lastKeyWords[word];
    while (changed) {
      u32 bit = (u32)__builtin_ctzll(changed);
      changed &= changed - 1;
      // Bit 6 of word 1 is key 70, stored as the bytes 70, 0 with the low byte first.
      u8 index[2] = {(u8)(word * 64 + bit), (u8)((word * 64 + bit) >> 8)};
      bool pressed = (keys->keyDown[word] >> bit) & 1;
      writeFlightLogEntry(logger, now, pressed ? FlightLogButtonPressed : FlightLogButtonReleased, index, 2);
    }
    logger->lastKeyWords[word] = keys->keyDown[word];
  }
  // The stored state is replaced only after all comparisons above have used it.
  last->kind = controller->padKind;
  last->emulated = controller->holdFlag;
  last->modelName = controller->name;
  memcpy(last->axes, controller->axes, sizeof last->axes);
}

// Field order and widths are the format, and MissionRecordCapacity is computed from them, so a
// change here needs the constants in the header changed too.
void writeMissionRecord(const WaypointMissionEditor* missionEditor, const TransectRegion* transect,
                        const Preferences* p, ByteWriter* w) {
  i32 waypoints = missionEditor->waypointCount;
  waypoints = waypoints < 0 ? 0 : waypoints > WaypointCapacity ? WaypointCapacity : waypoints;
  writeByte(MissionWaypointRecordSize, w);
  // 254 waypoints take one byte, while 300 are written as 255, 44, 1.
  if (waypoints < WaypointCountEscape) {
    writeByte((u8)waypoints, w);
  } else {
    writeByte(WaypointCountEscape, w);
    writeU16Le((u16)waypoints, w);
  }
  for (i32 i = 0; i < waypoints; ++i) {
    const Waypoint& wp = missionEditor->waypoints[i];
    writeLatitudeLongitude(wp.point, w);
    writeF64(wp.altitude, w);
    writeU32Le(wp.uploadSequence, w);
    // These fields add up to 29 bytes: three reals, a 32-bit sequence and one byte, matching
    // MissionWaypointRecordSize.
    writeByte((u8)wp.ignitePreviousSegment, w);
  }
  i32 vertices = transect->vertexCount;
  vertices = vertices < 0 ? 0 : vertices > (i32)TransectVertexCapacity ? (i32)TransectVertexCapacity : vertices;
  writeByte(MissionVertexRecordSize, w);
  writeByte((u8)vertices, w);
  for (i32 i = 0; i < vertices; ++i) writeLatitudeLongitude(transect->vertices[i], w);
  // From here on the record has a fixed layout of 92 bytes: the two reference coordinates and
  // eleven settings.
  writeF64(missionEditor->referencePosition.latitude, w);
  writeF64(missionEditor->referencePosition.longitude, w);
  writeF64(p->waypointMissionCruiseSpeedMS, w);
  writeF64(p->waypointCurveRangeM, w);
  writeU32Le(p->waypointSnapAltitudeMode, w);
  writeF64(p->waypointSnapAltitudeAboveGroundLevelM, w);
  writeF64(p->waypointSnapAltitudeAboveTakeoffLocationM, w);
  writeU32Le(p->verticalFlightPathToFirstWaypoint, w);
  writeF64(p->aurexDropSpacingM, w);
  writeU32Le(p->transectUsage, w);
  writeF64(p->transectZigZagHeadingDegrees, w);
  writeF64(p->transectSpacingMeters, w);
  writeF64(p->transectOvershootDistanceMeters, w);
}

void logMissionStart(FlightLogger* logger, i64 time, const WaypointMissionEditor* missionEditor,
                     const TransectRegion* transect, const Preferences* preferences) {
  // Preferences are not tested here, so a caller must pass them.
  if (!logger || !missionEditor || !transect) return;
  // The header writes 999 and 100 as plain numbers; this stops the build if the real capacities
  // move away from them.
  static_assert(WaypointCapacity == 999 && TransectVertexCapacity == 100, "the record's capacity");
  u8 record[MissionRecordCapacity];
  ByteWriter w = makeByteWriter(record, sizeof record);
  writeMissionRecord(missionEditor, transect, preferences, &w);
  writeFlightLogEntry(logger, time, FlightLogStartedMission, record, w.position);
}
