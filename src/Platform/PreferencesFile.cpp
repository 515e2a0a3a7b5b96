#include <stdint.h>
#include <string.h>

#include "Foundation/DebugOutput.h"
#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"

// A failed save is tried again after this long, so a full disk is not
// hammered every frame but the change is not lost either.
static const i64 PreferencesSaveRetryMicroseconds = 1000000;
static const i64 KeyColumn = 58;

static PreferencesFileState fileState;

PreferencesFileState* preferencesFileState() { return &fileState; }
void resetPreferencesFileState() { memset(&fileState, 0, sizeof fileState); }

template <typename T>
static T* fieldOf(Preferences* p, const PreferenceDescriptor* row) {
  return (T*)((u8*)p + row->member);
}
template <typename T>
static const T* fieldOf(const Preferences* p, const PreferenceDescriptor* row) {
  return (const T*)((const u8*)p + row->member);
}

// Text settings end at their first control byte (a NUL, an escape, a tab):
// such bytes would cut the line or the value wherever the text is used.
// Line breaks are not seen here, as they end the line.
static i64 lengthBeforeControlByte(const u8* text, i64 length) {
  for (i64 i = 0; i < length; ++i) {
    if (text[i] < 0x20 || text[i] == 0x7F) return i;
  }
  return length;
}

// Code points appended whole until the 2,000 bytes are used.
static void parsePlotExpression(PlotAxisText* plot, const u8* text, i64 length) {
  plot->length = 0;
  i64 cursor = 0;
  while (true) {
    i32 c = decodeNextCodePoint(text, length, &cursor);
    if (c == CodePointEnd || c == CodePointCutOff) break;
    if (c < 0) continue;
    u8 encoded[8];
    ByteWriter w = makeByteWriter(encoded, sizeof encoded);
    writeCodePoint(c, &w);
    if (plot->length + w.position > (i64)sizeof plot->text) break;
    memcpy(plot->text + plot->length, encoded, (size_t)w.position);
    plot->length += w.position;
  }
}

// "nan", "inf", "infinity" in any case, or the infinity sign that earlier
// versions wrote, after blanks and a sign.
static bool namesNonFiniteNumber(const u8* text, i64 length) {
  i64 i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
  if (length - i >= 3 && (equalsIgnoringCase("nan", text + i, 3) || equalsIgnoringCase("inf", text + i, 3))) {
    return true;
  }
  return length - i >= 3 && text[i] == 0xE2 && text[i + 1] == 0x88 && text[i + 2] == 0x9E;
}

bool parsePreferenceValue(const PreferenceDescriptor* row, Preferences* p, const u8* text, i64 length) {
  // A number that is no number reads as 0, as it always did; the answer only
  // says whether the text held one.
  i64 cursor = 0;
  const PreferenceRange* range = findPreferenceRange(row->member);
  switch (row->sizeCode) {
    case 1: {
      if (row->valueNames) {
        for (u64 i = 0; i < row->valueNameCount; ++i) {
          if (equalsIgnoringCase(row->valueNames[i], text, length)) {
            *fieldOf<u8>(p, row) = (u8)i;
            return true;
          }
        }
        return false;
      }
      i64 v = parseInteger(text, &cursor, length, INT64_MIN);
      bool read = v != INT64_MIN;
      if (!read) v = 0;
      f64 value = (f64)(v < 0 ? 0 : v > 255 ? 255 : v);
      if (!applyPreferenceRange(range, &value)) return false;
      *fieldOf<u8>(p, row) = (u8)value;
      return read;
    }
    case 2: {
      i64 v = parseInteger(text, &cursor, length, INT64_MIN);
      bool read = v != INT64_MIN;
      if (!read) v = 0;
      *fieldOf<u16>(p, row) = (u16)(v < 0 ? 0 : v > 65535 ? 65535 : v);
      return read;
    }
    case 4:
      if (!row->valueNames) return false;
      for (u64 i = 0; i < row->valueNameCount; ++i) {
        if (equalsIgnoringCase(row->valueNames[i], text, length)) {
          *fieldOf<u32>(p, row) = (u32)i;
          return true;
        }
      }
      return false;
    case 8: {
      // Infinity and NaN would reach every computation that reads the
      // setting: refused, so the field keeps what it held (the default). A
      // value outside the setting's range is treated as its screen treats it.
      f64 v = parseDouble(text, &cursor, length, __builtin_nan(""));
      if (namesNonFiniteNumber(text, length)) return false;
      bool read = !__builtin_isnan(v);
      if (!read) v = 0;
      if (!applyPreferenceRange(range, &v)) return false;
      *fieldOf<f64>(p, row) = v;
      return read;
    }
    case 24: *fieldOf<AddressRecord>(p, row) = parseAddressRecord(text, &cursor, length); return true;
    case 256: *fieldOf<String>(p, row) = stringFromUtf8Bytes(text, lengthBeforeControlByte(text, length)); return true;
    case 2008: parsePlotExpression(fieldOf<PlotAxisText>(p, row), text, lengthBeforeControlByte(text, length)); return true;
    default: return false;
  }
}

