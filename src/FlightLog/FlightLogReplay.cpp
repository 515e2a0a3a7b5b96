/*
 * Steps through an indexed flight log one entry per call, feeding each into a FlightLogReplay
 * record. replayEntry first fills the gap before the entry with frames at a fixed step, then
 * dispatches on the entry's type: datagrams move the clocks, go through a receive path and run one
 * frame, while the other decoded types write straight into the record. A read-only flag swaps full
 * drone control for a frame that only reads the cameras. The record must be initialised before the
 * first entry, and its clocks stay at zero until a datagram arrives.
 */
#include "FlightLog/FlightLogReplay.h"

#include <cmath>
#include <cstring>

#include "Cameras/NextVision.h"
#include "DroneLink/ControlIpDrone.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/LinkStatistics.h"
#include "FlightLog/LogPositions.h"
#include "FlightLog/LoggedEvents.h"
#include "Foundation/BitSet.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Foundation/TextParsing.h"
#include "KmzEditor/DroneTrace.h"
#include "OsLayer/PageAllocation.h"

namespace {

const u32 MissionSettingCount = 11;

f64 readF64At(const u8* payload, u64 length, u64* cursor) { return readF64Le(payload, length, cursor); }

// A latitude and longitude pair back into a map point.
MapPoint mapPointOf(f64 latitude, f64 longitude) {
  return MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)};
}

// Subtracting after the first test keeps a huge width from wrapping a sum. With length 20, cursor
// 16 and width 8, 4 bytes remain and the answer is false.
bool covers(u64 length, u64 cursor, u64 width) { return cursor <= length && width <= length - cursor; }

// The two clocks must move together: a time 1500 ms after baseTime gives a replayClock of
// 1,500,000.
void setClocks(FlightLogReplay* replay, const FlightLogIndex* index, i64 time) {
  replay->replayTime = time;
  replay->replayClock = (time - index->baseTime) * 1000;
}

// One frame of the world between datagrams, as the live frame runs it.
void simulateFrame(FlightLogReplay* replay, u32 positionReceived, bool updateStatistics, AudioMixer* sound,
                   const VoiceClip* voiceClips) {
  i64 now = replay->replayClock;
  i64 wallTime = replay->replayTime + UnixEpochMsSince1601;
  Drone* drone = &replay->drone;
  u16 ownIds = (u16)(replay->preferences.appSystemId << 8 | replay->preferences.appComponentId);
  CameraDriverLink cameraLink = {&replay->commandSocket, drone->linkAddress, &drone->linkSequence, ownIds,
                                 &replay->outgoing, nullptr};
  controlIpDrone(&replay->commandSocket, &replay->outgoing, 100, &cameraLink, positionReceived, nullptr, sound,
                 voiceClips, nullptr, &replay->missionEditor, &replay->transectRegion, &replay->kmzEditor,
                 &replay->logger, &replay->preferences, drone, &replay->gamePad, &replay->keys, LngLat{0, 0}, now,
                 wallTime, &replay->aurexDrops);
  if (updateStatistics) {
    updateLinkStatistics(&replay->incoming, (u64)now);
    updateLinkStatistics(&replay->outgoing, (u64)now);
  }
  DronePosition trace = getDroneTracePosition(&drone->vehicle);
  traceDronePath(&replay->kmzEditor, &trace);
  // The key state becomes the previous one only after the frame has run, so the frame can tell a
  // fresh press from a held key. Dropping the typed count keeps input from reaching a second
  // frame.
  memcpy(replay->keys.previousKeyDown, replay->keys.keyDown, sizeof replay->keys.keyDown);
  replay->keys.typedCount = 0;
}

