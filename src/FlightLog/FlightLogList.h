#pragma once
// The flight logs' back office. Each frame the window thread keeps a listing
// of "Flight Logs", reads one log at a time and has a job on a worker thread
// index it, replay it once for a brief and a 64 x 64 track image, and run
// the exports queued for it; the produced files go to the save queue. The
// screens only write requests into the list and read its results.
//
// The list and its replay change hands through jobState alone: while it is
// 1 or 2 the window thread reads only jobState and jobProgress (both through
// acquire loads; the job stores them with release) and touches nothing the
// job writes.
#include "FlightLog/FlightLogIndex.h"
#include "FlightLog/FlightLogReplay.h"
#include "FlightLog/FlightLogViewCounts.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/String.h"
#include "Platform/SaveQueue.h"

struct FileRequest;
struct DirectoryEntry;
struct FileRequestTable;
struct SaveQueue;
struct JobRing;
struct TextureUploadTable;

enum FlightLogJobState : u32 {
  FlightLogJobIdle = 0,
  FlightLogJobBriefing = 1,
  FlightLogJobExporting = 2,
  FlightLogJobFinished = 3,
};

// Bits of exportKinds, in the order the job runs them.
enum FlightLogExportKind : u32 {
  FlightLogExportPhotoInfo = 0,
  FlightLogExportFmv = 1,
  FlightLogExportGpx = 2,  // bits 2 to 6: elevation modes 0 to 4
  FlightLogExportGpxLast = 6,
  FlightLogExportParameters = 7,
  FlightLogExportV2Csv = 8,
  FlightLogExportAdsb = 9,
  FlightLogExportInputLatency = 10,
  FlightLogExportKindCount = 11,
};

enum GpxElevationMode : u32 {
  GpxElevationRaw = 0,
  GpxElevationMslDem = 1,
  GpxElevationMslPilot = 2,
  GpxElevationAgl = 3,
  GpxElevationAto = 4,
};

enum : u32 {
  FlightLogTrackSize = 64,
  FlightLogTrackPixels = FlightLogTrackSize * FlightLogTrackSize,
  BriefSlotCount = 64,
  ExportQueueCapacity = 256,
  ExportFileCapacity = 128,
  FlightLogRecordingCapacity = 64,
};

static const i64 BriefRetryMicroseconds = 2000000;
static const i64 FlightLogListingMicroseconds = 5000000;
static const i64 FlightLogLatestTime64 = INT64_MAX;

struct BriefSlot {
  i64 lastSeenUs;     // set by the flight-logs screen while the row shows
  u64 lastWriteTime;  // ms since 1601, as the read reported it
  String logName;
  String briefText;
  i64 retryUs;    // dropped after this even while the log exists
  u32 imageSlot;  // texture upload handle, 0 = none
  u32 image[FlightLogTrackPixels];
};

// A video recording the brief pass found.
struct FlightLogRecording {
  String fileName;
  i64 startTime;               // Unix ms
  i64 duration;                // ms
  u32 withoutMapAltitude;      // a position without a finite elevation-map altitude
                               // fell in it
  u32 withoutTakeoffAltitude;  // likewise for the takeoff-elevation altitude
};

struct FlightLogList {
  FlightLogReplay replay;
  i64 listingTimeUs;  // 0 = refresh now
  String briefRequestName;
  String viewRequestName;
  SaveResult renameResult;
  FileRequest* logListing;
  FileRequest* listingRequest;
  FileRequest* logRead;
  u32 jobState;  // FlightLogJobState; atomic access only
  // The job's result block, cleared when a job starts: jobSucceeded to
  // trackImage.
  u32 jobSucceeded;
  u8 jobProgress;        // atomic access only
  FlightLogIndex index;  // its errorText is the job's error
  i32 sphereCount, coneCount;
  i32 chargeCount;
  u8 chargeWeight[2], chargeArmed[2], chargeDud[2];
  u32 photoCount, recordingCount;
  u32 autopilotVersionSeen;
  u64 uid;
  u8 uid2[18];
  u16 vendorId, productId;
  // What the exports need of the brief pass.
  u32 initialAurexDropCount;  // all ones when no Aurex status was seen
  u32 positionEntriesSeen;
  u32 allMapAltitudesFinite;
  u32 allTakeoffAltitudesFinite;
  FlightLogRecording recordings[FlightLogRecordingCapacity];
  // viewCounts holds the viewer's counts of this log (wanted for the log
  // "View" asked for).
  u32 viewCountsReady;
  u32 trackImage[FlightLogTrackPixels];
  // End of the result block.
  u64 briefSlotsUsed;
  BriefSlot briefSlots[BriefSlotCount];
  u64 exportKinds;
  u8 exportQueueWrite, exportQueueRead;
  u64 exportQueueRemoved[ExportQueueCapacity / 64];
  String exportQueueNames[ExportQueueCapacity];
  String exportError;
  String exportLogName;
  i32 exportFileCount;
  String exportFilePaths[ExportFileCapacity];
  ByteWriter exportFiles[ExportFileCapacity];
  // The save queue's result of each handed-over file.
  SaveResult exportResults[ExportFileCapacity];
  u32 viewSlotFilled;  // the viewed log's brief slot was filled once
  // Counts the listings taken, so a screen can keep its order per listing.
  u32 listingSerial;
  // The rename in flight, kept here rather than in a screen's scratch (which
  // push and pop clear): the charge drops' log-name hashes follow it once the
  // file service reports success; a failure keeps its text for the log's row.
  String renameOldName;
  u32 renameOldHash, renameNewHash;
  String renameFailedName;
  String renameFailedText;
  // Set with the job's push when its log is the one "View" asked for: the
  // brief pass then takes the viewer's counts as well.
  u32 viewCountsWanted;
  FlightLogViewCounts viewCounts;
  // The job's, from one log to the next.
  FlightLogIndexRoom indexRoom;
};

// Window thread, once per frame after the flight logger.
void updateFlightLogBrief(FlightLogList* list, FileRequestTable* documents, SaveQueue* saves, JobRing* jobs,
                          TextureUploadTable* uploads);
// The asynchronous job; argument: the list.
void runFlightLogJob(void* list);

u32 loadFlightLogJobState(const FlightLogList* list);
u8 loadFlightLogJobProgress(const FlightLogList* list);
// The list holds a parsed log for the viewer: the one named by
// viewRequestName, read, and its job finished with success.
bool flightLogListHoldsViewedLog(const FlightLogList* list);
// The latest listing of "Flight Logs" (no entries while none arrived).
struct FlightLogListing {
  const DirectoryEntry* entries;
  i32 count;
};
FlightLogListing flightLogListing(const FlightLogList* list);
// Appends a name to the export queue (window thread); 0 when it is full.
u32 queueFlightLogExport(FlightLogList* list, const String& logName);
// The brief text of a finished job (the Part's parts, cut at 253 bytes).
String buildFlightLogBriefText(const FlightLogList* list);
// The export's file name for a log: stem + "_fmv_" + n + "_" + d + "_" + the
// video name made safe, cut so that "_timeshift.csv" still fits.
String fmvExportPath(const String& logName, i64 startSeconds, i64 durationSeconds, const String& videoName,
                     bool timeShift);
