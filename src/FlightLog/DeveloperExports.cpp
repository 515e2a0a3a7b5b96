// The two developer exports: the ADS-B traffic of a log as a C header, and
// the right stick beside the drone's roll and pitch response.
#include "DroneLink/Drone.h"
#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "FlightLog/FlightLogExports.h"
#include "FlightLog/FlightLogList.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DecimalText.h"
#include "Foundation/Utf8.h"

namespace {

// Bytes from 0x80 up never match, so in an identifier a two-byte UTF-8 letter turns into two
// underscores.
bool isAsciiAlphanumeric(u8 c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A byte of a broadcast callsign inside a C literal: the quote and the
// backslash escaped, control bytes (and in a char literal every byte
// outside ASCII) as three-digit octal escapes.
void writeCEscapedByte(u8 c, u8 quote, bool asciiOnly, ByteWriter* w) {
  // Octal escapes always get three digits, the most C reads, so a digit that follows is not drawn
  // in: byte 7 before '1' is written \0071. Byte 0xE9 becomes \351, from 233 >> 6 = 3, 29 & 7 = 5
  // and 233 & 7 = 1.
  if (c == quote || c == '\\') {
    writeByte('\\', w);
    writeByte(c, w);
  } else if (c < 0x20 || c == 0x7F || (asciiOnly && c >= 0x80)) {
    writeByte('\\', w);
    writeByte((u8)('0' + (c >> 6)), w);
    writeByte((u8)('0' + ((c >> 3) & 7)), w);
    writeByte((u8)('0' + (c & 7)), w);
  } else {
    writeByte(c, w);
  }
}

void writeCallsign(const u8* callsign, ByteWriter* w) {
  // The field is nine bytes and need not hold a NUL. With one, the text before it becomes a string
  // literal, "" if the NUL comes first. Without one, the nine bytes are listed in braces, since a
  // string literal would add a NUL as a tenth.
  i64 terminator = -1;
  for (i64 i = 0; i < 9 && terminator < 0; ++i) {
    if (callsign[i] == 0) terminator = i;
  }
  if (terminator >= 0) {
    writeByte('"', w);
    i64 cursor = 0;
    for (;;) {
      i32 code = decodeNextCodePoint(callsign, terminator, &cursor);
      // These two codes end the text; other negative codes are skipped, which relies on the
      // decoder having moved the cursor past the bad bytes.
      if (code == -2 || code == -3) break;
      if (code < 0) continue;  // a malformed sequence is dropped
      u8 bytes[8];
      // Each code point is encoded again into this scratch buffer, so only well-formed UTF-8
      // reaches the literal; its bytes from 0x80 up stay unescaped there.
      ByteWriter one = makeByteWriter(bytes, sizeof bytes);
      writeCodePoint(code, &one);
      for (i64 i = 0; i < one.position; ++i) writeCEscapedByte(bytes[i], '"', false, w);
    }
    writeByte('"', w);
    return;
  }
  writeByte('{', w);
  for (i32 i = 0; i < 9; ++i) {
    if (i > 0) writeByte(',', w);
    writeByte('\'', w);
    // Each char literal holds a single byte, so part of a UTF-8 sequence could not stand in it raw
    // and is written in octal.
    writeCEscapedByte(callsign[i], '\'', true, w);
    writeByte('\'', w);
  }
  writeByte('}', w);
}

// A value built aside, then right-aligned to its column.
struct Cell {
  // The longest content is the braced callsign: nine literals of up to 6 bytes, 8 commas and 2
  // braces make 64.
  u8 bytes[160];
  ByteWriter w;
  // The writer points into this object's own bytes, so a Cell must not be copied: the copy would
  // still write into the first one.
  Cell() : w(makeByteWriter(bytes, sizeof bytes)) {}
};

void writeAdsbLine(const MavlinkFrame* f, u32 millis, ByteWriter* w) {
  const MavlinkPayload& p = f->payload;
  // Column ends are counted from here, so the position must be taken before anything is written.
  // "{ " fills two columns and line + 8 leaves six for the time.
  i64 line = w->position;
  writeCString("{ ", w);
  writeDecimalRightAligned(millis, line + 8, w);
  writeCString(", 0x", w);
  // An ICAO address has 24 bits; the mask makes six hexadecimal digits enough.
  writeHexDigits(adsbVehicleIcaoAddress(p) & 0xFFFFFF, 6, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleLat(p), line + 31, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleLon(p), line + 44, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleAltitude(p), line + 57, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleHeading(p), line + 65, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleHorVelocity(p), line + 73, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleVerVelocity(p), line + 81, w);
  writeCString(", ", w);
  // Right alignment needs the length of the whole text first, so flags and callsign are built in a
  // Cell. The flags always show 16 digits, highest bit first: 3 ends in 0011.
  Cell flags;
  writeCString("0b", &flags.w);
  u16 bits = adsbVehicleFlags(p);
  for (i32 b = 15; b >= 0; --b) writeByte((u8)('0' + ((bits >> b) & 1)), &flags.w);
  writeTextRightAligned(&flags.w, line + 101, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleSquawk(p), line + 108, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleAltitudeType(p), line + 113, w);
  writeCString(", ", w);
  Cell callsign;
  writeCallsign(adsbVehicleCallsign(p), &callsign.w);
  writeTextRightAligned(&callsign.w, line + 143, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleEmitterType(p), line + 148, w);
  writeCString(", ", w);
  writeDecimalRightAligned(adsbVehicleTslc(p), line + 153, w);
  writeCString("},\n", w);
}

}  // namespace

// A datagram may hold several frames, so the caller keeps frame and at between calls until this
// returns false. Bytes still held when the input ends may be a false start with a real frame
// behind it; they are skipped through until a frame completes or none are left.
bool nextDatagramFrame(MavlinkFrame* frame, const u8* datagram, u16 length, i32* at) {
  *at = parseMavlinkBytes(frame, datagram, *at, length);
  while (!frame->ready && frame->fillCount > 0) skipMavlinkFalseStart(frame);
  return frame->ready;
}

void exportAdsbHeader(const FlightLogIndex* index, const String& logName, ByteWriter* w) {
  String name = logName;
  i64 cut = name.length;
  // The last dot wins, so "2024-03-05.svlog3" gives the identifier _2024_03_05; a name without a
  // dot is used whole.
  for (i64 i = 0; i < name.length; ++i) {
    if (name.text[i] == '.') cut = i;
  }
  // A C identifier: a digit may not start it.
  String identifier = emptyString();
  if (cut > 0 && name.text[0] >= '0' && name.text[0] <= '9') appendCString(&identifier, "_");
  ByteWriter id = beginStringWriter(&identifier);
  for (i64 i = 0; i < cut; ++i) writeByte(isAsciiAlphanumeric(name.text[i]) ? name.text[i] : '_', &id);
  finishStringWriter(&identifier, &id);
  String upper = toUpperAscii(identifier);
  // The struct has a guard of its own, apart from the one named after the log, so that several
  // exported headers can be included together and define it once.
  writeCString("#ifndef ADSB_RECORD\n#define ADSB_RECORD\n\n", w);
  writeCString(
      "struct AdsbRecord {\n\tuint32_t millis;\n\tuint32_t "
      "ICAO_address;\n\tint32_t lat;\n\tint32_t lon;\n"
      "\tint32_t altitude;\n\tuint16_t heading;\n\tuint16_t "
      "hor_velocity;\n\tint16_t ver_velocity;\n"
      "\tuint16_t flags;\n\tuint16_t squawk;\n\tuint8_t altitude_type;\n\tchar "
      "callsign[9];\n"
      "\tuint8_t emitter_type;\n\tuint8_t tslc;\n};\n\n#endif\n\n#ifndef ",
      w);
  writeString(upper, w);
  writeCString("_ADSB\n#define ", w);
  writeString(upper, w);
  writeCString("_ADSB\n\nstatic const struct AdsbRecord ", w);
  writeString(identifier, w);
  writeCString("_AdsbRecords[] = {\n", w);
  for (i64 i = index->headerEnd; i < index->entryCount; ++i) {
    if (index->entryTypes[i] != FlightLogIncomingMavlink) continue;
    const u8* payload = flightLogEntryPayload(index, i);
    u16 length = flightLogEntryLength(index, i);
    // Time since the start of the log, shared by all frames of the datagram.
    u32 millis = (u32)(flightLogEntryTime(index, i) - index->startTime);
    MavlinkFrame frame = {};
    for (i32 at = 0; nextDatagramFrame(&frame, payload, length, &at);) {
      if (frame.messageId == AdsbVehicleId) writeAdsbLine(&frame, millis, w);
    }
  }
  writeCString("};\n\n#endif\n", w);
}

void exportInputLatencyCsv(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName,
                           u32 initialAurexDropCount, ByteWriter* w) {
  writeCString(
      "Flight Time (s), Flight Controller Boot Time (s), Roll "
      "(degrees),Roll Speed (degrees/s),"
      "Right Stick X (-1...+1),Pitch (degrees),Pitch Speed "
      "(degrees/s),Right Stick Y(-1...+1)\n",
      w);
  initFlightLogReplay(replay, logName, initialAurexDropCount);
  // This points into the replay's live state, so after each step it shows the new values. The
  // starting values below must be read after the replay is initialised.
  const VehicleState* v = &replay->drone.vehicle;
  u32 bootMs = v->bootMilliseconds;
  i64 attitudeTime = v->attitudeTime;
  bool anyRow = false;
  i64 firstRowTime = 0;
  i64 cursor = 0;
  // Times count from the first row written, whichever kind it is, so that row reads 0.
  auto rowStart = [&](i64 time) {
    if (!anyRow) {
      anyRow = true;
      firstRowTime = time;
    }
    writeMillisecondsAsSeconds(time - firstRowTime, w);
    writeByte(',', w);
  };
  while (cursor < index->entryCount) {
    ExportStep step = stepExportReplay(&cursor, FlightLogLatestTime64, index, replay);
    if (step.type == FlightLogReplayNoEntry) break;
    // Other messages move the boot time too; such a row gets its boot time and six empty cells.
    // Comparing attitudeTime as well catches an attitude that repeats the boot time.
    if (v->bootMilliseconds != bootMs || v->attitudeTime != attitudeTime) {
      rowStart(step.time);
      writeMillisecondsAsSeconds(v->bootMilliseconds, w);
      if (v->attitudeTime != attitudeTime) {
        const f32 cells[6] = {v->rollDegrees, v->rollSpeedDegrees, 0, v->pitchDegrees, v->pitchSpeedDegrees, 0};
        for (i32 c = 0; c < 6; ++c) {
          writeByte(',', w);
          // Cells 2 and 5 are the stick columns: their commas are written but they stay empty,
          // because the sticks come from entries of their own.
          if (c != 2 && c != 5) writeDouble(cells[c], 0, 1, 1, w);
        }
      } else {
        writeCString(",,,,,,", w);
      }
      writeByte('\n', w);
    }
    if (step.type == FlightLogControllerAxes) {
      // Each read moves at onward, so X must be read before Y.
      u64 at = 10;
      f32 x = readF32Le(step.payload, step.length, &at);
      f32 y = readF32Le(step.payload, step.length, &at);
      rowStart(step.time);
      // Three commas skip boot time, roll and roll speed, putting X in the fifth column; three
      // more put Y in the eighth.
      writeCString(",,,", w);
      writeDouble(x, 0, 1, 1, w);
      writeCString(",,,", w);
      writeDouble(y, 0, 1, 1, w);
      writeByte('\n', w);
    }
    // Updated after every step, so that a row marks a change made by that one entry.
    bootMs = v->bootMilliseconds;
    attitudeTime = v->attitudeTime;
  }
}
