// Inspector lines of the heartbeat, the NextVision camera reports carried in
// V2_EXTENSION, the status text and the debug value.
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/DisplayUnits.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// The reports the inspector decodes; the others show their type alone.
enum NextVisionReportType : u16 {
  NextVisionSystemReport = 0,
  NextVisionSnapShot = 5,
  NextVisionSdCard = 6,
};

// A temperature in the "Units" setting, rounded to a whole degree; a value no
// 64-bit integer holds prints as itself.
String temperatureText(f32 celsius, u32 units) {
  f64 shown = (units == UnitsMetricMetresPerSecond || units == UnitsMetricKilometresPerHour)
                  ? (f64)celsius
                  : (f64)celsius * 1.8 + 32;
  if (shown != shown) return makeString("NaN");
  if (shown >= 9223372036854775808.0) return makeString("inf");
  if (shown < -9223372036854775808.0) return makeString("-inf");
  return formatTemperature(celsius, units);
}

void appendTemperatureLine(const char* pattern, f32 celsius, u32 units, ByteWriter* w) {
  String line;
  writeString(*formatStr(&line, pattern, temperatureText(celsius, units)), w);
}

// Report fields stand packed at odd and even offsets alike.
void appendSystemReport(const u8* p, u32 units, ByteWriter* w) {
  appendFixedDegreesLine("Roll: @@\n", loadF32Le(p + 2), 6, w);
  appendFixedDegreesLine("Pitch: @@\n", loadF32Le(p + 6), 6, w);
  appendFixedDegreesLine("FOV: @@\n", loadF32Le(p + 10), 6, w);
  appendIntLine("Tracker status: @\n", p[14], w);
  appendHexLine("Recording status: 0x@\n", p[15], 2, w);
  appendIntLine("Active Sensor: @\n", p[16], w);
  appendIntLine("I/R Sensor polarity: @\n", p[17], w);
  appendIntLine("System mode: @\n", p[18], w);
  appendIntLine("Laser status: @\n", p[19], w);
  appendIntLine("Tracker ROI x: @\n", loadU16Le(p + 20), w);
  appendIntLine("Tracker ROI y: @\n", loadU16Le(p + 22), w);
  appendFixedDegreesLine("Single Yaw Command: @@\n", loadF32Le(p + 24), 6, w);
  appendHexLine("Snapshot status: 0x@\n", p[28], 2, w);
  appendTemperatureLine("CPU Temperature: @\n", loadF32Le(p + 29), units, w);
  appendFixedLine("Camera Version Number: @\n", loadF32Le(p + 33), 3, w);
  String line;
  writeString(*formatIntIntInt(&line, "TRIP Version Number: @.@.@\n", p[39], p[38], p[37]), w);
  appendHexLine("TRIP Capabilities: 0x@\n", p[40], 2, w);
  appendHexLine("BIT Report: 0x@\n", loadU16Le(p + 41), 4, w);
  appendHexLine("Status Flags: 0x@\n", p[43], 2, w);
  appendIntLine("Camera Type: @\n", p[44], w);
  appendFixedDegreesLine("Roll Rate: @@/s\n", loadF32Le(p + 45), 6, w);
  appendFixedDegreesLine("Pitch Rate: @@/s\n", loadF32Le(p + 49), 6, w);
  appendTemperatureLine("Camera Temperature: @\n", loadF32Le(p + 53), units, w);
  appendFixedDegreesLine("Roll Derotation angle: @@\n", loadF32Le(p + 57), 6, w);
  appendIntLine("Network Type: @\n", p[61], w);
}

}  // namespace

void appendHeartbeatFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("custom_mode: @\n", loadU32Le(p + 0), w);
  appendIntLine("px4_main_mode: @\n", p[2], w);
  appendIntLine("px4_sub_mode: @\n", p[3], w);
  appendIntLine("type: @\n", p[4], w);
  appendIntLine("autopilot: @\n", p[5], w);
  appendIntLine("base_mode: @\n", p[6], w);
  appendIntLine("system_status: @\n", p[7], w);
  appendIntLine("mavlink_version: @\n", p[8], w);
}

void appendNextVisionReportFields(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* w) {
  const u8* p = frame->payload;
  u16 type = loadU16Le(p + 0);
  appendIntLine("Report type: @\n", type, w);
  switch (type) {
    case NextVisionSystemReport: return appendSystemReport(p, context->units, w);
    case NextVisionSnapShot:
      appendTextLine("Snapshot Filename: @\n", p + 2, 48, w);
      appendIntLine("Snapshot Video Channel: @\n", p[50], w);
      return;
    case NextVisionSdCard:
      appendIntLine("SD Card Detected: @\n", p[2], w);
      appendFixedLine("SD Card Total Capacity: @ MiB\n", loadF32Le(p + 3), 6, w);
      appendFixedLine("SD Card Available Capacity: @ MiB\n", loadF32Le(p + 7), 6, w);
      return;
    default: return;
  }
}

void appendStatusTextFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("severity: @\n", p[0], w);
  appendTextLine("text: @\n", p + 1, 50, w);
  appendIntLine("id: @\n", loadU16Le(p + 51), w);
  appendIntLine("seq: @\n", p[53], w);
}

void appendDebugFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 0), 3, w);
  appendFixedLine("value: @\n", loadF32Le(p + 4), 6, w);
  appendIntLine("ind: @\n", p[8], w);
}