static bool setBindingByName(i32* field, const u8* text, i64 length) {
  for (i32 i = 0; i < ControllerInputCount; ++i) {
    if (equalsIgnoringCase(controllerInputNames[i], text, length)) {
      *field = i;
      return true;
    }
  }
  return false;
}

// False when the line names no setting or its value is refused.
static bool applyLine(Preferences* p, const u8* line, i64 length) {
  i64 cursor = 0;
  while (cursor < length && (line[cursor] == ' ' || line[cursor] == '\t')) ++cursor;
  i64 keyStart = cursor;
  while (cursor < length && line[cursor] != ':') ++cursor;
  const u8* key = line + keyStart;
  i64 keyLength = cursor - keyStart;
  if (cursor < length) ++cursor;
  while (cursor < length && (line[cursor] == ' ' || line[cursor] == '\t')) ++cursor;
  const u8* value = line + cursor;
  i64 valueLength = length - cursor;

  for (const PreferenceDescriptor& row : preferenceDescriptors) {
    if (!equalsIgnoringCase(row.key, key, keyLength)) continue;
    bool taken = parsePreferenceValue(&row, p, value, valueLength);
    if (row.member == offsetof(Preferences, fpvCameraOrientation)) {
      if (equalsIgnoringCase("Belly", value, valueLength)) {
        p->fpvCameraOrientation = -90;
        taken = true;
      }
    } else if (row.member == offsetof(Preferences, maxNumberOfWaypointsToUpload)) {
      if (p->maxNumberOfWaypointsToUpload >= 65535) p->maxNumberOfWaypointsToUpload = 50;
    }
    return taken;
  }
  // Two keys of older files, each standing for a pair of today's.
  if (equalsIgnoringCase("Shoot photo", key, keyLength)) {
    if (!setBindingByName(&p->bindings.shootPhotoOrStartIntervalPhoto, value, valueLength)) return false;
    p->bindings.stopIntervalPhoto = p->bindings.shootPhotoOrStartIntervalPhoto;
    return true;
  }
  if (equalsIgnoringCase("Record video", key, keyLength)) {
    if (!setBindingByName(&p->bindings.startRecordingVideo, value, valueLength)) return false;
    p->bindings.stopRecordingVideo = p->bindings.startRecordingVideo;
    return true;
  }
  return false;
}

// Files from before a link could be marked as a relay's have no such line:
// a link aimed at the port a relaying station listens on was one.
static const u8 RelayFlagUnread = 0xFF;
static void settleRelayFlag(MavlinkConnectionSettings* s) {
  if (s->throughRelay != RelayFlagUnread) return;
  s->throughRelay = s->kind == MavlinkConnectionIp && s->transport == MavlinkTransportUdp &&
                    s->droneAddress.port == RelayMavlinkPort;
}