// The frame of a replay that only reads: the camera drivers' account of
// what the cameras reported, nothing that would command the vehicle.
void readFrame(FlightLogReplay* replay) {
  Drone* drone = &replay->drone;
  u16 ownIds = (u16)(replay->preferences.appSystemId << 8 | replay->preferences.appComponentId);
  CameraDriverLink cameraLink = {&replay->commandSocket, drone->linkAddress, &drone->linkSequence, ownIds,
                                 &replay->outgoing, nullptr};
  u32 driverRan = readCameraDevices(drone, &cameraLink, &replay->preferences, &replay->logger, &replay->gamePad,
                                    &replay->keys, replay->replayClock, replay->replayTime + UnixEpochMsSince1601,
                                    replay->cameraFrameClear);
  replay->cameraFrameClear = !driverRan;
  memcpy(replay->keys.previousKeyDown, replay->keys.keyDown, sizeof replay->keys.keyDown);
  replay->keys.typedCount = 0;
}

void runFrame(FlightLogReplay* replay, u32 positionReceived, bool updateStatistics, AudioMixer* sound,
              const VoiceClip* voiceClips, bool readOnly) {
  if (readOnly) {
    readFrame(replay);
    return;
  }
  simulateFrame(replay, positionReceived, updateStatistics, sound, voiceClips);
  // Full control may have written the camera records, so a later reading frame must not take them
  // as cleared.
  replay->cameraFrameClear = 0;
}

void replayDatagram(FlightLogReplay* replay, const u8* payload, u16 length, AudioMixer* sound,
                    const VoiceClip* voiceClips, bool readOnly) {
  AddressRecord source = replay->drone.linkAddress;
  u32 position = processDroneLinkBytes(source, payload, length, 0, &replay->commandSocket, &replay->outgoing,
                                       &replay->incoming, sound, voiceClips, &replay->takeoff, &replay->drone,
                                       &replay->logger, &replay->preferences, &replay->missionEditor,
                                       &replay->aurexDrops, &replay->kobaDrops, replay->replayClock,
                                       replay->replayTime + UnixEpochMsSince1601, nullptr, nullptr);
  runFrame(replay, position, true, sound, voiceClips, readOnly);
}

// The camera link's datagrams only ever fed the NextVision telemetry.
void replayCameraDatagram(FlightLogReplay* replay, const u8* payload, u16 length, AudioMixer* sound,
                          const VoiceClip* voiceClips, bool readOnly) {
  Drone* drone = &replay->drone;
  MavlinkFrame frame = {};
  for (i32 at = 0;;) {
    // One datagram may hold several messages, so parsing resumes at the returned offset. A false
    // start is skipped while buffered bytes remain, and the loop ends once no complete frame can
    // be had.
    at = parseMavlinkBytes(&frame, payload, at, length);
    while (!frame.ready && frame.fillCount > 0) skipMavlinkFalseStart(&frame);
    if (!frame.ready) break;
    if (handleNextVisionMessage(&frame, &drone->nextVision, &drone->sharedCamera.captures, replay->replayClock)) {
      drone->deviceKind = DeviceKindNextVision;
    }
  }
  runFrame(replay, 0, true, sound, voiceClips, readOnly);
}

// A replay record is large (its editors hold room for every waypoint,
// vertex and drawing, 19 MB in all) and a replay writes little of it: work
// on it goes by chunks, and a chunk that holds only zeros is left alone.
enum : i64 { ReplayChunkBytes = 4096 };
const u8 zeroChunk[ReplayChunkBytes] = {};

bool chunkHoldsZeros(const u8* chunk, i64 length) { return memcmp(chunk, zeroChunk, (size_t)length) == 0; }

void clearChunk(u8* chunk, i64 length) {
  if (length > 0 && !chunkHoldsZeros(chunk, length)) memset(chunk, 0, (size_t)length);
}

