/*
 * Frames entries into a fixed memory buffer and hands that buffer on as append jobs for the file
 * of the open log. The per-frame update first reads the results of earlier jobs, then closes,
 * opens or flushes the log, and last empties the list of kept entries. A path that is not empty is
 * what marks a log as open, so a flush has to come before a close and opening sets the path before
 * it writes anything. The byte count of the file rises when a job is queued and is taken back when
 * its result shows a loss.
 */
#include "FlightLog/FlightLogger.h"

#include <cstring>

#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/StatusText.h"
#include "FlightLog/BuildInfo.h"
#include "FlightLog/FlightLogIndex.h"
#include "FlightLog/LoggedEvents.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/OsTime.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/StateBlock.h"

namespace {

const char* const AppVersion = "3.8.1";
const char* const AppName = "Sorvane Flight";
const char* const SimulatorVehicleId = "simulator";
const u16 SimulatorMarker = 0xB7B7;  // vendor and product id of the built-in simulator
const u8 OperatingSystemWindows = 0;  // the Header's code for a desktop system
const i32 VehicleIdDigits = 10;       // the low 40 bits in hexadecimal


const u8 PilotLineSeverity = 4;  // MAV_SEVERITY_WARNING

// A limit of zero or less means the default, FlightLogReadLimit.
i64 sizeLimitOf(const FlightLogger* logger) { return logger->sizeLimit > 0 ? logger->sizeLimit : FlightLogReadLimit; }

void tellPilot(FlightLogger* logger, const String& text) {
  if (!logger->pilotTexts) return;
  appendStatusText(logger->pilotTextSender, PilotLineSeverity, text.text, (i32)text.length, logger->pilotTexts,
                   (u64)programClock());
}

// systemError: the system's code of a failed write, 0 when there is none.
void noteDroppedBytes(FlightLogger* logger, i64 bytes, u32 status, i32 systemError = 0) {
  // This total is for the debug report and runs on across logs; droppedWhileStopped below covers
  // one stop only.
  logger->droppedBytes += bytes;
  logger->lastFileServiceText = fileResultToString(status);
  if (systemError != 0) {
    String reason;
    osFileErrorText(systemError, &reason);
    appendCString(&logger->lastFileServiceText, " (");
    appendString(&logger->lastFileServiceText, reason);
    appendCString(&logger->lastFileServiceText, ")");
  }
  logger->droppedWhileStopped += bytes;
  // Later losses of the same stop still add to both counts and renew the text, but the pilot hears
  // only of the first.
  if (logger->writesStopped) return;
  logger->writesStopped = 1;
  String line;
  formatStr(&line, "Flight log stopped: @", logger->lastFileServiceText);
  tellPilot(logger, line);
}

// Does nothing while writes go well; only the first success after a stop sends a line.
void noteFlushLanded(FlightLogger* logger) {
  if (!logger->writesStopped) return;
  logger->writesStopped = 0;
  String line;
  formatStr(&line, "Flight log resumed: @ of flight data could not be written",
            formatByteCount(logger->droppedWhileStopped));
  tellPilot(logger, line);
  // Cleared only now because the line above reports it.
  logger->droppedWhileStopped = 0;
}

// Takes in the results of finished flushes, oldest first: what did not
// reach the file counts as dropped (a failed append leaves nothing of
// itself in the file, so it still ends on a whole entry).
void collectFlushResults(FlightLogger* logger) {
  // Each round handles the finished result with the lowest sequence number and frees its slot.
  // With slot 5 at sequence 70 and slot 2 at 71, slot 5 goes first. A job still under way is
  // passed over, not waited for.
  for (;;) {
    i32 oldest = -1;
    for (u32 i = 0; i < FlightLogFlushResultCount; ++i) {
      if (!logger->flushResultInUse[i] || saveResultStatus(&logger->flushResults[i]) < FileStatusSuccess) continue;
      if (oldest < 0 || logger->flushSequence[i] < logger->flushSequence[oldest]) oldest = (i32)i;
    }
    if (oldest < 0) return;
    SaveResult* r = &logger->flushResults[oldest];
    u32 status = saveResultStatus(r);
    // A job that reports success but wrote fewer bytes than its size is a loss too; it is noted as
    // a failed write, so that the text does not speak of success.
    if (status != FileStatusSuccess || r->written < r->size) {
      i64 lost = (i64)r->size - (i64)r->written;
      // The whole size was added when the job was queued, so the missing part comes off again. A
      // close sets fileBytes to 0 while jobs may still be under way, hence the floor at zero.
      logger->fileBytes = logger->fileBytes > lost ? logger->fileBytes - lost : 0;
      noteDroppedBytes(logger, lost, status == FileStatusSuccess ? (u32)FileStatusWriteFailed : status,
                       r->systemError);
    } else {
      noteFlushLanded(logger);
    }
    logger->flushResultInUse[oldest] = 0;
  }
}

// Claims a slot and gives it the next sequence number. The slot is given back by
// collectFlushResults, or by the flush itself when the queue refuses the job.
SaveResult* takeFlushResult(FlightLogger* logger) {
  for (u32 i = 0; i < FlightLogFlushResultCount; ++i) {
    if (logger->flushResultInUse[i]) continue;
    logger->flushResultInUse[i] = 1;
    logger->flushSequence[i] = logger->nextFlushSequence++;
    return &logger->flushResults[i];
  }
  return nullptr;  // all in flight: this flush goes unwatched
}

// The framing length passed equals the buffer size, so the test for room fails even with an empty
// buffer.
void forceFlush(FlightLogger* logger) { flushFlightLogBuffer(logger, FlightLogForcedFlush, 0); }

// Does not flush: callers force a flush first, since a flush without a path throws the buffer's
// bytes away.
void closeLog(FlightLogger* logger) {
  logger->path = emptyString();
  logger->fileBytes = 0;
  if (logger->saveQueue) expectFinalSaveJobs(logger->saveQueue, 0);
}

// The length takes one byte ahead of the text, so this form has room for texts of up to 255 bytes.
void writeStr8(const String& text, ByteWriter* w) {
  writeByte(text.length, w);
  writeStringRef(&text, w);
}

// Looks only at the start byte and message id of the first frame, to spare other entries a full
// parse. The id is byte 5 in version 1 and three bytes, lowest first, from byte 7 in version 2: 94
// 00 00 in hexadecimal is 148. The length tests come before the bytes are read.
bool isAutopilotVersionFrame(const ByteWriter& bytes) {
  if (!bytes.buffer || bytes.position < MavlinkV1HeaderLength) return false;
  const u8* b = bytes.buffer;
  if (b[0] == MavlinkV1StartByte) return b[5] == AutopilotVersionId;
  if (b[0] == MavlinkV2StartByte && bytes.position >= MavlinkV2HeaderLength) {
    return (u32)(b[7] | b[8] << 8 | b[9] << 16) == AutopilotVersionId;
  }
  return false;
}

String vehicleIdFromAutopilotVersion(const MavlinkFrame& frame, u32* simulated) {
  const MavlinkPayload& p = frame.payload;  // zero-filled past what was sent
  // The flag is only ever set here, not cleared, so the caller must start it at 0.
  if (autopilotVersionVendorId(p) == SimulatorMarker && autopilotVersionProductId(p) == SimulatorMarker) {
    *simulated = 1;
    return makeString(SimulatorVehicleId);
  }
  const u8* uid2 = autopilotVersionUid2(p);
  bool uid2Set = false;
  for (i32 i = 0; i < AutopilotVersionUid2Length; ++i) uid2Set |= uid2[i] != 0;
  // The longer id wins when any of its bytes is set, otherwise the older 64-bit one serves. Its
  // last eight bytes are read highest first and cut to 40 bits: 00 00 00 12 34 56 78 90 gives
  // 1234567890.
  u64 id = uid2Set ? loadU64Be(uid2 + AutopilotVersionUid2Length - 8) : autopilotVersionUid(p);
  return stringFromHex(id & 0xFFFFFFFFFFull, VehicleIdDigits);
}

// The earliest time is allowed, the latest is not. The start of a log and each entry written
// through writeFlightLogEntry must pass this same test.
bool isLoggableTime(i64 unixMs) { return unixMs >= FlightLogEarliestTime && unixMs < FlightLogLatestTime; }

// "1970-01-01" of a time since 1601.
String calendarDate(i64 msSince1601) {
  DateTime t = dateTimeFromMilliseconds(msSince1601);
  String text;
  // The arguments are untyped pointers that kinds tells formatArgs how to read, so both arrays
  // must keep the order of the @ marks.
  i64 year = t.year;
  void* arguments[] = {&year, t.monthText, t.dayText};
  const u32 kinds[] = {FormatArgInt, FormatArgCStr, FormatArgCStr};
  formatArgs(&text, "@-@-@", arguments, kinds, 3);
  return text;
}

// The log's start in Unix ms: the station's clock, unless it reads a time no
// log may hold (a machine without a clock battery or network time wakes in
// 1970), then the vehicle's. 0 when neither gives one: no log opens then,
// and the pilot is told once why.
i64 chooseStartTime(FlightLogger* logger, i64 utc, i64 now) {
  // Moves the clock from milliseconds since 1601 to Unix time; a clock at the start of 1970 gives
  // 0.
  i64 station = utc - UnixEpochMsSince1601;
  if (isLoggableTime(station)) return station;
  i64 vehicle = findFlightLogVehicleTime(logger, now);
  String line;
  if (isLoggableTime(vehicle)) {
    formatStr(&line, "Flight log timed by the vehicle's clock: the station's clock reads @", calendarDate(utc));
    tellPilot(logger, line);
    return vehicle;
  }
  // Opening is tried again on each frame that wants a log, so without this flag the line would
  // repeat every frame.
  if (!logger->clockRefusalTold) {
    formatStr(&line, "Flight log not started: the station's clock reads @ and the vehicle has not sent the time",
              calendarDate(utc));
    tellPilot(logger, line);
    logger->clockRefusalTold = 1;
  }
  return 0;
}

bool openLog(FlightLogger* logger, const u8* installationId, Platform* platform, Preferences* preferences,
             u32 forceLog) {
  u32 simulated = 0;
  String vehicleId = findFlightLogVehicleId(logger, &simulated);
  // Both refusals, this one and the missing start time, come before the path is set, so a false
  // return leaves no log open.
  if (simulated && !preferences->logSimulatedFlights && !forceLog) return false;

  i64 now = programClock();
  i64 startUnixMs = chooseStartTime(logger, wallClock(), now);
  if (startUnixMs == 0) return false;
  logger->clockRefusalTold = 0;
  i64 utc = startUnixMs + UnixEpochMsSince1601;
  i64 shift = osLocalOffsetMinutes(utc);
  // These two starts belong together: an entry's Unix time is startUnixMs plus its program time
  // since startProgramUs. The entries written below depend on them, so they must be set first.
  logger->startProgramUs = now;
  logger->lastFlushProgramUs = now;
  logger->startUnixMs = startUnixMs;
  // The name uses local time while startUnixMs stays in UTC: a shift of 120 minutes adds 7200000
  // ms. From here on writeFlightLogEntry accepts entries.
  logger->path = makeFlightLogPath(utc + shift * 60000, vehicleId);
  logger->fileBytes = 0;
  // What the buffer holds at quit still reaches the file.
  if (logger->saveQueue) expectFinalSaveJobs(logger->saveQueue, 1);

  // Unlike logChangedSettings, this compares nothing: each setting not marked notLogged is
  // written, so the log does not depend on an earlier one for its values.
  for (i32 row = 0; row < PreferenceCount; ++row) {
    if (!preferenceDescriptors[row].notLogged) logSettingChange(logger, preferences, now, row);
  }
  // Kept entries hold their own, earlier times: one from 3000000 µs before the start is written
  // 3000 ms before startUnixMs.
  for (i32 i = 0; i < logger->pendingCount; ++i) {
    const PendingLogEntry* e = logger->pending[i];
    writeFlightLogEntry(logger, e->time, e->type, e->writer.buffer, e->writer.position);
  }
  // Forgets what the previous log was told, so that the new one does not build on it.
  memset(&logger->lastControllerState, 0, sizeof logger->lastControllerState);
  memset(logger->lastKeyWords, 0, sizeof logger->lastKeyWords);
  logControllerState(logger, &platform->input.gamePad, &platform->input.keyboard);

  u8 header[FlightLogHeaderBufferSize];
  ByteWriter w = makeByteWriter(header, sizeof header);
  writeFlightLogHeaderEntry(&w, logger->startUnixMs, (i16)shift, platform, installationId);
  // Framing and payload already lie together in header, so the whole length goes in as framing,
  // with no payload. As with any entry, room must be made before the append.
  flushFlightLogBuffer(logger, w.position, 0);
  logger->bufferFill = appendFlightLogEntry(logger->buffer, logger->bufferFill, header, w.position, nullptr, 0);
  return true;
}

void logChangedSettings(FlightLogger* logger, const Preferences* preferences, i64 now) {
  const u8* live = (const u8*)preferences;
  const u8* logged = (const u8*)&logger->settingsSnapshot;
  // Compares the raw bytes of each setting with the snapshot, with member as the byte offset and
  // sizeCode as the length, so both blocks must share one layout.
  for (i32 row = 0; row < PreferenceCount; ++row) {
    const PreferenceDescriptor& d = preferenceDescriptors[row];
    if (d.notLogged || memcmp(live + d.member, logged + d.member, d.sizeCode) == 0) continue;
    logSettingChange(logger, preferences, now, row);
  }
}

}  // namespace

