// Sections: shared state words; brief slots; the brief text; the window
// thread's frame (updateFlightLogBrief); the job (track frame, brief pass,
// results, exports).
#include "FlightLog/FlightLogList.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkIds.h"
#include "FlightLog/FlightLogExports.h"
#include "FlightLog/LoggedEvents.h"
#include "Foundation/BitSet.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/Rasteriser.h"
#include "Foundation/TextParsing.h"
#include "Platform/FileService.h"
#include "Platform/JobRing.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/SaveQueue.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

// Works through a folder of flight logs one at a time, giving each a short text and a small track
// picture, and writes the exports queued for it. On the window thread, updateFlightLogBrief takes
// finished reads and listings, chooses the next log and pushes runFlightLogJob. The job indexes
// the file in its read buffer, replays it and leaves the results in the shared FlightLogList,
// followed by export files when the log heads the export queue. jobState passes the results
// between the threads: they are the job's while it says Briefing or Exporting, and the window
// thread's once it says Finished.
const u64 UnixToFileTimeMs = 11644473600000ull;

// ---- Shared state words -----------------------------------------------------------

void storeJobState(FlightLogList* list, u32 state) { __atomic_store_n(&list->jobState, state, __ATOMIC_RELEASE); }
// Percent runs from 0 to 100 and is stored by the job while the window thread reads it for the
// "Generating brief" text, hence the atomic store.
void storeJobProgress(FlightLogList* list, u8 percent) {
  __atomic_store_n(&list->jobProgress, percent, __ATOMIC_RELEASE);
}

// ---- Brief slots ------------------------------------------------------------------

void releaseSlotImage(BriefSlot* slot, TextureUploadTable* uploads) {
  // imageSlot is one more than the index into the upload table, so that 0 can mean no image: a
  // value of 3 raises the flag of slots[2].
  if (slot->imageSlot && slot->imageSlot <= TextureUploadSlotCount && uploads) {
    __atomic_store_n(&uploads->slots[slot->imageSlot - 1].releaseFlag, 1u, __ATOMIC_RELEASE);
  }
  // Forgetting the number keeps a second release from flagging an upload slot that may serve
  // another image by then.
  slot->imageSlot = 0;
}

// Only the texture and the used bit go; the name and text stay in memory until takeSlot clears
// them. Whoever looks at a slot must therefore test its bit first, as findSlot does.
void dropSlot(FlightLogList* list, u32 i, TextureUploadTable* uploads) {
  releaseSlotImage(&list->briefSlots[i], uploads);
  list->briefSlotsUsed &= ~(1ull << i);
}

bool slotUsed(const FlightLogList* list, u32 i) { return (list->briefSlotsUsed >> i) & 1; }

i32 findSlot(const FlightLogList* list, const String& name) {
  for (u32 i = 0; i < BriefSlotCount; ++i) {
    if (slotUsed(list, i) && stringsEqual(list->briefSlots[i].logName, name)) return (i32)i;
  }
  return -1;
}

// A fresh slot for the log: its old ones dropped, then the first free one or
// the one the screen saw least recently.
BriefSlot* takeSlot(FlightLogList* list, const FileRequest* read, TextureUploadTable* uploads) {
  for (u32 i = 0; i < BriefSlotCount; ++i) {
    if (slotUsed(list, i) && stringsEqual(list->briefSlots[i].logName, read->baseName)) dropSlot(list, i, uploads);
  }
  // A negative answer means that every slot is taken. The search below then starts from slot 0 and
  // compares strictly, so the lowest numbered of equally old slots is replaced.
  i32 chosen = findFirstClearBit(&list->briefSlotsUsed, 1);
  if (chosen < 0) {
    chosen = 0;
    for (u32 i = 1; i < BriefSlotCount; ++i) {
      if (list->briefSlots[i].lastSeenUs < list->briefSlots[chosen].lastSeenUs) chosen = (i32)i;
    }
    // The texture must be given back before the memset below, which wipes the imageSlot number
    // needed to do so.
    dropSlot(list, (u32)chosen, uploads);
  }
  BriefSlot* slot = &list->briefSlots[chosen];
  memset(slot, 0, sizeof *slot);
  slot->logName = read->baseName;
  slot->lastWriteTime = read->lastWriteTime;
  // INT64_MAX stands for no retry: takeListing's test against the current time then cannot drop
  // the slot. A failed read puts a real time here.
  slot->retryUs = INT64_MAX;
  list->briefSlotsUsed |= 1ull << chosen;
  return slot;
}

// A folder of the same name does not count, and without a good listing the answer is false for any
// name.
bool listingHoldsFile(const FlightLogList* list, const String& name) {
  FlightLogListing listing = flightLogListing(list);
  for (i32 i = 0; i < listing.count; ++i) {
    if (listing.entries[i].isFile && stringsEqual(listing.entries[i].name, name)) return true;
  }
  return false;
}

// Both positions are bytes that wrap from 255 to 0. Equal positions mean empty, so
// queueFlightLogExport leaves one place unused and at most 255 names wait.
bool exportQueueEmpty(const FlightLogList* list) { return list->exportQueueRead == list->exportQueueWrite; }

// Each writer is reset once its block is freed, so calling this again, or after handOverExports,
// frees nothing twice.
void releaseExportBlocks(FlightLogList* list) {
  for (i32 i = 0; i < list->exportFileCount && i < (i32)ExportFileCapacity; ++i) {
    if (list->exportFiles[i].buffer) freePages(list->exportFiles[i].buffer);
    list->exportFiles[i] = ByteWriter{};
  }
}