// Only the pages the system holds are looked at: the rest were never
// touched and read as zeros, and looking at them would fault each one in
// (the record is 19 MB, and a replay writes little of it).
void zeroWrittenChunks(u8* bytes, i64 size) {
  const i64 page = MemoryPageBytes;
  static_assert(ReplayChunkBytes == MemoryPageBytes, "a chunk is a page");
  // Rounds up to a page boundary: an address of 4100 becomes 8192, leaving the 4092 bytes before
  // it as the head.
  u8* first = (u8*)(((uintptr_t)bytes + page - 1) & ~(uintptr_t)(page - 1));
  u8* end = bytes + size;
  i64 pages = first < end ? (end - first) / page : 0;
  // Without a whole page, first may lie past end, and clearing up to it would overrun the range.
  if (pages == 0) {
    clearChunk(bytes, size);
    return;
  }
  clearChunk(bytes, first - bytes);
  u8 held[sizeof(FlightLogReplay) / ReplayChunkBytes + 1];
  for (i64 done = 0; done < pages;) {
    i64 batch = pages - done < (i64)sizeof held ? pages - done : (i64)sizeof held;
    findHeldPages(first + done * page, batch, held);
    for (i64 i = 0; i < batch; ++i) {
      if (held[i]) clearChunk(first + (done + i) * page, page);
    }
    done += batch;
  }
  u8* tail = first + pages * page;
  clearChunk(tail, end - tail);
}

}  // namespace

// Compares the source chunk by chunk and writes just the chunks that hold something. The target
// must therefore be all zeros on entry: a stale byte would survive wherever the source chunk is
// zero.
void copyFlightLogReplay(FlightLogReplay* zeroedTarget, const FlightLogReplay* source) {
  // Chunks of zeros are not written: the target's pages behind them are never
  // touched, so a fresh page allocation stays mostly unbacked.
  u8* target = (u8*)zeroedTarget;
  const u8* from = (const u8*)source;
  i64 size = (i64)sizeof *source;
  for (i64 at = 0; at < size; at += ReplayChunkBytes) {
    i64 length = size - at < ReplayChunkBytes ? size - at : ReplayChunkBytes;
    if (!chunkHoldsZeros(from + at, length)) memcpy(target + at, from + at, (size_t)length);
  }
}

void initFlightLogReplay(FlightLogReplay* replay, const String& logName, u32 initialAurexDropCount) {
  // Reading a fresh record through for written chunks would touch every one
  // of its 19 MB of pages (the first log opened after start paid a fault for
  // each, a sixth of its brief).
  if (replay->initialised) {
    u64 dudBits[sizeof replay->kobaDrops.dudBits / 8];
    memcpy(dudBits, replay->kobaDrops.dudBits, sizeof dudBits);
    zeroWrittenChunks((u8*)replay, (i64)sizeof *replay);
    memcpy(replay->kobaDrops.dudBits, dudBits, sizeof dudBits);
  }
  replay->initialised = 1;
  setDefaultSettings(&replay->preferences);
  replay->preferences.mavlinkConnection.droneAddress = AddressRecord{};
  replay->logger.path = logName;
  replay->aurexDrops.takeoffDropCount = (i32)initialAurexDropCount;
  replay->aurexDrops.lastKnownDropCount = (i32)initialAurexDropCount;
}