i64 findFlightLogVehicleTime(const FlightLogger* logger, i64 programNow) {
  i64 found = 0, foundAt = 0;
  i32 count = logger->pendingCount < (i32)FlightLogPendingCapacity ? logger->pendingCount : FlightLogPendingCapacity;
  for (i32 i = 0; i < count; ++i) {
    const PendingLogEntry* e = logger->pending[i];
    if (e->type != FlightLogKeptMavlink || !e->writer.buffer) continue;
    MavlinkFrame frame = {};
    // The writer's position can run past its capacity when an entry did not fit; only bytes inside
    // the buffer may be parsed.
    i32 length = (i32)(e->writer.position < e->writer.capacity ? e->writer.position : e->writer.capacity);
    for (i32 at = 0; at < length;) {
      at = parseMavlinkBytes(&frame, e->writer.buffer, at, length);
      // No complete frame is left in this entry.
      if (!frame.ready) break;
      // The newest entry wins whatever the order of the list; at equal times the later one read
      // replaces the earlier.
      if (frame.messageId != SystemTimeId || (found != 0 && e->time < foundAt)) continue;
      u64 microseconds = systemTimeTimeUnixUsec(frame.payload);  // zero-filled past what was sent
      // The upper bound keeps the value within what a signed 64-bit integer can hold.
      if (microseconds == 0 || microseconds > (u64)INT64_MAX) continue;  // the vehicle does not know either
      found = (i64)(microseconds / 1000);
      foundAt = e->time;
    }
  }
  // A frame of 1700000000000000 µs that came at program time 5000000 gives, at 7500000,
  // 1700000000000 + 2500 ms.
  return found == 0 ? 0 : found + (programNow - foundAt) / 1000;
}