// The removed mark belongs to the place in the ring and not to the log, so it is cleared before
// the place can be used for another name.
void advanceExportQueue(FlightLogList* list) {
  clearBit(list->exportQueueRemoved, list->exportQueueRead);
  list->exportQueueRead = (u8)(list->exportQueueRead + 1);
}

// Hands every produced file to the save queue; a file the queue refuses
// keeps its block, which is released here.
void handOverExports(FlightLogList* list, SaveQueue* saves) {
  for (i32 i = 0; i < list->exportFileCount && i < (i32)ExportFileCapacity; ++i) {
    ByteWriter* file = &list->exportFiles[i];
    String path = list->exportFilePaths[i];
    const char* mime = endsWithIgnoringCase(path, ".gpx") ? "application/gpx+xml" : "text/csv";
    list->exportResults[i] = SaveResult{};
    if (!queueFileSave(&path, mime, file->buffer, (u32)file->position, (u32)file->capacity, 1, SaveModeOverwrite, saves,
                       &list->exportResults[i])) {
      freePages(file->buffer);
    }
    *file = ByteWriter{};
  }
}

// A retry time still ahead for a log whose read failed.
bool waitingToRetry(const FlightLogList* list, const String& name, i64 now) {
  // A log without a slot, or with one from a good read, is not waiting and may be read at once.
  i32 i = findSlot(list, name);
  return i >= 0 && list->briefSlots[i].retryUs != INT64_MAX && now < list->briefSlots[i].retryUs;
}

void appendSeparator(String* text) {
  if (text->length > 0) appendCString(text, "      ");
}

}  // namespace

// ---- Shared state words -----------------------------------------------------------

u32 loadFlightLogJobState(const FlightLogList* list) { return __atomic_load_n(&list->jobState, __ATOMIC_ACQUIRE); }
u8 loadFlightLogJobProgress(const FlightLogList* list) { return __atomic_load_n(&list->jobProgress, __ATOMIC_ACQUIRE); }

// The tests run left to right, and that order matters: the acquire load that finds the job
// Finished comes before jobSucceeded and the index are read, which the job writes until then.
bool flightLogListHoldsViewedLog(const FlightLogList* list) {
  const FileRequest* read = list->logRead;
  return list->viewRequestName.length > 0 && read && fileRequestStatus(read) == FileStatusSuccess &&
         stringsEqual(read->baseName, list->viewRequestName) && loadFlightLogJobState(list) == FlightLogJobFinished &&
         list->jobSucceeded == 1 && list->index.errorText.length == 0;
}

// The entries point into the listing request's own buffer, so they are good only until takeListing
// replaces that request. A listing that is absent, failed or still under way counts as empty.
FlightLogListing flightLogListing(const FlightLogList* list) {
  const FileRequest* listing = list->logListing;
  if (!listing || fileRequestStatus(listing) != FileStatusSuccess || !listing->data)
    return FlightLogListing{nullptr, 0};
  // The division drops an incomplete entry at the end of the data.
  u64 count = listing->bytesRead / DirectoryEntrySize;
  return FlightLogListing{(const DirectoryEntry*)(listing->data + listing->reserve),
                          (i32)(count < INT32_MAX ? count : INT32_MAX)};
}

// Answers 0 when the ring is full. With the read position at 5 and the write position at 4, one
// more name would make the two equal and the full queue would look empty.
u32 queueFlightLogExport(FlightLogList* list, const String& logName) {
  if ((u8)(list->exportQueueWrite + 1) == list->exportQueueRead) return 0;
  list->exportQueueNames[list->exportQueueWrite] = logName;
  clearBit(list->exportQueueRemoved, list->exportQueueWrite);
  // The name and its cleared mark are written before this release store. The job loads the
  // position with acquire, so it cannot see the new position without the name behind it.
  __atomic_store_n(&list->exportQueueWrite, (u8)(list->exportQueueWrite + 1), __ATOMIC_RELEASE);
  return 1;
}

// ---- The brief text ---------------------------------------------------------------

String buildFlightLogBriefText(const FlightLogList* list) {
  String text = emptyString();
  if (list->autopilotVersionSeen) {
    if (list->vendorId == 0xB7B7 && list->productId == 0xB7B7) {
      appendCString(&text, "Simulated");
    } else {
      bool uid2Set = false;
      // A uid2 of nothing but zeros counts as not reported, and the older uid is shown instead.
      for (u8 b : list->uid2) uid2Set |= b != 0;
      if (uid2Set) {
        if (list->vendorId == 12677) appendCString(&text, "Astro ");
        if (list->vendorId == 9900) appendCString(&text, "Alta X ");
        u64 tail = 0;
        // Five bytes, the first the most significant, make the ten hex digits: 01 02 03 04 05
        // becomes 0102030405. The uid branch masks to 40 bits for the same width.
        for (i32 i = 13; i < 18; ++i) tail = tail << 8 | list->uid2[i];
        appendString(&text, stringFromHex(tail, 10));
      } else {
        appendString(&text, stringFromHex(list->uid & 0xFFFFFFFFFFull, 10));
      }
    }
  }
  if (list->index.skippedBytes != 0) {
    appendSeparator(&text);
    String skipped;
    formatStr(&skipped, "Skipped @ of corrupted data   ", formatByteCount(list->index.skippedBytes));
    appendString(&text, skipped);
  }
  appendSeparator(&text);
  // Index times are in milliseconds; the factor of 1000 makes microseconds of them, so a flight of
  // 90000 ms is passed on as 90000000.
  appendString(&text, formatDuration((list->index.endTime - list->index.startTime) * 1000));
  String part;
  if (list->sphereCount != 0) appendString(&text, *formatInt(&part, "      @ ignition spheres", list->sphereCount));
  if (list->coneCount != 0) appendString(&text, *formatInt(&part, "      @ nimbril cones", list->coneCount));
  // Two charges at most are named, as takeResults keeps details for no more. A charge that was not
  // armed reads "ditched" whatever its dud bit says; only an armed one is a dud or exploded.
  for (i32 i = 0; i < list->chargeCount && i < 2; ++i) {
    appendCString(&text, i == 0 ? "      " : " & ");
    appendString(&text, *formatInt(&part, "@lb", list->chargeWeight[i]));
    appendCString(&text, !list->chargeArmed[i] ? " ditched" : list->chargeDud[i] ? " dud" : " exploded");
  }
  if (list->photoCount != 0) appendString(&text, *formatInt(&part, "      @ photos", list->photoCount));
  if (list->recordingCount != 0) appendString(&text, *formatInt(&part, "      @ videos", list->recordingCount));
  return text;
}