// Replaces the planned mission from one entry: waypoints, transect vertices, reference position,
// then settings. Each list carries its own record size, and the method returns at the first part
// the payload cuts short, leaving the parts after it as they were.
void replayMissionEntry(FlightLogReplay* replay, const u8* payload, u64 length) {
  WaypointMissionEditor* editor = &replay->missionEditor;
  TransectRegion* transect = &replay->transectRegion;
  Preferences* p = &replay->preferences;
  u64 cursor = 0;
  u8 waypointSize = readU8(payload, length, &cursor);
  u32 count = readU8(payload, length, &cursor);
  // A count byte of 255 is an escape: the real count follows in two bytes. The vertex count below
  // has no such escape.
  if (count == 255) count = readU16Le(payload, length, &cursor);
  // Only records the payload holds whole become waypoints; past the first
  // 999 they are stepped over by their size.
  u64 held = waypointSize > 0 ? (length - cursor) / waypointSize : 0;
  u32 taken = count < (u32)WaypointCapacity ? count : (u32)WaypointCapacity;
  if (held < taken) taken = (u32)held;
  for (u32 i = 0; i < taken; ++i) {
    // Each record starts at its index times the logged size, and its reads stop at its own end.
    // The fields read take 29 bytes, so with a size of 40 the last 11 are passed over.
    u64 at = cursor + (u64)i * waypointSize, end = at + waypointSize;
    Waypoint* w = &editor->waypoints[i];
    f64 latitude = readF64Le(payload, end, &at);
    f64 longitude = readF64Le(payload, end, &at);
    w->point = mapPointOf(latitude, longitude);
    w->altitude = readF64Le(payload, end, &at);
    w->uploadSequence = readU32Le(payload, end, &at);
    w->ignitePreviousSegment = readU8(payload, end, &at);
    w->id = ++editor->lastId;
    w->uploadState = i == 0 && p->verticalFlightPathToFirstWaypoint == 0 ? 2 : 1;
  }
  editor->waypointCount = (i32)taken;
  if (held < count) return;  // a cut list: nothing after it is there either
  // Advances by the stated count, not by the number taken, so the vertices are found even when
  // surplus waypoints were dropped.
  cursor += (u64)count * waypointSize;
  u8 vertexSize = readU8(payload, length, &cursor);
  u32 vertices = readU8(payload, length, &cursor);
  u64 heldVertices = vertexSize > 0 ? (length - cursor) / vertexSize : 0;
  u32 keptVertices = vertices < TransectVertexCapacity ? vertices : (u32)TransectVertexCapacity;
  if (heldVertices < keptVertices) keptVertices = (u32)heldVertices;
  for (u32 i = 0; i < keptVertices; ++i) {
    u64 at = cursor + (u64)i * vertexSize, end = at + vertexSize;
    f64 latitude = readF64Le(payload, end, &at);
    f64 longitude = readF64Le(payload, end, &at);
    transect->vertices[i] = mapPointOf(latitude, longitude);
  }
  transect->vertexCount = (i32)keptVertices;
  if (heldVertices < vertices) return;
  cursor += (u64)vertices * vertexSize;
  if (!covers(length, cursor, 16)) return;
  editor->referencePosition.latitude = readF64At(payload, length, &cursor);
  editor->referencePosition.longitude = readF64At(payload, length, &cursor);
  editor->referenceSource = ReferenceSourceHome;
  // The eleven mission settings, each only when the payload holds it.
  struct Field {
    // Pairs a preference with its byte width in the payload. The bytes are copied as they are, so
    // the width must equal the preference's own size and the rows must stay in logged order.
    void* setting;
    u32 width;
  } fields[MissionSettingCount] = {
      {&p->waypointMissionCruiseSpeedMS, 8},
      {&p->waypointCurveRangeM, 8},
      {&p->waypointSnapAltitudeMode, 4},
      {&p->waypointSnapAltitudeAboveGroundLevelM, 8},
      {&p->waypointSnapAltitudeAboveTakeoffLocationM, 8},
      {&p->verticalFlightPathToFirstWaypoint, 4},
      {&p->aurexDropSpacingM, 8},
      {&p->transectUsage, 4},
      {&p->transectZigZagHeadingDegrees, 8},
      {&p->transectSpacingMeters, 8},
      {&p->transectOvershootDistanceMeters, 8},
  };
  // Stops at the first setting not wholly present. With 24 bytes left the first three take 20, and
  // the fourth needs 8 but finds 4, so it and the later ones keep their values.
  for (const Field& f : fields) {
    if (!covers(length, cursor, f.width)) return;
    readBytes(f.setting, f.width, payload, length, &cursor);
  }
}

void replayGeofenceEntry(FlightLogReplay* replay, const u8* payload, u64 length) {
  AurexGeofence* g = &replay->geofence;
  u64 cursor = 0;
  if (length < 1) return;
  u32 count = readU8(payload, length, &cursor);
  if (count > GeofenceVertexCapacity) count = GeofenceVertexCapacity;
  // Each vertex takes 16 bytes: a payload of 40 leaves 39 after the count, so at most 2 vertices
  // are kept.
  u32 held = (u32)((length - cursor) / 16);
  if (held < count) count = held;
  for (u32 i = 0; i < count; ++i) {
    f64 latitude = readF64Le(payload, length, &cursor);
    f64 longitude = readF64Le(payload, length, &cursor);
    g->vertices[i] = mapPointOf(latitude, longitude);
  }
  g->vertexCount = (i32)count;
}

