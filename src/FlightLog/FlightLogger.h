#pragma once
// The one writer of flight-log files. While a flight is logged, entries from
// every producer are framed into a memory buffer that goes to the file
// service's save queue in append mode at least once a second and whenever
// it would overflow, so the window thread never waits for the disk. A log
// opens with a picture of the state: every logged setting, the entries the
// producers kept from before, the controller state and the Header.
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/FlightLogEntry.h"
#include "Foundation/PendingLogEntry.h"
#include "Foundation/String.h"
#include "Payloads/PayloadState.h"
#include "Platform/Preferences.h"
#include "Platform/SaveQueue.h"

struct Platform;
struct GamePadState;
struct KeyboardState;
struct StatusTextRing;

enum : u32 {
  FlightLogBufferSize = 524288,
  // A flush asked for with this framing length always hands the buffer over.
  FlightLogForcedFlush = FlightLogBufferSize,
  FlightLogHeaderBufferSize = 300,
  FlightLogFlushIntervalMicroseconds = 1000000,
  FlightLogFlushResultCount = 64,
  FlightLogAxisCount = 8,
  FlightLogKeyWordCount = 5,
};

// The log list reads at most this much of a file; the logger starts the next
// log before an open one grows past it, keeping a sixteenth of it as room
// for the entries of the frame that crosses the mark.
static const i64 FlightLogReadLimit = 300000000;

// The leading fields of the platform's game-pad record, as last logged.
struct LoggedControllerState {
  u32 kind;
  u32 emulated;
  String modelName;
  f32 axes[FlightLogAxisCount];
};

struct FlightLogger {
  SaveQueue* saveQueue;  // null: nothing is ever written
  i64 startUnixMs;
  i64 startProgramUs;
  u32 bufferFill;
  i64 lastFlushProgramUs;
  i64 firstAbove10mUs;  // for the logging decision; 0 = not yet
  String path;          // app-folder relative; empty = no log open
  LoggedControllerState lastControllerState;
  u64 lastKeyWords[FlightLogKeyWordCount];
  i32 pendingCount;
  const PendingLogEntry* pending[FlightLogPendingCapacity];
  Preferences settingsSnapshot;
  u8 buffer[FlightLogBufferSize];
  // What the file service made of the flushes: one result per queued flush,
  // the bytes that never reached the file (full queue, no memory, a failed
  // write) and the text of the last such failure.
  SaveResult flushResults[FlightLogFlushResultCount];
  u8 flushResultInUse[FlightLogFlushResultCount];
  i64 droppedBytes;
  String lastFileServiceText;
  // Bytes handed over for the open file; a file near the read limit is
  // closed and the next log opened.
  i64 fileBytes;
  i64 sizeLimit;  // 0: FlightLogReadLimit (tests lower it)
  // Where the pilot reads the logger's own lines, among the vehicle's status
  // texts (set once by the application; null: nowhere), and the station's
  // ids they go under.
  StatusTextRing* pilotTexts;
  u16 pilotTextSender;
  // The order the flushes were queued in, so that their results are taken
  // in that order.
  u64 flushSequence[FlightLogFlushResultCount];
  u64 nextFlushSequence;
  // Set from the first flush that did not reach the file until one does
  // again: the pilot is told once when logging stops and once when it
  // resumes, with what was lost in between.
  u32 writesStopped;
  i64 droppedWhileStopped;
  // Set once the pilot was told that no log can open while no clock gives a
  // time a log may hold; cleared when logging stops or a log opens.
  u32 clockRefusalTold;
};

// Once per frame, after every producer has listed its kept entries.
// installationId: the application's 32 random bytes; platform: device texts,
// game pad and keys; shouldLog: the logging decision; forceLog: "Record
// flight log now"; settingsChanged: the settings block changed this frame.
void updateFlightLogRecorder(FlightLogger* logger, const u8* installationId, Platform* platform,
                             Preferences* preferences, i32 shouldLog, u32 forceLog, i32 settingsChanged);
// The entry point of every producer: time in program microseconds. Nothing
// while the logger is null, has no save queue or no log is open. A payload
// longer than an entry can hold is cut.
void writeFlightLogEntry(FlightLogger* logger, i64 time, u32 type, const u8* payload, i64 length);
// Hands the buffer over when an entry of these sizes would not fit, or
// always with framingLength FlightLogForcedFlush.
void flushFlightLogBuffer(FlightLogger* logger, i64 framingLength, i64 payloadLength);
// Writes framing, payload and check value at fill; answers the new fill.
// Framing bytes past the first 11 count as payload.
u32 appendFlightLogEntry(u8* buffer, u32 fill, const u8* framing, i64 framingLength, const u8* payload,
                         i64 length);
// Lists a producer's kept entry for this frame; 0 when the list is full or
// the entry holds no buffer.
u32 pushPendingLogEntry(FlightLogger* logger, const PendingLogEntry* entry);
// The open log's path, or null.
const String* openFlightLogPath(const FlightLogger* logger);
// Where a charge verdict on one of the open log's drops goes (no name while
// no log is open).
OpenFlightLogTarget openFlightLogTarget(FlightLogger* logger);
// At quit: whatever the buffer holds goes to the save queue and the log
// closes.
void closeFlightLogAtExit(FlightLogger* logger);

// The debug report's lines on the logger: the open log and the bytes that
// never reached a file, with the file service's last text about them.
void writeFlightLogStatus(const FlightLogger* logger, ByteWriter* w);

// The Header entry (framing and payload) into a writer of
// FlightLogHeaderBufferSize bytes.
void writeFlightLogHeaderEntry(ByteWriter* w, i64 unixMs, i16 localShiftMinutes, const Platform* platform,
                               const u8* installationId);
// The vehicle's Unix time now (ms) from the newest kept SYSTEM_TIME frame,
// brought forward from when it came; 0 without one.
i64 findFlightLogVehicleTime(const FlightLogger* logger, i64 programNow);
// The vehicle id the kept AUTOPILOT_VERSION frames give ("simulator" for the
// built-in simulator's marker, empty without one); simulated says whether
// the simulator's marker was seen.
String findFlightLogVehicleId(const FlightLogger* logger, u32* simulated);
// "Flight Logs/flight_log_Y_M_D_h_mm_ss[_id].svlog3" from a local time in
// milliseconds since 1601.
String makeFlightLogPath(i64 localMs, const String& vehicleId);