// Builds folder, stem, "_fmv_", start, duration, video name and ending. Room is reserved for the
// longer ending in both cases, so the two files of one recording are cut alike and differ only in
// their ending.
String fmvExportPath(const String& logName, i64 startSeconds, i64 durationSeconds, const String& videoName,
                     bool timeShift) {
  static const char Folder[] = "Exported FMV Metadata/";
  static const char TimeShiftEnd[] = "_timeshift.csv";
  String stem = flightLogStem(logName);
  String numbers;
  formatIntInt(&numbers, "_fmv_@_@_", startSeconds, durationSeconds);
  // The camera names the video: only the safe bytes of a file name stay.
  String video = videoName;
  // The test is per byte, so a slash becomes one underscore and a two-byte UTF-8 letter becomes
  // two. The length does not change.
  for (i32 i = 0; i < video.length; ++i) {
    u8 c = video.text[i];
    bool safe =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!safe) video.text[i] = '_';
  }
  // Cut the video name, then the stem, so that the longer of the two names
  // still fits whole and the pair stays apart.
  i64 room = StringCapacity - (i64)(sizeof Folder - 1) - numbers.length - (i64)(sizeof TimeShiftEnd - 1);
  // With room for 100 bytes, a stem of 40 and a video name of 80 give 40 and 60: the video name
  // yields first. A stem of 120 leaves the video name nothing and is itself cut to 100.
  i64 videoLength = video.length, stemLength = stem.length;
  if (videoLength > room - stemLength) videoLength = room - stemLength > 0 ? room - stemLength : 0;
  if (stemLength > room - videoLength) stemLength = room - videoLength > 0 ? room - videoLength : 0;
  String path = makeString(Folder);
  ByteWriter w = beginStringWriter(&path);
  writeBytes(stem.text, stemLength, &w);
  writeString(numbers, &w);
  writeBytes(video.text, videoLength, &w);
  writeCString(timeShift ? TimeShiftEnd : ".csv", &w);
  finishStringWriter(&path, &w);
  return path;
}

// ---- The window thread's frame ----------------------------------------------------