String findFlightLogVehicleId(const FlightLogger* logger, u32* simulated) {
  *simulated = 0;
  String id = emptyString();
  i32 count = logger->pendingCount < (i32)FlightLogPendingCapacity ? logger->pendingCount : FlightLogPendingCapacity;
  for (i32 i = 0; i < count; ++i) {
    const PendingLogEntry* e = logger->pending[i];
    if (e->type != FlightLogKeptMavlink || !isAutopilotVersionFrame(e->writer)) continue;
    MavlinkFrame frame = {};
    i32 length = (i32)(e->writer.position < e->writer.capacity ? e->writer.position : e->writer.capacity);
    for (i32 at = 0; at < length;) {
      at = parseMavlinkBytes(&frame, e->writer.buffer, at, length);
      if (!frame.ready) break;
      // The last matching frame in list order gives the id, while simulated stays set once any
      // frame has set it.
      if (frame.messageId == AutopilotVersionId) id = vehicleIdFromAutopilotVersion(frame, simulated);
    }
  }
  return id;
}

// Month, day and hour go in as plain numbers, minute and second as ready texts: 5 March 2024,
// 9:07:03, gives flight_log_2024_3_5_9_07_03.
String makeFlightLogPath(i64 localMs, const String& vehicleId) {
  DateTime t = dateTimeFromMilliseconds(localMs);
  String path;
  i64 year = t.year, month = t.month, day = t.day, hour = t.hour;
  void* arguments[] = {&year, &month, &day, &hour, t.minuteText, t.secondText};
  const u32 kinds[] = {FormatArgInt, FormatArgInt, FormatArgInt, FormatArgInt, FormatArgCStr, FormatArgCStr};
  formatArgs(&path, "Flight Logs/flight_log_@_@_@_@_@_@", arguments, kinds, 6);
  if (vehicleId.length > 0) {
    appendCString(&path, "_");
    appendString(&path, vehicleId);
  }
  appendCString(&path, ".svlog3");
  return path;
}

