/*
 * Turns numbers from MAVLink traffic into display text: message ids, command ids, camera report
 * types and packed firmware versions. The lookups take an i64 and check its range before they
 * index a table. Dense low ids come straight from the generated tables, scattered higher ones from
 * lookup functions. The message lookup supplies its own fallback text, while the command and
 * report lookups answer null and leave that to their callers.
 */
#include "DroneLink/MavlinkNames.h"

#include "DroneLink/MavlinkTables.h"
#include "Foundation/DecimalText.h"

namespace {

// The NextVision camera's own command set.
const char* const NextVisionCommandNames[NextVisionCommandCount] = {
    "Set System Mode",
    "Take Snap Shot",
    "Set Rec State",
    "Set Sensor",
    "Set FOV",
    "Set Sharpness",
    "Set Gimbal",
    "Do BIT",
    "Set IR Polarity",
    "Set Single Yaw Mode",
    "Set Follow Mode",
    "Do NUC",
    "Set Report Frequency",
    "Clear Retract Lock",
    "Set System Time",
    "Set IR Color",
    "Set Joystick mode",
    "Set Ground Crossing Alt",
    "Set Roll De-rotation",
    "Illuminator Control",
    "Reboot system",
    "Reconfigure Video Stream Bitrate",
    "Set Tracking Icon",
    "Set Zoom",
    "Freeze Video",
    "Reserved",  // 20325
    "Pilot View",
    "RVT Position",
    "Snapshot Interval",
    "Update Remote IP",
    "Update Video IP",
    "Configuration Command",
    "Clear SD Card",
    "Set Rate Multiplier",
    "Set IR Gain Level",
    "Set Video Stream Transmission State",
    "Set Day White Balance",
    "Set Illuminator Mode",
    "Set Hold Coordinate Mode",
    "Update Enable Crosshair on Idle",
    "Reserved",  // 20340
    "Reserved",
    "Reserved",
    "Fly Above",
    "Reserved",  // 20344
    "Reserved",
    "Reserved",
    "Reserved",
    "Reserved",
    "Reserved",
    "Set Camera Stabilization",  // 20350
    "Update Stream Bitrate",
    "Do Iperf Test",
    "Set Geo Avg",
    "Detection Control",
    "AR Marker Control",
    "Geo Map Control",
    "Stream Control",
    "VMD Control",
    "Multiple GCS Control",
    "Update INS Calibration Set",  // 20360
    "Tracker Control",
    "PLR Control",
    "Set IR Noise Reduction Level",
    "Set Vivid State",
    "Set Focus",
    "Reserved",  // 20366
    "Camera Motor Control",
    "External GPS Control",
    "Camera Encoder Calibration",
    "Set OSD Free Text",  // 20370
    "Reserved",
    "Range Finder Control",
    "Aux Camera Control",
};

}  // namespace

String getMavlinkMessageName(i64 messageId) {
  const char* name = nullptr;
  if (messageId >= 0 && messageId < MavlinkTableIdCount) {
    name = MavlinkMessageNameTable[messageId];
  } else if (messageId >= MavlinkTableIdCount && messageId <= 0xFFFFFF) {
    // The upper bound is the largest 24-bit id MAVLink 2 can carry, so the cast to u32 loses
    // nothing.
    name = getOpenDroneIdMessageName((u32)messageId);
  }
  // A null from the table or the function and an id outside both ranges all end in the fallback
  // text.
  return makeString(name ? name : "Unrecognized message");
}

const char* getNextVisionReportName(i64 reportType) {
  static const char* const names[18] = {
      "System", "LOS", "Ground Crossing", nullptr, nullptr, "Snap Shot", "SD Card", "Video", "LOS Rate",
      "Object Detection", "IMU", "Fire", "Tracking", "LPR", "AR Marker", "Parameter", "Car Count", "OGLR"};
  // Types 3 and 4 have no name and give null, just as a type outside 0..17 does.
  return reportType >= 0 && reportType < 18 ? names[reportType] : nullptr;
}

const char* getMavCmdName(i64 command) {
  if (command < 0) return nullptr;
  if (command < MavCmdTableIdCount) return MavCmdNameTable[command];
  if (command >= NextVisionFirstCommand && command < NextVisionFirstCommand + NextVisionCommandCount) {
    // Command 20325 reads index 25, the first "Reserved"; the last one, 20373, reads index 73.
    return NextVisionCommandNames[command - NextVisionFirstCommand];
  }
  // Command ids are 16 bits wide in MAVLink; the check also keeps the cast to i32 exact.
  if (command > 0xFFFF) return nullptr;
  return getSparseMavCmdName((i32)command);
}

// One byte each from the top: 0x010E03FF gives "1.14.3 Official". With an unlisted low byte the
// text ends in the space after the patch number.
void writeMavlinkFirmwareVersion(u32 version, ByteWriter* w) {
  writeSignedDecimal(version >> 24 & 0xFF, w);
  writeByte('.', w);
  writeSignedDecimal(version >> 16 & 0xFF, w);
  writeByte('.', w);
  writeSignedDecimal(version >> 8 & 0xFF, w);
  writeByte(' ', w);
  switch (version & 0xFF) {
    case 0: writeCString("Dev", w); break;
    case 64: writeCString("Alpha", w); break;
    case 128: writeCString("Beta", w); break;
    case 192: writeCString("Release Candidate", w); break;
    case 255: writeCString("Official", w); break;
    default: break;
  }
}