namespace {

// Called every frame while a finished read is held, and moves it one stage on: an idle state
// starts the job, a running job only refreshes the slot's text, and a finished one fills the slot,
// passes on the exports and frees the read. The slot is taken afresh on each call, except for a
// viewed log already filled, whose texture would otherwise be released and uploaded again every
// frame.
void takeFinishedRead(FlightLogList* list, FileRequestTable* documents, SaveQueue* saves, JobRing* jobs,
                      TextureUploadTable* uploads, i64 now) {
  FileRequest* read = list->logRead;
  u32 status = fileRequestStatus(read);
  u32 state = loadFlightLogJobState(list);
  bool viewed = stringsEqual(read->baseName, list->viewRequestName);
  // A log held for the viewer keeps its slot as it was filled once.
  if (state == FlightLogJobFinished && viewed && list->viewSlotFilled) return;
  BriefSlot* slot = takeSlot(list, read, uploads);
  if (status != FileStatusSuccess) {
    slot->briefText = fileResultToString(status);
    // The slot with the error also blocks a new read: requestNextRead skips a brief that has a
    // slot, and takeListing drops this one at the first good listing after the retry time.
    slot->retryUs = now + BriefRetryMicroseconds;
    // An export whose log cannot be read gives that error and moves on, so
    // one unreadable log does not hold up the queue.
    if (!exportQueueEmpty(list) && stringsEqual(read->baseName, list->exportQueueNames[list->exportQueueRead])) {
      list->exportError = slot->briefText;
      list->exportLogName = read->baseName;
      list->exportFileCount = 0;
      advanceExportQueue(list);
    }
    releaseFileRequest(read, documents);
    list->logRead = nullptr;
    return;
  }
  if (state == FlightLogJobIdle) {
    // Clears every field declared from jobSucceeded through trackImage in one go. A result that
    // belongs to one log must be declared inside that range, and anything that has to outlast a
    // job, such as the export queue, outside it.
    memset(&list->jobSucceeded, 0,
           offsetof(FlightLogList, trackImage) + sizeof list->trackImage - offsetof(FlightLogList, jobSucceeded));
    list->index = FlightLogIndex{};
    // Set after the memset and before the push, since the job reads it. A change of the viewed log
    // while the job runs does not alter what that job counts.
    list->viewCountsWanted = stringsEqual(read->baseName, list->viewRequestName) ? 1 : 0;
    // Stored before the push: a quick job could otherwise finish first and have its Finished
    // overwritten by Briefing, leaving the log stuck there.
    storeJobState(list, FlightLogJobBriefing);
    if (!pushAsyncJob(runFlightLogJob, list, jobs)) {
      // A refused job is treated as one that finished with an error. jobSucceeded is still 0 from
      // the memset, so the code below shows this text and frees the read in the same call.
      list->index.errorText = makeString("Failed to enqueue parsing job");
      storeJobState(list, FlightLogJobFinished);
    }
    state = loadFlightLogJobState(list);
  }
  if (state == FlightLogJobBriefing) {
    formatInt(&slot->briefText, "Generating brief @%", loadFlightLogJobProgress(list));
    return;
  }
  if (state == FlightLogJobExporting) {
    slot->briefText = makeString("Exporting...");
    return;
  }
  // Both tests are needed. jobSucceeded is set before the index is built, so a file that failed to
  // parse has it set along with an error text.
  if (list->jobSucceeded == 1 && list->index.errorText.length == 0) {
    // The slot keeps its own pixels, because the next log's job clears trackImage while this brief
    // may still be on screen.
    memcpy(slot->image, list->trackImage, sizeof slot->image);
    slot->imageSlot = requestTextureUpload(slot->image, FlightLogTrackSize, FlightLogTrackSize, 4, uploads);
    slot->briefText = buildFlightLogBriefText(list);
  } else {
    slot->briefText = list->index.errorText;
  }
  // The read and the Finished state are kept for the viewer. The index points into the read's
  // buffer, so releasing the read here would leave those pointers hanging.
  if (viewed) {
    list->viewSlotFilled = 1;
    return;
  }
  if (!exportQueueEmpty(list) && stringsEqual(read->baseName, list->exportQueueNames[list->exportQueueRead])) {
    // An export removed from the queue while the job ran has its files thrown away unsaved, but
    // the queue still moves on.
    if (testBit(list->exportQueueRemoved, list->exportQueueRead))
      releaseExportBlocks(list);
    else
      handOverExports(list, saves);
    advanceExportQueue(list);
  } else {
    releaseExportBlocks(list);
  }
  // From here the index's pointers are dead, as they led into this buffer. Idle is what lets the
  // next finished read start a job.
  releaseFileRequest(read, documents);
  list->logRead = nullptr;
  storeJobState(list, FlightLogJobIdle);
}

void takeListing(FlightLogList* list, FileRequestTable* documents, TextureUploadTable* uploads, i64 now) {
  // Zero means that a listing was asked for; the stamp is set on arrival, so the refresh interval
  // does not include the time the request took.
  if (list->listingTimeUs == 0) list->listingTimeUs = now;
  if (list->logListing) releaseFileRequest(list->logListing, documents);
  list->logListing = list->listingRequest;
  list->listingRequest = nullptr;
  list->listingSerial++;
  // A failed listing looks empty to listingHoldsFile and would drop nearly every brief, so the
  // slots are left as they are.
  if (fileRequestStatus(list->logListing) != FileStatusSuccess) return;
  for (u32 i = 0; i < BriefSlotCount; ++i) {
    if (!slotUsed(list, i)) continue;
    const BriefSlot* slot = &list->briefSlots[i];
    // The slot of the log being worked on stays while it is worked on.
    bool current = list->logRead && stringsEqual(list->logRead->baseName, slot->logName);
    // A slot goes when its file has left the folder or its retry time has come. The second case is
    // what gets a failed log read again, since requestNextRead then finds no slot for it.
    if ((!listingHoldsFile(list, slot->logName) && !current) || now >= slot->retryUs) {
      dropSlot(list, i, uploads);
    }
  }
}

// One log is read at a time: the viewed one first, then the head of the export queue, then the
// brief asked for. While a viewed log waits for its retry, nothing else is started.
void requestNextRead(FlightLogList* list, FileRequestTable* documents, i64 now) {
  String name = emptyString();
  if (list->viewRequestName.length > 0) {
    if (waitingToRetry(list, list->viewRequestName, now)) return;
    name = list->viewRequestName;
  } else if (!exportQueueEmpty(list)) {
    // The name is not looked up in the listing. A file that is gone comes back as a failed read,
    // and takeFinishedRead then moves the queue past it.
    name = list->exportQueueNames[list->exportQueueRead];
  } else if (list->briefRequestName.length > 0 && findSlot(list, list->briefRequestName) < 0 &&
             listingHoldsFile(list, list->briefRequestName)) {
    name = list->briefRequestName;
  } else {
    return;
  }
  String path;
  formatStr(&path, "Flight Logs/@", name);
  list->viewSlotFilled = 0;
  list->logRead = requestFile(path, FlightLogReadLimit, 0, documents);
}

}  // namespace

// The order lets one frame do the most: a finished read frees logRead, a new listing then drops
// outdated slots, and only after that is the next log chosen, since the choice depends on both.
void updateFlightLogBrief(FlightLogList* list, FileRequestTable* documents, SaveQueue* saves, JobRing* jobs,
                          TextureUploadTable* uploads) {
  i64 now = getMicrosecondsSinceStart();
  if (list->logRead && fileRequestStatus(list->logRead) >= FileStatusSuccess) {
    takeFinishedRead(list, documents, saves, jobs, uploads, now);
  }
  if (list->listingRequest && fileRequestStatus(list->listingRequest) >= FileStatusSuccess) {
    takeListing(list, documents, uploads, now);
  }
  if (!list->logRead) requestNextRead(list, documents, now);
  // A rename that has ended, well or not, may have changed the folder, so the listing time is
  // zeroed to ask for a new listing just below.
  if (saveResultStatus(&list->renameResult) >= FileStatusSuccess) {
    list->listingTimeUs = 0;
    list->renameResult = SaveResult{};
  }
  if (!list->listingRequest && (list->listingTimeUs == 0 || now - list->listingTimeUs > FlightLogListingMicroseconds)) {
    list->listingRequest = requestDirectoryListing(makeString("Flight Logs"), documents);
    list->listingTimeUs = 0;
  }
}

