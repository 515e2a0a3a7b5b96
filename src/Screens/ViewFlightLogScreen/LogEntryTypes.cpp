/*
 * Turns the payload of one flight log entry into a row title and into detail lines, each entry
 * point choosing by entry type. The detail builders share one forward-moving cursor and check the
 * room before each field, so a payload that breaks off still yields the lines before the break.
 * Fields have no tags, so the order of the reads is the layout of the entry. Preferences are
 * parsed by one reader that serves both title and details.
 */
#include "Screens/ViewFlightLogScreen/LogEntryTypes.h"

#include "DroneLink/FlightLogEntry.h"
#include "FlightLog/FlightLogExports.h"
#include "Foundation/AddressRecord.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DecimalText.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Network/Address.h"

namespace {

// Code point of the degree sign (U+00B0); it fills the second placeholder of the "@@" patterns.
enum : i32 { LineDegreeSign = 176 };

// Values of the header's system byte that are followed by device texts. With another value the
// reader goes straight on to the installation id.
enum HeaderOperatingSystem : u8 { HeaderWindows = 0, HeaderAndroid = 1 };

// These numbers are compared with the kind byte stored in the log, so renumbering them would
// misread existing logs.
enum PreferenceKind : u8 {
  PreferenceEnumName = 0,
  PreferenceText = 1,
  PreferenceInteger = 2,
  PreferenceReal = 3,
  PreferenceAddress = 4,
};

// A read position inside one payload; has() says whether a field of that
// width lies wholly inside, so that no read passes the end.
struct PayloadCursor {
  const u8* data;
  u64 length;
  // Offset of the next unread byte; it stays at or below length as long as has() is asked before
  // each step.
  u64 at;
};

// The first test keeps the subtraction from wrapping below zero, and subtracting avoids the
// overflow that at + width could have. With length 10 and at 8, a width of 2 fits and 3 does not.
bool has(const PayloadCursor* c, u64 width) { return c->at <= c->length && width <= c->length - c->at; }

// A str8 cut at the payload's end (and by the String at 253 bytes); false
// when not even its length byte is there.
bool readStr8(PayloadCursor* c, String* out) {
  if (!has(c, 1)) return false;
  u64 wanted = c->data[c->at++];
  // A length byte of 20 with 5 bytes left takes 5. The cursor then stands at the end, so the next
  // field's check fails and the lines stop there.
  u64 take = wanted < c->length - c->at ? wanted : c->length - c->at;
  *out = stringFromBytes(c->data + c->at, (i64)take);
  c->at += take;
  return true;
}

void writeLine(const String& line, ByteWriter* w) { writeString(line, w); }

// A text that is cut short still gets its line; false means that even the length byte was missing,
// and callers then stop.
bool appendStr8Line(PayloadCursor* c, const char* pattern, ByteWriter* w) {
  String text, line;
  if (!readStr8(c, &text)) return false;
  writeLine(*formatStr(&line, pattern, text), w);
  return true;
}

void appendHeaderFields(PayloadCursor* c, ByteWriter* w) {
  String line;
  if (!has(c, 2)) return;
  writeLine(*formatInt(&line, "local time shift: @ min\n", readI16Le(c->data, c->length, &c->at)), w);
  if (!has(c, 2)) return;
  writeLine(*formatInt(&line, "log version: @\n", readU16Le(c->data, c->length, &c->at)), w);
  if (!appendStr8Line(c, "app version: @\n", w)) return;
  if (!appendStr8Line(c, "app name: @\n", w)) return;
  if (c->at >= c->length) return;
  u8 system = c->data[c->at++];
  if (system == HeaderWindows || system == HeaderAndroid) {
    writeCString(system == HeaderAndroid ? "operating system: Android\n" : "operating system: Windows\n", w);
    static const char* const DevicePatterns[] = {"release: @\n", "incremental: @\n", "manufacturer: @\n",
                                                 "device: @\n"};
    for (const char* pattern : DevicePatterns) {
      if (!appendStr8Line(c, pattern, w)) return;
    }
    // Only Android has this number. Reading it for Windows would swallow the first 4 bytes of the
    // installation id.
    if (system == HeaderAndroid) {
      if (!has(c, 4)) return;
      writeLine(*formatInt(&line, "sdkVersion: @\n", readI32Le(c->data, c->length, &c->at)), w);
    }
  }
  if (c->at >= c->length) return;
  if (!has(c, 8)) return;
  // The formatter gets a bare pointer and cannot move the cursor, hence the separate step of 8
  // afterwards. An id of fewer than 8 bytes is not shown in part.
  writeLine(*formatHexBytes(&line, "installation id: @\n", c->data + c->at, 8), w);
  c->at += 8;
  if (c->at >= c->length) return;
  if (!has(c, 8)) return;
  u64 compiled = readU64Le(c->data, c->length, &c->at);
  // A hostile time past the signed range is held at its end: the calendar
  // takes signed milliseconds.
  writeCString("compilation date: ", w);
  writeSlashedDateTime(compiled > (u64)INT64_MAX ? INT64_MAX : (i64)compiled, w);
  writeCString(" GMT\n", w);
  // The result can be ignored because no field follows.
  appendStr8Line(c, "commit hash: @\n", w);
}

// Layout: two f64 angles at 0 and 8, then five f32 heights from 16 on, 36 bytes in all. The
// pattern arrays must keep this order, since position alone decides which label a value gets.
void appendAugmentedPositionFields(PayloadCursor* c, u32 units, ByteWriter* w) {
  String line;
  static const char* const AnglePatterns[] = {"lat: @@\n", "lng: @@\n"};
  for (const char* pattern : AnglePatterns) {
    if (!has(c, 8)) return;
    f64 degrees = readF64Le(c->data, c->length, &c->at);
    writeLine(*formatStrChar(&line, pattern, stringFromDoubleTrimmed(degrees, 6), LineDegreeSign), w);
  }
  static const char* const HeightPatterns[] = {
      "altitude above home: @\n", "ground elevation: @\n", "altitude agl: @\n",
      "altitude msl from elevation map: @\n", "altitude msl from inputted takeoff elevation: @\n"};
  for (const char* pattern : HeightPatterns) {
    if (!has(c, 4)) return;
    f32 metres = readF32Le(c->data, c->length, &c->at);
    writeLine(*formatStr(&line, pattern, formatAltitude(metres, units)), w);
  }
}

// Layout: two single bytes, then eight unaligned f32 axes from offset 2 on, 34 bytes in all.
void appendControllerAxesFields(PayloadCursor* c, ByteWriter* w) {
  String line;
  if (!has(c, 1)) return;
  writeLine(*formatInt(&line, "type: @\n", c->data[c->at++]), w);
  if (!has(c, 1)) return;
  writeLine(*formatInt(&line, "isEmulated: @\n", c->data[c->at++]), w);
  static const char* const AxisPatterns[] = {"leftStickX: @\n",  "leftStickY: @\n",   "rightStickX: @\n",
                                             "rightStickY: @\n", "leftTrigger: @\n",  "rightTrigger: @\n",
                                             "leftRocker: @\n",  "rightRocker: @\n"};
  for (const char* pattern : AxisPatterns) {
    if (!has(c, 4)) return;
    writeLine(*formatStr(&line, pattern, formatControllerAxis(readF32Le(c->data, c->length, &c->at))), w);
  }
}

// Layout: two i64 at 0 and 8, then four i32 from 16 on, 32 bytes in all. videoReceivedPercent
// relies on the same offsets.
void appendVideoStreamFields(PayloadCursor* c, ByteWriter* w) {
  String line;
  if (!has(c, 8)) return;
  writeLine(*formatDec(&line, "measuring interval: @ s\n", readI64Le(c->data, c->length, &c->at), 6), w);
  if (!has(c, 8)) return;
  writeLine(*formatInt(&line, "bytes received: @ bytes\n", readI64Le(c->data, c->length, &c->at)), w);
  static const char* const CountPatterns[] = {"packets received: @\n", "packets dropped: @\n", "width: @\n",
                                              "height: @\n"};
  for (const char* pattern : CountPatterns) {
    if (!has(c, 4)) return;
    writeLine(*formatInt(&line, pattern, readI32Le(c->data, c->length, &c->at)), w);
  }
}

// received x 100 / (received + dropped), rounded toward zero, 0 for no packet;
// in 64 bits, so no pair of u32 counts overflows.
i64 videoReceivedPercent(const u8* payload, u16 length) {
  // Skips the measuring interval and the byte count, 8 bytes each; the packet counts follow at 16
  // and 20.
  u64 at = 16;
  u64 received = readU32Le(payload, length, &at);
  u64 dropped = readU32Le(payload, length, &at);
  // With 999 received and 1 dropped, 99900 / 1000 gives 99, so 100 appears only when nothing was
  // dropped.
  return received + dropped == 0 ? 0 : (i64)(received * 100 / (received + dropped));
}

// One setting entry: its kind, name and value text. valueRead is false when
// the value's bytes lie beyond the payload (its line is then left out).
struct PreferenceEntry {
  u8 kind;
  // False when the payload ends before the name's length byte; a name cut short still counts as
  // read.
  bool nameRead;
  bool valueRead;
  String name;
  String value;
};

// Layout: kind byte, name as str8, length byte, value. At the first missing part the entry is
// returned as filled so far, with the rest empty and the flags false.
PreferenceEntry readPreferenceEntry(const u8* payload, u16 length) {
  PreferenceEntry e = {};
  PayloadCursor c = {payload, length, 0};
  if (!has(&c, 1)) return e;
  e.kind = payload[c.at++];
  e.nameRead = readStr8(&c, &e.name);
  if (!e.nameRead || !has(&c, 1)) return e;
  u64 declared = payload[c.at++];
  u64 available = c.length - c.at;
  // The value is clipped to what is there: 8 declared bytes with 5 present give n = 5, which is
  // too short for a number.
  u64 n = declared < available ? declared : available;
  const u8* value = payload + c.at;
  // Assumed readable here; the fixed-width kinds below take it back when n is too small.
  e.valueRead = true;
  switch (e.kind) {
    case PreferenceEnumName:
    case PreferenceText: e.value = stringFromBytes(value, (i64)n); break;
    case PreferenceInteger:
      // loadI64Le is given no length, so this test is what keeps it inside the payload. Bytes past
      // the eighth are ignored.
      if (n < 8) e.valueRead = false;
      else e.value = stringFromInteger(loadI64Le(value));
      break;
    case PreferenceReal:
      if (n < 8) e.valueRead = false;
      else e.value = stringFromDoubleTrimmed(loadF64Le(value), 6);
      break;
    case PreferenceAddress: {
      // Two bytes of port and one of family must be present; the address bytes may be fewer than
      // 16, and those not sent stay zero.
      if (n < 3) {
        e.valueRead = false;
        break;
      }
      // The record holds 16 address bytes; more are not copied.
      AddressRecord address = {};
      address.port = loadU16Le(value);
      address.family = value[2];
      u64 bytes = n - 3 < sizeof address.address ? n - 3 : sizeof address.address;
      for (u64 i = 0; i < bytes; ++i) address.address[i] = value[3 + i];
      e.value = stringFromSocketAddress(address);
    } break;
    // An unknown kind keeps valueRead true, so its detail line appears with an empty value.
    default: e.value = emptyString(); break;
  }
  return e;
}

void appendPreferenceFields(const u8* payload, u16 length, ByteWriter* w) {
  PreferenceEntry e = readPreferenceEntry(payload, length);
  String line;
  // An empty payload leaves kind at 0, which would otherwise be printed as a real type.
  if (length < 1) return;
  writeLine(*formatInt(&line, "type: @\n", e.kind), w);
  if (!e.nameRead) return;
  writeLine(*formatStr(&line, "name: @\n", e.name), w);
  if (!e.valueRead) return;
  writeLine(*formatStr(&line, "value: @\n", e.value), w);
}

}  // namespace