// Measures the flight from one logged position to the next, and sets the offset between the logged
// position and the one the vehicle itself reported. An entry under 16 bytes changes nothing.
void replayPositionEntry(FlightLogReplay* replay, const u8* payload, u64 length) {
  if (length < 16) return;
  u64 cursor = 0;
  f64 latitude = readF64Le(payload, length, &cursor);
  f64 longitude = readF64Le(payload, length, &cursor);
  LngLat logged = {longitude, latitude};
  if (replay->lastPosition.longitude != 0 || replay->lastPosition.latitude != 0) {
    f64 step = sqrt(getSquaredGroundDistance(replay->lastPosition, logged));
    replay->lastStepDistance = step;
    replay->distanceFlown += step;
  }
  replay->lastPosition = logged;
  VehicleState* v = &replay->drone.vehicle;
  // No offset is worked out until the vehicle has reported a position, since subtracting zeros
  // would give the whole coordinate as the offset.
  if (v->position.latitude != 0 || v->position.longitude != 0) {
    v->latitudeOffset = latitude - v->position.latitude;
    v->longitudeOffset = longitude - v->position.longitude;
  }
  f32* altitudes[3] = {&replay->altitudeAgl, &replay->altitudeMslFromElevationMap,
                       &replay->altitudeMslFromInputtedTakeoffElevation};
  // The altitudes start at byte 24; the 8 bytes after the coordinates are passed over. An entry of
  // 32 bytes fills the first two and leaves the third as it was.
  cursor = 24;
  for (f32* a : altitudes) {
    if (covers(length, cursor, 4)) *a = readF32Le(payload, length, &cursor);
  }
  replay->positionEntryCount += 1;
}

void replayControllerModelEntry(FlightLogReplay* replay, const u8* payload, u64 length) {
  replay->gamePad.name = stringFromUtf8Bytes(payload, (i64)length);
}

void replayVideoStatisticsEntry(FlightLogReplay* replay, const u8* payload, u64 length) {
  u32* fields[4] = {&replay->videoPacketsReceived, &replay->videoPacketsDropped, &replay->videoWidth,
                    &replay->videoHeight};
  u64 cursor = 16;
  for (u32* f : fields) {
    if (covers(length, cursor, 4)) *f = readU32Le(payload, length, &cursor);
  }
}

// Overlays one logged preference: a kind byte, a length-prefixed key, then a length-prefixed
// value. The descriptor table supplies the field's place and size, and a value is written only
// when its kind fits that size; an unknown key or an unfit value leaves the setting alone.
void replaySettingEntry(FlightLogReplay* replay, const u8* payload, u64 length) {
  Preferences* p = &replay->preferences;
  u64 cursor = 0;
  u8 kind = readU8(payload, length, &cursor);
  u8 keyLength = readU8(payload, length, &cursor);
  const u8* key = payload + cursor;
  bool keyHeld = covers(length, cursor, keyLength);
  cursor += keyHeld ? keyLength : 0;
  u8 valueLength = readU8(payload, length, &cursor);
  const u8* value = payload + cursor;
  // The value is clipped to the bytes present, so a cut text is still taken in part, while the
  // fixed-size kinds check valueHeld before copying.
  u64 valueHeld = covers(length, cursor, valueLength) ? valueLength : (cursor < length ? length - cursor : 0);
  for (i32 row = 0; keyHeld && row < PreferenceCount; ++row) {
    const PreferenceDescriptor& d = preferenceDescriptors[row];
    if (strlen(d.key) != keyLength || memcmp(d.key, key, keyLength) != 0) continue;
    u8* field = (u8*)p + d.member;
    u64 at = 0;
    if (kind == SettingValueEnumeration && d.sizeCode == 4) {
      for (u64 n = 0; d.valueNames && n < d.valueNameCount; ++n) {
        if (equalsIgnoringCase(d.valueNames[n], value, (i64)valueHeld)) {
          u32 index = (u32)n;
          memcpy(field, &index, 4);
          break;
        }
      }
    } else if (kind == SettingValueInteger && (d.sizeCode == 1 || d.sizeCode == 2) && valueHeld >= d.sizeCode) {
      memcpy(field, value, d.sizeCode);
    } else if (kind == SettingValueReal && d.sizeCode == 8 && valueHeld >= 8) {
      memcpy(field, value, 8);
    } else if (kind == SettingValueText && d.sizeCode == 256) {
      *(String*)field = stringFromBytes(value, (i64)valueHeld);
    } else if (kind == SettingValueAddress && d.sizeCode == 24 && valueHeld >= 7) {
      // Port, family and four bytes make the 7-byte minimum. IPv6 and Bluetooth read 12 more, 19
      // in all, and Bluetooth another 6, 25 in all, placed at the start of the record. The record
      // is zeroed first, so the parts a family lacks stay zero.
      AddressRecord a = {};
      u8* bytes = (u8*)&a;
      a.port = readU16Le(value, valueHeld, &at);
      a.family = readU8(value, valueHeld, &at);
      readBytes(bytes + 8, 4, value, valueHeld, &at);
      if (a.family == AddressFamilyIpv6 || a.family == AddressFamilyBluetooth) {
        readBytes(bytes + 12, 12, value, valueHeld, &at);
      }
      if (a.family == AddressFamilyBluetooth) readBytes(bytes, 6, value, valueHeld, &at);
      *(AddressRecord*)field = a;
    }
    break;
  }
  // A replayed drone control never reaches a real drone.
  p->mavlinkConnection.droneAddress = AddressRecord{};
}