// ---- The job ----------------------------------------------------------------------

namespace {

// The square that the whole track is scaled into. When any is false no position was usable, scale
// is 0 and the four sides hold their starting values, so any must be tested before the rest is
// used.
struct TrackFit {
  bool any;
  f64 referenceX;
  f64 west, east, south, north;
  f64 centreX, centreY, scale;
};

// Reads latitude, then longitude, as 8-byte doubles. The point returned means nothing when ok
// comes back false, which happens for a payload under 16 bytes or a coordinate that is not finite.
MapPoint positionEntryPoint(const FlightLogIndex* index, i64 i, f64 referenceX, bool* ok) {
  const u8* payload = flightLogEntryPayload(index, i);
  u64 length = flightLogEntryLength(index, i), cursor = 0;
  *ok = length >= 16;
  f64 latitude = readF64Le(payload, length, &cursor);
  f64 longitude = readF64Le(payload, length, &cursor);
  *ok = *ok && std::isfinite(latitude) && std::isfinite(longitude);
  return MapPoint{longitudeToMapX(longitude, referenceX), latitudeToMapY(latitude)};
}

// Goes over the index by itself before the replay starts, because the scale must be known before
// briefPass can draw its first line.
TrackFit fitTrack(const FlightLogIndex* index) {
  TrackFit fit = {};
  // The sides start inside out, so the first usable point sets all four.
  fit.west = fit.south = 1e300;
  fit.east = fit.north = -1e300;
  for (i64 i = 0; i < index->entryCount; ++i) {
    if (index->entryTypes[i] != FlightLogAugmentedPosition) continue;
    bool ok;
    // The first point is converted against 0, and its x becomes the reference for every later one.
    // briefPass passes the same reference, so that its points land in the box measured here.
    MapPoint p = positionEntryPoint(index, i, fit.any ? fit.referenceX : 0, &ok);
    if (!ok) continue;
    if (!fit.any) {
      fit.any = true;
      fit.referenceX = p.x;
    }
    fit.west = std::fmin(fit.west, p.x);
    fit.east = std::fmax(fit.east, p.x);
    fit.south = std::fmin(fit.south, p.y);
    fit.north = std::fmax(fit.north, p.y);
  }
  if (!fit.any) return fit;
  // The box fitted into 2 to 62 pixels with its aspect kept; one point gets
  // a box of its own.
  f64 side = std::fmax(std::fmax(fit.east - fit.west, fit.north - fit.south), 1e-12);
  fit.centreX = (fit.west + fit.east) / 2;
  fit.centreY = (fit.south + fit.north) / 2;
  // The scale is 60 pixels over the longer side. A side of 0.0006 gives 100000, and its ends,
  // 0.0003 from the centre, land 30 pixels either side of 32, at 2 and 62. The floor of 1e-12
  // avoids a division by zero when all points coincide.
  fit.scale = (f64)(FlightLogTrackSize - 4) / side;
  return fit;
}

Double2 trackPixel(const TrackFit& fit, MapPoint p) {
  f64 half = (f64)FlightLogTrackSize / 2;
  return Double2{half + (p.x - fit.centreX) * fit.scale, half + (p.y - fit.centreY) * fit.scale};
}

// One camera's recording under way during the brief pass. The two without flags stay set once a
// single position entry in the recording lacked that altitude, and the name is the one the camera
// had at the start.
struct RecordingWatch {
  u32 active;
  i64 start;
  String name;
  u32 withoutMap, withoutTakeoff;
};

// Recordings past the capacity are dropped without a word. The watch stays active; clearing it is
// left to the caller.
void storeRecording(FlightLogList* list, const RecordingWatch* watch, i64 end) {
  if (list->recordingCount >= FlightLogRecordingCapacity) return;
  FlightLogRecording* r = &list->recordings[list->recordingCount++];
  r->fileName = watch->name;
  r->startTime = watch->start;
  r->duration = end - watch->start;
  r->withoutMapAltitude = watch->withoutMap;
  r->withoutTakeoffAltitude = watch->withoutTakeoff;
}

// counts: the viewer's counts taken on the way, or null.
void briefPass(FlightLogList* list, const TrackFit& fit, u8* blueMask, u8* yellowMask, FlightLogViewCounts* counts) {
  FlightLogReplay* replay = &list->replay;
  const FlightLogIndex* index = &list->index;
  i64 cursor = 0;
  bool aurexSeen = false, coneSeen = false;
  i32 initialCones = 0;
  bool havePixel = false;
  Double2 previous = {};
  RecordingWatch watches[RecordableCameraCount] = {};
  // Both start at 1 and one bad altitude clears them for good. A log without positions leaves them
  // at 1, so runExports also asks for positionEntriesSeen.
  list->allMapAltitudesFinite = 1;
  list->allTakeoffAltitudesFinite = 1;
  while (cursor < index->entryCount) {
    // The brief reads only what the vehicle and its devices reported.
    ExportStep step = stepReadingReplay(&cursor, FlightLogLatestTime64, index, replay);
    if (step.type == FlightLogReplayNoEntry) break;
    const PayloadState* payload = &replay->drone.payload;
    if (step.type == FlightLogIncomingMavlink || step.type == FlightLogOtherLinkMavlink) {
      // The device may have dropped some before this log began, so the first status gives the base
      // to subtract at the end: 40 at first and 55 at last make 15 spheres. The cones are counted
      // the same way.
      if (!aurexSeen && payload->aurexState.lastStatusTime != 0) {
        aurexSeen = true;
        list->initialAurexDropCount = (u32)(payload->aurexState.dropCountA + payload->aurexState.dropCountB);
      }
      if (!coneSeen && payload->nimbrilState.lastStatusTime != 0) {
        coneSeen = true;
        initialCones = payload->nimbrilState.dropCount;
      }
    } else if (step.type == FlightLogEdit) {
      // The verdict changes the replay's charges, from which takeResults and the GPX export later
      // read the dud bits.
      applyChargeVerdict(replay, step.payload, step.length);
    } else if (step.type == FlightLogAugmentedPosition) {
      bool mapFinite = std::isfinite(replay->altitudeMslFromElevationMap);
      bool takeoffFinite = std::isfinite(replay->altitudeMslFromInputtedTakeoffElevation);
      list->positionEntriesSeen = 1;
      if (!mapFinite) list->allMapAltitudesFinite = 0;
      if (!takeoffFinite) list->allTakeoffAltitudesFinite = 0;
      for (RecordingWatch& w : watches) {
        if (!w.active) continue;
        w.withoutMap |= !mapFinite;
        w.withoutTakeoff |= !takeoffFinite;
      }
      bool ok;
      // The step has already moved the cursor past this entry, hence the minus 1.
      MapPoint p = positionEntryPoint(index, cursor - 1, fit.referenceX, &ok);
      if (ok && fit.any) {
        Double2 pixel = trackPixel(fit, p);
        // The first point has nothing to join to, and an unusable position is bridged by a
        // straight line from the last good one. A segment takes its colour from the dropping state
        // at its end point.
        if (havePixel) {
          u8* mask = payload->aurexState.dropping ? yellowMask : blueMask;
          rasterizeThickLine(mask, FlightLogTrackSize, FlightLogTrackSize, previous, pixel, 1, 255);
        }
        previous = pixel;
        havePixel = true;
      }
    }
    if (counts) countFlightLogViewEntry(counts, step.type, step.payload, step.length, replay);
    for (i32 c = 0; c < RecordableCameraCount; ++c) {
      const RecordableCamera* camera = &replay->drone.recordableCameras[c];
      RecordingWatch* w = &watches[c];
      // The camera says how long it has been recording, so the start is dated back: 5000 ms
      // reported at 60000 gives 55000. A recording already running when the log began thus starts
      // before it.
      if (camera->recording && !w->active) {
        *w = RecordingWatch{1, replay->replayTime - camera->recordingTimeMs, camera->name, 0, 0};
      } else if (!camera->recording && w->active) {
        storeRecording(list, w, replay->replayTime);
        w->active = 0;
      }
    }
    storeJobProgress(list, (u8)(cursor * 100 / index->entryCount));
  }
  // A recording still running when the log ends is closed at the last replayed time.
  for (RecordingWatch& w : watches) {
    if (w.active) storeRecording(list, &w, replay->replayTime);
  }
  // 0 is a real count, so all ones marks that no status was seen. The exports receive this value
  // to start their replays with.
  if (!aurexSeen) list->initialAurexDropCount = 0xFFFFFFFFu;
  const PayloadState* payload = &replay->drone.payload;
  if (aurexSeen) {
    list->sphereCount =
        payload->aurexState.dropCountA + payload->aurexState.dropCountB - (i32)list->initialAurexDropCount;
  }
  if (coneSeen) list->coneCount = payload->nimbrilState.dropCount - initialCones;
}

// The mask value serves as alpha. Yellow is laid on after blue, so the dropping stretches stay
// visible where the track crosses itself, and pixels in neither mask stay 0.
void blendTrack(FlightLogList* list, const u8* blueMask, const u8* yellowMask) {
  for (u32 i = 0; i < FlightLogTrackPixels; ++i) {
    u32 pixel = 0;
    if (blueMask[i]) pixel = blendColorOver(pixel, withAlpha(FlightTrackColor, blueMask[i]));
    if (yellowMask[i]) pixel = blendColorOver(pixel, withAlpha(DroppingTrackColor, yellowMask[i]));
    list->trackImage[i] = pixel;
  }
}

// Reads the state the replay ended in, so it must run after briefPass and before runExports, which
// starts the same replay over.
void takeResults(FlightLogList* list) {
  const FlightLogReplay* replay = &list->replay;
  const RozavazeVozoRadurorer* charges = &replay->kobaDrops;
  list->chargeCount = charges->realCount + charges->simulatedCount;
  for (i32 i = 0; i < 2 && i < list->chargeCount && i < KobaDropCapacity; ++i) {
    list->chargeWeight[i] = charges->weights[i];
    list->chargeArmed[i] = (u8)testBit(charges->armedBits, (u64)i);
    list->chargeDud[i] = (u8)testBit(charges->dudBits, (u64)i);
  }
  list->photoCount = replay->drone.sharedCamera.captures.count;
  const VehicleState* v = &replay->drone.vehicle;
  list->autopilotVersionSeen = v->autopilotVersionReceived;
  list->uid = v->uid;
  memcpy(list->uid2, v->uid2, sizeof list->uid2);
  list->vendorId = v->vendorId;
  list->productId = v->productId;
}

// Runs one export twice (counting, then writing into a block of the counted
// size) and keeps the file; nothing when it is empty or the block cannot be
// had. Past the file table's end nothing more is added.
template <typename Export>
void produceFile(FlightLogList* list, const String& path, Export run) {
  if (list->exportFileCount >= (i32)ExportFileCapacity) return;
  ByteWriter counter = makeCountingWriter();
  run(&counter);
  // The page allocation takes a 32-bit size, so a larger table gives no file, and neither does an
  // empty one.
  if (counter.position <= 0 || counter.position > INT32_MAX) return;
  u8* block = (u8*)allocatePages((i32)counter.position);
  if (!block) return;
  ByteWriter w = makeByteWriter(block, counter.position);
  run(&w);
  // The second run must write exactly the bytes the first one counted, so an export has to give
  // the same output each time it is run. Any difference discards the block rather than saving part
  // of a table.
  if (w.overflow || w.position != counter.position || w.position == 0) {
    freePages(block);
    return;
  }
  list->exportFilePaths[list->exportFileCount] = path;
  // The block now belongs to the list until handOverExports or releaseExportBlocks takes it.
  list->exportFiles[list->exportFileCount] = w;
  list->exportFileCount += 1;
}

// A table that could not have its look-ahead replay gives no file.
void memoryFailed(FlightLogList* list, ByteWriter* w) {
  // The zero position is what makes produceFile drop the file, whichever of its two runs this
  // happens in.
  list->exportError = makeString(ExportMemoryFailedText);
  w->position = 0;
}

String exportPath(const char* folder, const String& stem, const char* suffix) {
  String path;
  formatCStrStr(&path, "@@", folder, stem);
  appendCString(&path, suffix);
  return path;
}

bool holdsParameterFrame(const u8* payload, u16 length) {
  MavlinkFrame frame = {};
  for (i32 at = 0; nextDatagramFrame(&frame, payload, length, &at);) {
    if (frame.messageId == ParamValueId || frame.messageId == ParamExtValueId) return true;
  }
  return false;
}

// Replays the whole log once, so each file holds the values as they stood at its end, with one
// file for each device that has parameters.
void exportParameterFiles(FlightLogList* list, const String& logName, const String& stem) {
  FlightLogReplay* replay = &list->replay;
  const FlightLogIndex* index = &list->index;
  initFlightLogReplay(replay, logName, list->initialAurexDropCount);
  i64 cursor = 0, parameterTime = 0;
  while (cursor < index->entryCount) {
    ExportStep step = stepExportReplay(&cursor, FlightLogLatestTime64, index, replay);
    if (step.type == FlightLogReplayNoEntry) break;
    if (step.type <= FlightLogOtherLinkMavlink && holdsParameterFrame(step.payload, step.length)) {
      // The last entry that carried a parameter value gives the time written into the files.
      parameterTime = step.time;
    }
  }
  const ParameterStore* store = &replay->drone.parameters;
  u16 keys[ParameterStoreCapacity];
  i32 keyCount = 0;
  for (i32 i = 0; i < store->entryCount && i < ParameterStoreCapacity; ++i) {
    if (!store->devices[i]) continue;
    // Two ids are packed in one key, and each distinct key gets a file: 0x0201 ends in
    // "_2_1.params".
    u16 key = store->devices[i]->targetIds;
    bool seen = false;
    for (i32 k = 0; k < keyCount && !seen; ++k) seen = keys[k] == key;
    if (!seen) keys[keyCount++] = key;
  }
  // Moves the origin from 1970 to 1601, the start of Windows file time, still in milliseconds.
  i64 time = parameterTime + (i64)UnixToFileTimeMs;
  for (i32 k = 0; k < keyCount; ++k) {
    String path, suffix;
    formatIntInt(&suffix, "_@_@.params", keys[k] >> 8, keys[k] & 0xFF);
    path = exportPath("Parameters/", stem, cString(suffix));
    produceFile(list, path, [&](ByteWriter* w) { writeParameterFile(store, keys[k], time, index->timeShiftMs, w); });
  }
}

void runExports(FlightLogList* list, const String& logName) {
  list->exportError = emptyString();
  list->exportFileCount = 0;
  list->exportLogName = logName;
  storeJobState(list, FlightLogJobExporting);
  FlightLogReplay* replay = &list->replay;
  const FlightLogIndex* index = &list->index;
  u32 initial = list->initialAurexDropCount;
  String stem = flightLogStem(logName);
  // Read once, so every file of this run follows the same choice.
  u64 kinds = list->exportKinds;
  // The dud verdicts the brief pass marked; every export's replay clears
  // those of the charges it records again, and the GPX names charges by them.
  u64 verdicts[sizeof replay->kobaDrops.dudBits / 8];
  memcpy(verdicts, replay->kobaDrops.dudBits, sizeof verdicts);
  if (kinds >> FlightLogExportPhotoInfo & 1) {
    produceFile(list, exportPath("Exported Photo Info/", stem, "_photo_info.csv"), [&](ByteWriter* w) {
      if (!exportPhotoInfoCsv(replay, index, logName, initial, w)) memoryFailed(list, w);
    });
  }
  if (kinds >> FlightLogExportFmv & 1) {
    for (u32 r = 0; r < list->recordingCount; ++r) {
      const FlightLogRecording* rec = &list->recordings[r];
      i64 fromStart = rec->startTime - index->startTime;
      // Rounds to the nearest second with halves away from zero, also for a recording that began
      // before the log: 1600 ms gives 2 and -1600 ms gives -2. The duration below is cut to whole
      // seconds instead.
      i64 n = fromStart >= 0 ? (fromStart + 500) / 1000 : -((-fromStart + 500) / 1000);
      i64 d = rec->duration / 1000;
      // One export writes both tables, so each file keeps one and sends the other to a counting
      // writer that stores nothing. That writer is made inside the lambda, so both runs start from
      // zero.
      produceFile(list, fmvExportPath(logName, n, d, rec->fileName, false), [&](ByteWriter* w) {
        ByteWriter shift = makeCountingWriter();
        exportFmvCsv(replay, index, logName, initial, rec->startTime, rec->duration, (i32)rec->withoutMapAltitude,
                     rec->fileName, w, &shift);
      });
      produceFile(list, fmvExportPath(logName, n, d, rec->fileName, true), [&](ByteWriter* w) {
        ByteWriter table = makeCountingWriter();
        exportFmvCsv(replay, index, logName, initial, rec->startTime, rec->duration, (i32)rec->withoutMapAltitude,
                     rec->fileName, &table, w);
      });
    }
  }
  // Indexed by mode, which is also the offset of the kind's bit from FlightLogExportGpx, so the
  // order here must match both.
  static const char* const gpxSuffixes[5] = {".gpx", "_MSL_DEM.gpx", "_MSL_Pilot.gpx", "_AGL.gpx", "_ATO.gpx"};
  for (u32 mode = 0; mode < 5; ++mode) {
    if (!(kinds >> (FlightLogExportGpx + mode) & 1)) continue;
    // One position without a map altitude is enough to refuse this file. The reason is kept for
    // display and the other modes still run.
    if (mode == GpxElevationMslDem && !(list->positionEntriesSeen && list->allMapAltitudesFinite)) {
      list->exportError = makeString("No elevation map was used for this flight");
      continue;
    }
    if (mode == GpxElevationMslPilot && !(list->positionEntriesSeen && list->allTakeoffAltitudesFinite)) {
      list->exportError = makeString("Takeoff elevation was not specified for this flight");
      continue;
    }
    // Restored before each mode, because the replay of the export before may have cleared some of
    // the bits.
    memcpy(replay->kobaDrops.dudBits, verdicts, sizeof verdicts);
    produceFile(list, exportPath("Flight Logs GPX/", stem, gpxSuffixes[mode]),
                [&](ByteWriter* w) { exportGpx(replay, index, logName, initial, mode, w); });
  }
  if (kinds >> FlightLogExportParameters & 1) exportParameterFiles(list, logName, stem);
  if (kinds >> FlightLogExportV2Csv & 1) {
    produceFile(list, exportPath("Exported V2 Csv/", stem, "_v2.csv"), [&](ByteWriter* w) {
      if (!exportV2Csv(replay, index, logName, initial, w)) memoryFailed(list, w);
    });
  }
  if (kinds >> FlightLogExportAdsb & 1) {
    produceFile(list, exportPath("Exported ADSB/", stem, "_adsb.h"),
                [&](ByteWriter* w) { exportAdsbHeader(index, logName, w); });
  }
  if (kinds >> FlightLogExportInputLatency & 1) {
    produceFile(list, exportPath("Exported Debug Csv/", stem, "_input_latency.csv"),
                [&](ByteWriter* w) { exportInputLatencyCsv(replay, index, logName, initial, w); });
  }
}

}  // namespace