// The thousandfold is taken in single precision, as the controller's values are.
String formatControllerAxis(f32 value) { return stringFromTruncatedFixedPoint(value * 1000.0f, 3); }

// On false the title is left untouched, so the caller must check the result before using it.
bool buildLogEntryTitle(u8 type, const u8* payload, u16 length, String* title) {
  switch (type) {
    case FlightLogHeader: *title = makeString("Log header"); return true;
    case FlightLogStartedMission: *title = makeString("Started waypoint mission"); return true;
    case FlightLogPayloadGeofence: *title = makeString("Aurex geofence changed"); return true;
    case FlightLogAugmentedPosition: *title = makeString("Augmented position"); return true;
    case FlightLogButtonReleased:
    case FlightLogButtonPressed: {
      // The whole u16 index (buttons run to 319); a one-byte payload gives its byte.
      u64 at = 0;
      // Little-endian: the bytes 2C 01 give button 300. An empty payload gives 0.
      i64 button = length >= 2 ? readU16Le(payload, length, &at) : length == 1 ? payload[0] : 0;
      formatInt(title, type == FlightLogButtonPressed ? "Button @ pressed" : "Button @ released", button);
      return true;
    }
    case FlightLogControllerModel: {
      // Wraps the payload as a writer that is already full: with position at length, the whole
      // payload is the text to insert. This entry has no length byte before its name.
      ByteWriter name = makeByteWriter((void*)payload, length);
      name.position = length;
      formatText(title, "Controller Name: @", &name);
      return true;
    }
    case FlightLogVideoStreamStatus:
      formatInt(title, "Video stream status: @%", videoReceivedPercent(payload, length));
      return true;
    case FlightLogPreference: {
      PreferenceEntry e = readPreferenceEntry(payload, length);
      // A name or value that could not be read is empty, so the title keeps its form with a gap on
      // that side of the equals sign.
      formatStrStr(title, "@ = @", e.name, e.value);
      return true;
    }
    case FlightLogControllerAxes: *title = makeString("Controller Axes"); return true;
    case FlightLogEdit: *title = makeString("Edit"); return true;
    case FlightLogSilvusRssiReport: *title = makeString("Silvus RSSI Report"); return true;
    case FlightLogMicroSharkCommand: *title = makeString("Micro Shark Command"); return true;
    default: return false;
  }
}

void appendLogEntryFields(u8 type, const u8* payload, u16 length, u32 units, ByteWriter* details) {
  PayloadCursor c = {payload, length, 0};
  switch (type) {
    case FlightLogHeader: appendHeaderFields(&c, details); break;
    case FlightLogAugmentedPosition: appendAugmentedPositionFields(&c, units, details); break;
    case FlightLogControllerAxes: appendControllerAxesFields(&c, details); break;
    case FlightLogVideoStreamStatus: appendVideoStreamFields(&c, details); break;
    // Takes the raw payload because readPreferenceEntry sets up a cursor of its own.
    case FlightLogPreference: appendPreferenceFields(payload, length, details); break;
    default: break;
  }
}