void replayControllerAxesEntry(FlightLogReplay* replay, const u8* payload, u64 length) {
  if (length < 2) return;
  replay->gamePad.padKind = payload[0];
  replay->gamePad.holdFlag = payload[1];
  if (length < 6) return;
  u64 cursor = 2;
  for (f32& axis : replay->gamePad.axes) {
    // An axis the payload does not hold ends the loop, and it and the later ones keep their last
    // values: 14 bytes give at most three axes.
    if (!covers(length, cursor, 4)) break;
    axis = readF32Le(payload, length, &cursor);
  }
}

void replayStreamUrlEntry(FlightLogReplay* replay, const u8* payload, u64 length) {
  u64 cursor = 1;
  u8 count = readU8(payload, length, &cursor);
  // The stated count is clipped to what follows it: a 12-byte payload with a count of 20 yields
  // the 10 bytes after the first two.
  u64 held = cursor < length ? length - cursor : 0;
  replay->announcedStreamUrl = stringFromUtf8Bytes(payload + cursor, (i64)(count < held ? count : held));
}

namespace {

// Advances the replay by at most one entry for both public stepping functions. It may run gap
// frames and still consume nothing, in which case the cursor stays where it was and a call with a
// later target goes on from there.
ReplayStep replayEntry(i64* cursor, i64 targetTime, i64 step, AudioMixer* sound, const VoiceClip* voiceClips,
                       const FlightLogIndex* index, FlightLogReplay* replay, bool readOnly) {
  ReplayStep none = {replay->replayTime, replay->replayClock, nullptr, FlightLogReplayNoEntry, 0, 0};
  if (*cursor < 0 || *cursor >= index->entryCount) return none;
  i64 i = *cursor;
  u32 type = index->entryTypes[i];
  const u8* payload = flightLogEntryPayload(index, i);
  u16 length = flightLogEntryLength(index, i);
  i64 t = flightLogEntryTime(index, i);
  if (step < 1) step = 1;
  // Before the first datagram the clock is 0, and filling the gap from there would mean frames all
  // the way from the Unix epoch.
  if (replay->replayTime != 0) {
    // Frames run strictly before both the target and the entry. From 1000 with step 10, an entry
    // at 1035 and a target of 1100 give frames at 1010, 1020 and 1030.
    while (replay->replayTime + step < targetTime && replay->replayTime + step < t) {
      setClocks(replay, index, replay->replayTime + step);
      runFrame(replay, 0, false, sound, voiceClips, readOnly);
    }
  }
  // The entry lies beyond the target, so the cursor stays on it. The result was filled in before
  // the gap frames ran, so its clocks are taken again.
  if (t > targetTime && i >= index->headerEnd) {
    none.replayTime = replay->replayTime;
    none.replayClock = replay->replayClock;
    return none;
  }
  switch (type) {
    case FlightLogKeptMavlink:
    case FlightLogIncomingMavlink:
    case FlightLogSilvusRssiReport:
      setClocks(replay, index, t);
      replayDatagram(replay, payload, length, sound, voiceClips, readOnly);
      break;
    case FlightLogOtherLinkMavlink:
      setClocks(replay, index, t);
      replayCameraDatagram(replay, payload, length, sound, voiceClips, readOnly);
      break;
    case FlightLogStartedMission: replayMissionEntry(replay, payload, length); break;
    case FlightLogPayloadGeofence: replayGeofenceEntry(replay, payload, length); break;
    case FlightLogAugmentedPosition: replayPositionEntry(replay, payload, length); break;
    case FlightLogButtonReleased:
    case FlightLogButtonPressed: {
      u64 at = 0;
      u32 key = length == 1 ? payload[0] : readU16Le(payload, length, &at);
      // The bound keeps the word index at 4 or less: key 319 is bit 63 of word 4, and key 70 is
      // bit 6 of word 1.
      if (length == 0 || key >= 320) break;
      if (type == FlightLogButtonPressed) pressKey((i32)key, &replay->keys);
      else replay->keys.keyDown[key / 64] &= ~(1ull << (key % 64));
      break;
    }
    case FlightLogControllerModel: replayControllerModelEntry(replay, payload, length); break;
    case FlightLogVideoStreamStatus: replayVideoStatisticsEntry(replay, payload, length); break;
    case FlightLogPreference: replaySettingEntry(replay, payload, length); break;
    case FlightLogControllerAxes: replayControllerAxesEntry(replay, payload, length); break;
    case FlightLogRtspUrl: replayStreamUrlEntry(replay, payload, length); break;
    default: break;  // outgoing datagrams, the Header, edits and unknown types
  }
  *cursor = i + 1;
  // Entries of types not handled above are consumed and reported as well, so a caller can act on
  // them, for instance by passing an Edit payload to applyChargeVerdict.
  return ReplayStep{replay->replayTime, replay->replayClock, payload, type, length, 0};
}

}  // namespace