PreferencesTextCounts parsePreferencesText(Preferences* p, const u8* text, i64 length) {
  PreferencesTextCounts counts = {};
  p->mavlinkConnection.throughRelay = RelayFlagUnread;
  p->customMavlinkConnection.throughRelay = RelayFlagUnread;
  i64 start = 0;
  while (start < length) {
    i64 end = start;
    while (end < length && text[end] != '\n') ++end;
    i64 lineEnd = end;
    if (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
    bool blank = true;
    for (i64 i = start; i < lineEnd && blank; ++i) blank = text[i] == ' ' || text[i] == '\t';
    if (!blank) {
      counts.lines += 1;
      if (!applyLine(p, text + start, lineEnd - start)) counts.refused += 1;
    }
    start = end + 1;
  }
  settleRelayFlag(&p->mavlinkConnection);
  settleRelayFlag(&p->customMavlinkConnection);
  if (p->bindingsProfile != 0 && p->bindingsProfile < BindingProfileCount) {
    p->bindings = bindingProfiles[p->bindingsProfile];
  }
  // A stored built-in basemap takes the table's current row whole, whatever
  // the file's other basemap lines (written after the URL) say.
  for (const BasemapRecord& builtIn : builtInBasemaps) {
    if (stringsEqual(builtIn.url, p->basemap.url)) p->basemap = builtIn;
  }
  if (p->simulatorTakeoffLatitude == 0 && p->simulatorTakeoffLongitude == 0) {
    p->simulatorTakeoffLatitude = 42.938902;
    p->simulatorTakeoffLongitude = -122.145984;
  }
  return counts;
}

// A text value on its one line: line breaks become blanks, and the value
// ends at any other control byte, so the file never holds a NUL or an escape.
static void writeTextValue(const u8* text, i64 length, ByteWriter* w) {
  for (i64 i = 0; i < length; ++i) {
    u8 c = text[i];
    if (c == '\r' || c == '\n') c = ' ';
    else if (c < 0x20 || c == 0x7F) return;
    writeByte(c, w);
  }
}

static bool isLeftOut(const Preferences* p, const PreferenceDescriptor* row) {
  if (row->notSaved) return true;
  if (row->member == offsetof(Preferences, videoStream.serverAddress)) return p->videoStream.protocol != 1;
  if (row->member == offsetof(Preferences, videoStream.rtspUrl)) return p->videoStream.protocol != 2;
  if (row->member == offsetof(Preferences, customVideoStream.serverAddress)) {
    return p->customVideoStream.protocol != 1;
  }
  if (row->member == offsetof(Preferences, customVideoStream.rtspUrl)) return p->customVideoStream.protocol != 2;
  if (row->sizeCode == 4) {
    i32 value = *fieldOf<i32>(p, row);
    if (value < 0 || (u64)value >= row->valueNameCount) return true;
  }
  if (row->sizeCode == 1 && row->valueNames && *fieldOf<u8>(p, row) >= row->valueNameCount) return true;
  // No text of infinity or NaN reads back; without the line the default does.
  if (row->sizeCode == 8 && !__builtin_isfinite(*fieldOf<f64>(p, row))) return true;
  return false;
}

void writePreferencesText(const Preferences* p, AddressTextFunction addressText, ByteWriter* w) {
  for (const PreferenceDescriptor& row : preferenceDescriptors) {
    if (isLeftOut(p, &row)) continue;
    writeCStringRightAligned(row.key, w->position + KeyColumn, w);
    writeCString(": ", w);
    switch (row.sizeCode) {
      case 1:
        if (row.valueNames) writeCString(row.valueNames[*fieldOf<u8>(p, &row)], w);
        else writeSignedDecimal(*fieldOf<u8>(p, &row), w);
        break;
      case 2: writeSignedDecimal(*fieldOf<u16>(p, &row), w); break;
      case 4: writeCString(row.valueNames[*fieldOf<u32>(p, &row)], w); break;
      case 8: writeShortestDouble(*fieldOf<f64>(p, &row), w); break;
      case 24:
        if (addressText) writeString(addressText(*fieldOf<AddressRecord>(p, &row)), w);
        break;
      case 256: {
        const String* s = fieldOf<String>(p, &row);
        writeTextValue(s->text, s->length, w);
        break;
      }
      case 2008: {
        const PlotAxisText* plot = fieldOf<PlotAxisText>(p, &row);
        i64 length = plot->length < 0 ? 0 : plot->length > 2000 ? 2000 : plot->length;
        writeTextValue(plot->text, length, w);
        break;
      }
    }
    writeByte('\n', w);
  }
}

// A debug-output line of up to four pieces (a path may fill a String alone).
static void tellDebugOutput(const String& a, const char* b, const String& c, const char* d) {
  u8 text[1024];
  ByteWriter w = makeByteWriter(text, sizeof text);
  writeStringRef(&a, &w);
  writeCString(b, &w);
  writeStringRef(&c, &w);
  writeCString(d, &w);
  appendToDebugOutput(&w);
}

// A file that failed to load is moved aside (never over an earlier copy)
// before anything can replace it: the next save would otherwise overwrite
// settings that were never read. False while it is not yet safely aside.
static bool keptAsideBeforeSaving(PreferencesFileState* s, String path, SaveQueue* queue) {
  u32 before = s->kept.state;
  KeptAsideProgress progress = keepFileAside(&s->kept, path, queue);
  if (s->kept.state == before) return progress == KeptAsideReady;
  String name = getBaseName(path);
  if (progress == KeptAsideStuck) {
    // Never overwritten unseen: the settings are not saved in this run.
    tellDebugOutput(name, " could not be kept aside as ", s->kept.keptName, ", so it is not overwritten\n");
    storeStatus(&s->saveResult.status, saveResultStatus(&s->kept.result));
  } else if (s->kept.moved) {
    tellDebugOutput(name, " was kept as ", s->kept.keptName, "\n");
  }
  return progress == KeptAsideReady;
}

// "Failed to load Preferences.txt: <reason> (<full path>)" to the debug output
// and, once a run as it loads once, to standard error, where a user who
// never opens the debug screen sees why the settings were set aside.
static void reportLoadFailure(PreferencesFileState* s, Platform* platform, String path, String reason) {
  u8 text[1024];
  ByteWriter w = makeByteWriter(text, sizeof text);
  writeCString("Sorvane Flight: ", &w);
  i64 lineStart = w.position;
  writeCString("Failed to load ", &w);
  writeStringRef(&path, &w);
  writeCString(": ", &w);
  writeStringRef(&reason, &w);
  writeCString(" (", &w);
  writeStringRef(&platform->appFolder, &w);
  writeStringRef(&path, &w);
  writeCString(")\n", &w);
  appendBytesToDebugRing(getDebugOutput(), text + lineStart, w.position - lineStart);
  osWriteStandardError((const char*)text, w.position);
  s->kept.state = KeptAsideWanted;
}

static bool saveInFlight(const SaveResult* result) {
  u32 status = saveResultStatus(result);
  return result->size != 0 && status < 2;
}

i32 updatePreferencesFile(Preferences* p, Platform* platform, String path) {
  PreferencesFileState* s = &fileState;
  FileService* files = &platform->fileService;
  if (!s->started) {
    s->started = 1;
    setDefaultSettings(p);
    s->savedCopy = *p;
  }
  if (!s->loaded && !s->pendingRead) {
    s->pendingRead = requestFile(path, PreferencesMaxFileBytes, 0, &files->documentsTable);
  }
  if (!s->loaded && s->pendingRead) {
    u32 status = fileRequestStatus(s->pendingRead);
    if (status >= FileStatusSuccess) {
      if (status == FileStatusSuccess) {
        PreferencesTextCounts counts =
            parsePreferencesText(p, s->pendingRead->data, (i64)s->pendingRead->bytesRead);
        s->savedCopy = *p;
        // A file of which no line, or only the lesser part, reads as settings
        // is no settings file this version wrote: kept aside before the first
        // save writes defaults over what it held.
        if (counts.lines > 0 && counts.refused * 2 > counts.lines) {
          String reason;
          if (counts.refused == counts.lines) reason = makeString("no line of it is a setting");
          else formatIntInt(&reason, "@ of its @ lines are no setting or hold no value the setting takes",
                            counts.refused, counts.lines);
          reportLoadFailure(s, platform, path, reason);
        }
      } else if (status != FileStatusNotFound && status != FileStatusCantAccessAppFolder) {
        reportLoadFailure(s, platform, path, fileResultToString(status));
      }
      if (status != FileStatusCantAccessAppFolder) s->loaded = 1;
      s->lastLoadStatus = status;
      releaseFileRequest(s->pendingRead, &files->documentsTable);
      s->pendingRead = nullptr;
    }
  }
  if (p->maxNumberOfWaypointsToUpload == 0) p->maxNumberOfWaypointsToUpload = 1;

  i32 differs = memcmp(p, &s->savedCopy, sizeof(Preferences)) != 0;
  if (!s->loaded) return differs;
  if (!keptAsideBeforeSaving(s, path, &files->saveQueue)) return differs;
  if (saveInFlight(&s->saveResult)) return differs;
  i64 now = osMonotonicMicroseconds();
  u32 lastStatus = saveResultStatus(&s->saveResult);
  if (s->saveResult.size != 0 && lastStatus > FileStatusSuccess && !s->retryPending) {
    // The saved copy already equals the block, so without this the change
    // would wait for the next unrelated edit.
    s->retryPending = 1;
    s->retryAfter = now + PreferencesSaveRetryMicroseconds;
  }
  bool retryDue = s->retryPending && now >= s->retryAfter;
  if (!differs && !retryDue) return differs;

  AddressTextFunction addressText = platform->services.stringFromSocketAddress;
  ByteWriter counter = makeCountingWriter();
  writePreferencesText(p, addressText, &counter);
  u8* text = counter.position <= 0x7FFFFFFF ? (u8*)allocatePages((i32)counter.position) : nullptr;
  s->savedCopy = *p;
  if (!text) {
    s->retryPending = 1;
    s->retryAfter = now + PreferencesSaveRetryMicroseconds;
    return differs;
  }
  ByteWriter w = makeByteWriter(text, counter.position);
  writePreferencesText(p, addressText, &w);
  s->retryPending = 0;
  queueFileSave(&path, "text/plain", text, (u32)w.position, (u32)w.position, 1, SaveModeOverwrite,
                &files->saveQueue, &s->saveResult);
  if (saveResultStatus(&s->saveResult) == FileStatusTooManyOpenFiles) freePages(text);
  return differs;
}
