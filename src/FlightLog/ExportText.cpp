// What the flight-log exports share: their replay step and their writers of
// numbers, times and outside text.
#include <cmath>

#include "FlightLog/FlightLogExports.h"
#include "Foundation/DateTime.h"
#include "Foundation/DecimalText.h"

const char* const ExportMemoryFailedText = "Memory allocation failed";

ExportStep stepExportReplay(i64* cursor, i64 target, const FlightLogIndex* index, FlightLogReplay* replay) {
  // The replay moves the cursor on, so the index of the entry about to be consumed is saved first;
  // its own time is looked up with it afterwards, and only if an entry was consumed.
  i64 at = *cursor;
  ReplayStep step = replayFlightLogTo(cursor, target, 1000, nullptr, nullptr, index, replay);
  if (step.type == FlightLogReplayNoEntry) return ExportStep{FlightLogReplayNoEntry, step.replayTime, nullptr, 0};
  return ExportStep{step.type, flightLogEntryTime(index, at), step.payload, step.length};
}

ExportStep stepReadingReplay(i64* cursor, i64 target, const FlightLogIndex* index, FlightLogReplay* replay) {
  // The same bookkeeping as stepExportReplay, so callers can exchange the two.
  i64 at = *cursor;
  ReplayStep step = replayFlightLogStateTo(cursor, target, 1000, index, replay);
  if (step.type == FlightLogReplayNoEntry) return ExportStep{FlightLogReplayNoEntry, step.replayTime, nullptr, 0};
  return ExportStep{step.type, flightLogEntryTime(index, at), step.payload, step.length};
}

void replayExportTo(i64* cursor, i64 target, const FlightLogIndex* index, FlightLogReplay* replay) {
  // The cursor is left on the first entry not consumed, so calls with rising targets carry on from
  // one another.
  while (*cursor < index->entryCount) {
    if (stepExportReplay(cursor, target, index, replay).type == FlightLogReplayNoEntry) break;
  }
}

void writeMillisecondsAsSeconds(i64 ms, ByteWriter* w) { writeFixedPoint(ms, 3, w); }

void writeScaledCell(f64 value, i64 decimals, ByteWriter* w) {
  f64 scale = 1;
  for (i64 i = 0; i < decimals; ++i) scale *= 10;
  // 1.239 with two decimals becomes 123.9, is cut to 123 and is written as 1.23. The range is
  // tested before the cast, which is undefined for a value an i64 cannot hold. An empty return
  // leaves the cell blank, and the caller's separators keep the columns.
  f64 scaled = value * scale;
  // 2^63: the first value an i64 cannot hold.
  if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled <= -9223372036854775808.0) return;
  writeFixedPoint((i64)scaled, decimals, w);
}

void writeCsvText(const u8* text, i64 length, ByteWriter* w) {
  // One byte goes out for each byte in, so the length stays the same and UTF-8 sequences pass
  // unchanged.
  for (i64 i = 0; i < length; ++i) {
    u8 c = text[i];
    if (c == '\r' || c == '\n' || c == '"')
      c = ' ';
    else if (c == ',')
      c = ';';
    writeByte(c, w);
  }
}

void writeXmlText(const u8* text, i64 length, ByteWriter* w) {
  for (i64 i = 0; i < length; ++i) {
    switch (text[i]) {
      // Text is taken as raw, so an "&amp;" already in it comes out as "&amp;amp;".
      case '&': writeCString("&amp;", w); break;
      case '<': writeCString("&lt;", w); break;
      case '>': writeCString("&gt;", w); break;
      case '"': writeCString("&quot;", w); break;
      case '\'': writeCString("&apos;", w); break;
      default:
        // Control bytes other than tab, LF and CR have no place in XML 1.0.
        if (text[i] < 0x20 && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
          writeByte(' ', w);
        else
          writeByte(text[i], w);
    }
  }
}

String flightLogStem(const String& logName) {
  // The extension is cut by length without being checked; a name of 7 bytes or fewer gives an
  // empty stem.
  return stringFromBytes(logName.text, logName.length > 7 ? logName.length - 7 : 0);
}

void writeIsoTime(i64 unixMs, ByteWriter* w) {
  // The calendar counts from 1601, so Unix time is shifted first. No zone suffix is written.
  DateTime t = dateTimeFromMilliseconds(unixMs + UnixEpochMsSince1601);
  writeSignedDecimal(t.year, w);
  writeByte('-', w);
  writeCString(t.monthText, w);
  writeByte('-', w);
  writeCString(t.dayText, w);
  writeByte('T', w);
  writeCString(t.hourText, w);
  writeByte(':', w);
  writeCString(t.minuteText, w);
  writeByte(':', w);
  writeCString(t.secondText, w);
  // Points come several a second: whole seconds would give tools that
  // compute speed the same time twice.
  writeByte('.', w);
  writeCString(t.millisecondText, w);
}

void writeSlashedDateTime(i64 calendarMs, ByteWriter* w) {
  // The value is already on the 1601 scale and gets no shift; Unix milliseconds passed here would
  // come out 369 years early.
  DateTime t = dateTimeFromMilliseconds(calendarMs);
  writeSignedDecimal(t.year, w);
  writeByte('/', w);
  writeSignedDecimal(t.month, w);
  writeByte('/', w);
  writeSignedDecimal(t.day, w);
  writeByte(' ', w);
  writeSignedDecimal(t.hour, w);
  writeByte(':', w);
  writeCString(t.minuteText, w);
  writeByte(':', w);
  writeCString(t.secondText, w);
}

void writePlainDateTime(i64 unixMs, ByteWriter* w) {
  DateTime t = dateTimeFromMilliseconds(unixMs + UnixEpochMsSince1601);
  const i64 fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  // The 0 stands for no separator before the year. Numbers are not padded: 2024-3-5 9:7:2.
  const char separators[6] = {0, '-', '-', ' ', ':', ':'};
  for (i32 i = 0; i < 6; ++i) {
    if (separators[i]) writeByte((u8)separators[i], w);
    writeSignedDecimal(fields[i], w);
  }
}