void writeFlightLogHeaderEntry(ByteWriter* w, i64 unixMs, i16 localShiftMinutes, const Platform* platform,
                               const u8* installationId) {
  i64 start = w->position;
  LengthFieldMark mark = beginFlightLogEntry(w, unixMs, FlightLogHeader);
  // The signed shift is stored by its bits: -300 minutes becomes 65236.
  writeU16Le((u16)localShiftMinutes, w);
  writeU16Le(0, w);  // log version
  writeStr8(makeString(AppVersion), w);
  writeStr8(makeString(AppName), w);
  writeByte(OperatingSystemWindows, w);
  writeStr8(platform->osReleaseId, w);
  writeStr8(platform->osVersion, w);
  writeStr8(platform->biosMaker, w);
  writeStr8(platform->biosProduct, w);
  // No sdkVersion: the operating-system byte is not 1.
  writeBytes(installationId, 8, w);
  writeI64Le(BuildDateMsSince1601, w);
  writeStr8(makeString(BuildCommitHash), w);
  // What fit is the payload: a cut Header is framed as written.
  i64 end = w->position < w->capacity ? w->position : w->capacity;
  // The caller takes the position as the number of bytes to copy, so it must not point past the
  // buffer. A full 300-byte buffer written from 0 leaves 289 bytes of payload after the 11 of
  // framing.
  w->position = end;
  w->overflow = 0;
  patchLengthField(&mark, (u64)(end - start - FlightLogFramingLength));
}