// Runs on a worker thread. The read stays valid throughout, since takeFinishedRead leaves it alone
// while the state is Briefing or Exporting.
void runFlightLogJob(void* argument) {
  FlightLogList* list = (FlightLogList*)argument;
  FileRequest* read = list->logRead;
  String logName = read->baseName;
  if (!endsWithIgnoringCase(logName, ".svlog3")) {
    list->index.errorText = makeString("Unrecognized file extension, should be .svlog3");
    storeJobState(list, FlightLogJobFinished);
    return;
  }
  list->jobSucceeded = 1;
  // The file's bytes are rewritten into the index where they lie, so the raw log is gone
  // afterwards and the index lives only as long as this read. indexRoom carries its sorting room
  // over to the next log.
  list->index = optimizeFlightLogFile(read->data + read->reserve, (i64)read->bytesRead, &list->indexRoom);
  if (list->index.errorText.length != 0) {
    storeJobState(list, FlightLogJobFinished);
    return;
  }
  // The starting drop count is not known yet, as the brief pass is what finds it; the exports pass
  // the real one.
  initFlightLogReplay(&list->replay, logName, 0);
  TrackFit fit = fitTrack(&list->index);
  u8 masks[2 * FlightLogTrackPixels];
  memset(masks, 0, sizeof masks);
  FlightLogViewCounts* counts = list->viewCountsWanted ? &list->viewCounts : nullptr;
  if (counts) startFlightLogViewCounts(counts);
  briefPass(list, fit, masks, masks + FlightLogTrackPixels, counts);
  if (counts) {
    finishFlightLogViewCounts(counts, &list->replay);
    list->viewCountsReady = 1;
  }
  blendTrack(list, masks, masks + FlightLogTrackPixels);
  takeResults(list);
  storeJobProgress(list, 100);
  // Pairs with the release store in queueFlightLogExport. The read position needs no such care, as
  // the window thread does not move it while a job runs.
  u8 queueWrite = __atomic_load_n(&list->exportQueueWrite, __ATOMIC_ACQUIRE);
  bool exportPending =
      list->exportQueueRead != queueWrite && stringsEqual(list->exportQueueNames[list->exportQueueRead], logName);
  if (exportPending) runExports(list, logName);
  // Must come last: once this is seen, the window thread may free the read and clear the results,
  // so the job touches nothing of the list afterwards.
  storeJobState(list, FlightLogJobFinished);
}
