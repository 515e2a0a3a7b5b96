#pragma once
// The exports of a flight log. Each is called twice by the log job with the
// same arguments, first with a counting writer and then with one over a
// block of exactly the counted size; each call replays the log from its
// start, so both write the same text.
#include "DroneLink/ParameterStore.h"
#include "FlightLog/FlightLogReplay.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/String.h"

void exportGpx(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName, u32 initialAurexDropCount,
               u32 elevationMode, ByteWriter* w);
// The V2 and photo tables answer 0 when their look-ahead replay could not be
// had; they wrote nothing then.
u32 exportV2Csv(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName, u32 initialAurexDropCount,
                ByteWriter* w);
u32 exportPhotoInfoCsv(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName,
                       u32 initialAurexDropCount, ByteWriter* w);
void exportFmvCsv(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName,
                  u32 initialAurexDropCount, i64 recordingStart, i64 recordingDuration, i32 altitudeSourceFlag,
                  const String& videoName, ByteWriter* table, ByteWriter* timeShift);
// time: ms since 1601; localShift: ms added for the "Recorded on" line.
void writeParameterFile(const ParameterStore* store, u16 component, i64 time, i64 localShift, ByteWriter* w);
void exportAdsbHeader(const FlightLogIndex* index, const String& logName, ByteWriter* w);
void exportInputLatencyCsv(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName,
                           u32 initialAurexDropCount, ByteWriter* w);

extern const char* const ExportMemoryFailedText;  // "Memory allocation failed"

// ---- Shared by the exports --------------------------------------------------------

// One step of an export's replay: the entry consumed (type
// FlightLogReplayNoEntry when none) and its own time.
struct ExportStep {
  u32 type;
  i64 time;  // the entry's Unix ms; the replay time when none was consumed
  const u8* payload;
  u16 length;
};
// The next complete frame of a logged datagram, from *at on.
bool nextDatagramFrame(MavlinkFrame* frame, const u8* datagram, u16 length, i32* at);
ExportStep stepExportReplay(i64* cursor, i64 target, const FlightLogIndex* index, FlightLogReplay* replay);
// The same step through the drone link's readers alone (replayFlightLogStateTo).
ExportStep stepReadingReplay(i64* cursor, i64 target, const FlightLogIndex* index, FlightLogReplay* replay);
// Replays up to the target, consuming every entry at or before it.
void replayExportTo(i64* cursor, i64 target, const FlightLogIndex* index, FlightLogReplay* replay);

// ms as seconds with three decimals (5 is 0.005, -1234 is -1.234).
void writeMillisecondsAsSeconds(i64 ms, ByteWriter* w);
// The value times 10^decimals truncated toward zero, written with that many
// decimals; nothing for a value that is not finite or does not fit an i64.
void writeScaledCell(f64 value, i64 decimals, ByteWriter* w);
// Outside text inside a CSV cell: CR, LF and '"' become a space and ','
// becomes ';', so that a row keeps its fields.
void writeCsvText(const u8* text, i64 length, ByteWriter* w);
// Outside text inside XML character data or an attribute, escaped.
void writeXmlText(const u8* text, i64 length, ByteWriter* w);
// A log's file name without its last 7 bytes (the ".svlog3" extension).
String flightLogStem(const String& logName);
// Unix ms to "2024-03-05T09:07:02.250" (UTC).
void writeIsoTime(i64 unixMs, ByteWriter* w);
// year-month-day hour:minute:second, no leading zeros.
void writePlainDateTime(i64 unixMs, ByteWriter* w);
// Calendar milliseconds (since 1601, as the calendar takes them) to
// "2024/3/5 9:07:02": minutes and seconds with two digits, the rest without
// leading zeros.
void writeSlashedDateTime(i64 calendarMs, ByteWriter* w);