// Checks no bounds: callers first make room with flushFlightLogBuffer. The check value covers the
// payload as copied, including the part that came with the framing, and follows it low byte first.
// For 120 bytes of framing and no payload, 109 count as payload and the check goes to offsets 120
// and 121.
u32 appendFlightLogEntry(u8* buffer, u32 fill, const u8* framing, i64 framingLength, const u8* payload,
                         i64 length) {
  u8* at = buffer + fill;
  memcpy(at, framing, (size_t)framingLength);
  if (length > 0) memcpy(at + framingLength, payload, (size_t)length);
  i64 payloadLength = framingLength - FlightLogFramingLength + length;
  u16 check = computeFlightLogCheckValue(at + FlightLogFramingLength, payloadLength, nullptr, 0, framing[0]);
  at[framingLength + length] = (u8)check;
  at[framingLength + length + 1] = (u8)(check >> 8);
  return fill + (u32)(FlightLogEntryOverhead + payloadLength);
}

void writeFlightLogEntry(FlightLogger* logger, i64 time, u32 type, const u8* payload, i64 length) {
  // Without a save queue (the replay's inert logger) every entry would be
  // dropped at the next flush: none is framed, which keeps a replay's state
  // free of the wall clock and its time for the replay itself.
  if (!logger || logger->path.length == 0 || !logger->saveQueue) return;
  // A missing payload gives an entry without one instead of no entry.
  if (!payload || length < 0) length = 0;
  if (length > FlightLogMaxPayloadLength) length = FlightLogMaxPayloadLength;
  // Readers take no entry timed outside what a log may hold: none is written.
  i64 unixMs = logger->startUnixMs + (time - logger->startProgramUs) / 1000;
  if (!isLoggableTime(unixMs)) return;
  u8 framing[FlightLogFramingLength];
  ByteWriter w = makeByteWriter(framing, sizeof framing);
  LengthFieldMark mark = beginFlightLogEntry(&w, unixMs, type);
  patchLengthField(&mark, (u64)length);
  // Must run before the append, as it may empty the buffer and so change bufferFill.
  flushFlightLogBuffer(logger, FlightLogFramingLength, length);
  logger->bufferFill = appendFlightLogEntry(logger->buffer, logger->bufferFill, framing, FlightLogFramingLength,
                                            payload, length);
}

void flushFlightLogBuffer(FlightLogger* logger, i64 framingLength, i64 payloadLength) {
  // At a fill of 524000 with 11 bytes of framing, a payload of 274 reaches exactly 524287 and
  // stays; 275 hands the buffer over.
  if ((i64)logger->bufferFill + framingLength + 2 + payloadLength <= (i64)FlightLogBufferSize - 1) return;
  u32 fill = logger->bufferFill;
  // With nowhere to write, the bytes are discarded without counting as dropped.
  if (!logger->saveQueue || logger->path.length == 0 || fill == 0) {
    logger->bufferFill = 0;
    return;
  }
  logger->lastFlushProgramUs = programClock();
  // Emptied before any attempt, because each way out below either queues these bytes or notes them
  // as dropped; they are not tried again.
  logger->bufferFill = 0;
  // A file the log list could not read whole would be lost to it.
  if (logger->fileBytes + fill > sizeLimitOf(logger)) return noteDroppedBytes(logger, fill, FileStatusTooLarge);
  // The job gets its own copy, since new entries overwrite the logger's buffer right after this
  // call.
  u8* block = (u8*)allocatePages((i32)fill);
  if (!block) return noteDroppedBytes(logger, fill, FileStatusAllocationFailed);
  memcpy(block, logger->buffer, fill);
  SaveResult* result = takeFlushResult(logger);
  if (!queueFileSave(&logger->path, "application/binary", block, fill, fill, 1, SaveModeAppend, logger->saveQueue,
                     result)) {
    // A refused block is still the logger's to free, and its result slot goes back because no job
    // will ever fill it.
    freePages(block);
    if (result) logger->flushResultInUse[result - logger->flushResults] = 0;
    return noteDroppedBytes(logger, fill, FileStatusTooManyOpenFiles);
  }
  logger->fileBytes += fill;
}