ReplayStep replayFlightLogTo(i64* cursor, i64 targetTime, i64 step, AudioMixer* sound, const VoiceClip* voiceClips,
                             const FlightLogIndex* index, FlightLogReplay* replay) {
  return replayEntry(cursor, targetTime, step, sound, voiceClips, index, replay, false);
}

ReplayStep replayFlightLogStateTo(i64* cursor, i64 targetTime, i64 step, const FlightLogIndex* index,
                                  FlightLogReplay* replay) {
  return replayEntry(cursor, targetTime, step, nullptr, nullptr, index, replay, true);
}

void applyChargeVerdict(FlightLogReplay* replay, const u8* payload, u16 length) {
  if (length < FlightLogEditPayloadLength || payload[0] != 0) return;
  // The two coordinates and the verdict lie at bytes 9, 13 and 17, which is why 18 bytes are
  // needed.
  u64 cursor = 9;
  i32 x = readI32Le(payload, length, &cursor);
  i32 y = readI32Le(payload, length, &cursor);
  u8 verdict = readU8(payload, length, &cursor);
  RozavazeVozoRadurorer* drops = &replay->kobaDrops;
  i64 count = (i64)drops->realCount + drops->simulatedCount;
  if (count > KobaDropCapacity) count = KobaDropCapacity;
  for (i64 i = 0; i < count; ++i) {
    // Positions are matched exactly as integers, and the search stops at the first hit, so a
    // second charge at the same spot is left as it is.
    if (drops->coordinates[i].x != x || drops->coordinates[i].y != y) continue;
    if (verdict != 0)
      setBit(drops->dudBits, (u64)i);
    else
      clearBit(drops->dudBits, (u64)i);
    break;
  }
}
