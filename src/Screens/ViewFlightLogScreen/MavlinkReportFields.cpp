// Inspector lines of the heartbeat, the NextVision camera reports carried in
// V2_EXTENSION, the status text and the debug value.
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/DisplayUnits.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// The reports the inspector decodes; the others show their type alone.
enum NextVisionReportType : u16 {
  // These values are compared with the message_type read from the payload, so they must keep the
  // camera's own numbers. A new report needs its number here and a case in
  // appendNextVisionReportFields.
  NextVisionSystemReport = 0,
  NextVisionSnapShot = 5,
  NextVisionSdCard = 6,
};

// A temperature in the "Units" setting, rounded to a whole degree; a value no
// 64-bit integer holds prints as itself.
String temperatureText(f32 celsius, u32 units) {
  // Only the two metric settings keep Celsius; every other one converts, so 25 becomes 77. The
  // cast comes before the multiplication, so the sum runs in 64-bit floating point. This value
  // serves the range checks alone: formatTemperature gets the original Celsius and converts for
  // itself.
  f64 shown = (units == UnitsMetricMetresPerSecond || units == UnitsMetricKilometresPerHour)
                  ? (f64)celsius
                  : (f64)celsius * 1.8 + 32;
  // NaN is the one value unequal to itself. It would fail both comparisons below and reach
  // formatTemperature, so it is caught first.
  if (shown != shown) return makeString("NaN");
  // The bound is 2^63, one above the largest i64, hence >= here. Finite readings that large print
  // as "inf" too.
  if (shown >= 9223372036854775808.0) return makeString("inf");
  // -2^63 itself still fits an i64, so this comparison is strict.
  if (shown < -9223372036854775808.0) return makeString("-inf");
  return formatTemperature(celsius, units);
}

void appendTemperatureLine(const char* pattern, f32 celsius, u32 units, ByteWriter* w) {
  String line;
  writeString(*formatStr(&line, pattern, temperatureText(celsius, units)), w);
}

// Report fields stand packed at odd and even offsets alike; offsets count
// from the report's first byte.
void appendSystemReport(const u8* report, u32 units, ByteWriter* w) {
  appendFixedDegreesLine("Roll: @@\n", loadF32Le(report), 6, w);
  appendFixedDegreesLine("Pitch: @@\n", loadF32Le(report + 4), 6, w);
  appendFixedDegreesLine("FOV: @@\n", loadF32Le(report + 8), 6, w);
  appendIntLine("Tracker status: @\n", report[12], w);
  appendHexLine("Recording status: 0x@\n", report[13], 2, w);
  appendIntLine("Active Sensor: @\n", report[14], w);
  appendIntLine("I/R Sensor polarity: @\n", report[15], w);
  appendIntLine("System mode: @\n", report[16], w);
  appendIntLine("Laser status: @\n", report[17], w);
  appendIntLine("Tracker ROI x: @\n", loadU16Le(report + 18), w);
  appendIntLine("Tracker ROI y: @\n", loadU16Le(report + 20), w);
  appendFixedDegreesLine("Single Yaw Command: @@\n", loadF32Le(report + 22), 6, w);
  appendHexLine("Snapshot status: 0x@\n", report[26], 2, w);
  appendTemperatureLine("CPU Temperature: @\n", loadF32Le(report + 27), units, w);
  appendFixedLine("Camera Version Number: @\n", loadF32Le(report + 31), 3, w);
  String line;
  // The version bytes are stored lowest part first: 3, 2, 1 at offsets 35, 36, 37 print as 1.2.3.
  writeString(*formatIntIntInt(&line, "TRIP Version Number: @.@.@\n", report[37], report[36], report[35]), w);
  appendHexLine("TRIP Capabilities: 0x@\n", report[38], 2, w);
  appendHexLine("BIT Report: 0x@\n", loadU16Le(report + 39), 4, w);
  appendHexLine("Status Flags: 0x@\n", report[41], 2, w);
  appendIntLine("Camera Type: @\n", report[42], w);
  appendFixedDegreesLine("Roll Rate: @@/s\n", loadF32Le(report + 43), 6, w);
  appendFixedDegreesLine("Pitch Rate: @@/s\n", loadF32Le(report + 47), 6, w);
  appendTemperatureLine("Camera Temperature: @\n", loadF32Le(report + 51), units, w);
  appendFixedDegreesLine("Roll Derotation angle: @@\n", loadF32Le(report + 55), 6, w);
  // This is the report's last byte, so 60 bytes from its start must be readable. The frame's
  // payloadLength is not consulted here.
  appendIntLine("Network Type: @\n", report[59], w);
}

}  // namespace

void appendHeartbeatFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendIntLine("custom_mode: @\n", heartbeatCustomMode(p), w);
  // PX4 packs its main and sub mode into custom_mode's two high bytes.
  appendIntLine("px4_main_mode: @\n", heartbeatCustomMode(p) >> 16 & 255, w);
  // The shift leaves only the top byte, so no mask is needed, unlike the line above. A custom_mode
  // of 0x03040000 gives main mode 4 and sub mode 3. Both lines are written whatever the autopilot
  // field says.
  appendIntLine("px4_sub_mode: @\n", heartbeatCustomMode(p) >> 24, w);
  appendIntLine("type: @\n", heartbeatType(p), w);
  appendIntLine("autopilot: @\n", heartbeatAutopilot(p), w);
  appendIntLine("base_mode: @\n", heartbeatBaseMode(p), w);
  appendIntLine("system_status: @\n", heartbeatSystemStatus(p), w);
  appendIntLine("mavlink_version: @\n", heartbeatMavlinkVersion(p), w);
}

void appendNextVisionReportFields(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  u16 type = v2ExtensionMessageType(p);
  // The camera packs its report right after message_type, over the target
  // fields, byte after byte.
  const u8* report = p + V2ExtensionTargetNetworkOffset;
  // Written before the switch, so a report type with no case still leaves this one line.
  appendIntLine("Report type: @\n", type, w);
  switch (type) {
    case NextVisionSystemReport: return appendSystemReport(report, context->units, w);
    case NextVisionSnapShot:
      // The name fills bytes 0 to 47 and the channel follows at 48, so the two numbers must change
      // together.
      appendTextLine("Snapshot Filename: @\n", report, 48, w);
      appendIntLine("Snapshot Video Channel: @\n", report[48], w);
      return;
    case NextVisionSdCard:
      appendIntLine("SD Card Detected: @\n", report[0], w);
      // The one-byte card flag pushes both floats to odd offsets, 1 and 5; loadF32Le takes them
      // from there byte-packed.
      appendFixedLine("SD Card Total Capacity: @ MiB\n", loadF32Le(report + 1), 6, w);
      appendFixedLine("SD Card Available Capacity: @ MiB\n", loadF32Le(report + 5), 6, w);
      return;
    default: return;
  }
}

void appendStatusTextFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendIntLine("severity: @\n", statusTextSeverity(p), w);
  // The length goes along because a MAVLink text that fills its field has no terminating NUL.
  appendTextLine("text: @\n", statusTextText(p), StatusTextTextLength, w);
  appendIntLine("id: @\n", statusTextId(p), w);
  // A long text arrives as several messages with the same id and a rising seq. Each is shown as
  // its own piece; nothing is joined here.
  appendIntLine("seq: @\n", statusTextChunkSeq(p), w);
}

void appendDebugFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // appendDecLine takes an integer and the number of its digits that stand after the point: 12345
  // ms with 3 prints as 12.345 s.
  appendDecLine("time_boot: @ s\n", debugTimeBootMs(p), 3, w);
  appendFixedLine("value: @\n", debugValue(p), 6, w);
  appendIntLine("ind: @\n", debugInd(p), w);
}