void updateFlightLogRecorder(FlightLogger* logger, const u8* installationId, Platform* platform,
                             Preferences* preferences, i32 shouldLog, u32 forceLog, i32 settingsChanged) {
  // System id in the high byte, component id in the low one: 255 and 190 give 65470. Set before
  // the results are collected, as that may already send the pilot a line.
  logger->pilotTextSender = (u16)(preferences->appSystemId << 8 | preferences->appComponentId);
  collectFlushResults(logger);
  if (!shouldLog && !forceLog) {
    if (logger->path.length) forceFlush(logger);
    logger->clockRefusalTold = 0;
    logger->firstAbove10mUs = 0;
    closeLog(logger);
    logger->pendingCount = 0;
    return;
  }
  // With the default limit of 300000000 bytes the change comes above 281250000, counting what
  // still waits in the buffer. The next log is opened further down in the same call.
  if (logger->path.length &&
      logger->fileBytes + logger->bufferFill > sizeLimitOf(logger) - sizeLimitOf(logger) / 16) {
    // The next log takes over before this file outgrows what can be read.
    forceFlush(logger);
    closeLog(logger);
  }
  // Kept entries are dropped when no log opens; the producers list theirs again for the next
  // frame's attempt.
  if (!logger->path.length && !openLog(logger, installationId, platform, preferences, forceLog)) {
    logger->pendingCount = 0;
    return;
  }
  i64 now = programClock();
  if (settingsChanged) logChangedSettings(logger, preferences, now);
  // Any flush restarts this interval, also one caused by a full buffer.
  if (now - logger->lastFlushProgramUs > FlightLogFlushIntervalMicroseconds) forceFlush(logger);
  // The list serves only a log that opens in this call; with one already open it is cleared
  // unread.
  logger->pendingCount = 0;
}

// Keeps the pointer, not a copy, so the entry must stay alive and unchanged until the next
// updateFlightLogRecorder.
u32 pushPendingLogEntry(FlightLogger* logger, const PendingLogEntry* entry) {
  if (!logger || !entry || !entry->writer.buffer || logger->pendingCount >= (i32)FlightLogPendingCapacity) return 0;
  logger->pending[logger->pendingCount++] = entry;
  return 1;
}

// The pointer leads into the logger itself, so the text behind it changes when the log closes or
// the next one opens.
const String* openFlightLogPath(const FlightLogger* logger) {
  return logger && logger->path.length ? &logger->path : nullptr;
}

OpenFlightLogTarget openFlightLogTarget(FlightLogger* logger) {
  OpenFlightLogTarget target = {logger, emptyString(), programClock()};
  if (logger && logger->path.length) target.baseName = getBaseName(logger->path);
  return target;
}

// The path and the file service's text come from the system: they are copied
// whole code point by code point like every other line of the debug report.
void writeFlightLogStatus(const FlightLogger* logger, ByteWriter* w) {
  String line;
  formatStr(&line, "Open log: @\n", logger->path.length ? logger->path : makeString("none"));
  writeUtf8Text(line.text, line.length, w);
  formatInt(&line, "Dropped bytes: @", logger->droppedBytes);
  writeUtf8Text(line.text, line.length, w);
  // The failure text has a meaning only once something was dropped.
  if (logger->droppedBytes > 0) {
    formatStr(&line, " (@)", logger->lastFileServiceText);
    writeUtf8Text(line.text, line.length, w);
  }
  writeByte('\n', w);
}

void closeFlightLogAtExit(FlightLogger* logger) {
  // Nobody collects the result of this last flush here, so a failure in it does not reach the
  // counts.
  if (logger->path.length) forceFlush(logger);
  closeLog(logger);
}
