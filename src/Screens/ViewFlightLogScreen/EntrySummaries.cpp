/*
 * Turns the MAVLink packets of one logged datagram into a single line of text. The walk over the
 * frames counts those the filter shows, names the first of them and hands it to a switch on the
 * message id, whose helpers append what matters in that message. The text goes to the caller's
 * writer in the order it is made, while sender, sequence and count come back by value. The
 * heartbeat helper works on static records, so the whole path belongs to one thread.
 */
#include "Screens/ViewFlightLogScreen/EntrySummaries.h"

#include <cstring>

#include "DroneLink/ArduPilotFlightController.h"
#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkEnums.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkNames.h"
#include "DroneLink/Px4FlightController.h"
#include "FlightLog/FlightLogExports.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Quaternion.h"
#include "Payloads/PayloadPacket.h"
#include "Payloads/PayloadState.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

// The builder writes nothing when it shows no packet; this text is for the caller to put in its
// place.
const char* const MavlinkEntryParseError = "ERROR: Failed to parse any Mavlink packet from this UDP payload";

namespace {


enum : u16 {
  NextVisionCameraTarget = 1 << 8 | 0,  // system 1, component 0
};

enum : u8 { PayloadAurex2StatusType = 5, AurexDroppingFlag = 1 };

// The fault bits of an Aurex status in the order they are tested: the first
// one set names the fault.
const u8 AurexFaultTestOrder[] = {37, 34, 36, 35, 33, 29, 30, 32, 31, 19, 24, 23, 18, 17, 16, 22,
                                  21, 20, 14, 13, 8,  9,  10, 1,  7,  6,  5,  15, 4,  2,  0};

void piece(const String& text, ByteWriter* w) { writeString(text, w); }

// The flight-mode text the autopilot's own handler makes of this HEARTBEAT
// alone, on zeroed records so that nothing of the replay is touched.
void appendHeartbeatMode(const MavlinkFrame* f, ByteWriter* w) {
  u8 autopilot = heartbeatAutopilot(f->payload);
  // Heartbeats from anything but a vehicle, or from another autopilot than the two below, add no
  // mode to the line.
  if (!isVehicleType(heartbeatType(f->payload))) return;
  if (autopilot != MavAutopilotPx4 && autopilot != MavAutopilotArdupilotmega) return;
  // Window thread only; large enough that the stack is no place for them.
  static Px4ControlState px4;
  static ArduPilotControlState arduPilot;
  static VehicleState vehicle;
  // The static records keep their contents between calls, so without clearing them one heartbeat
  // could show the mode of the one before.
  memset(&vehicle, 0, sizeof vehicle);
  // Any time but 0: the handlers take 0 for "never heard".
  const i64 heardAt = 1;
  if (autopilot == MavAutopilotPx4) {
    memset(&px4, 0, sizeof px4);
    handlePx4Message(f, &px4, &vehicle, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, heardAt);
  } else {
    memset(&arduPilot, 0, sizeof arduPilot);
    handleArduPilotMessage(f, &arduPilot, &vehicle, nullptr, nullptr, nullptr, nullptr, 0, nullptr, heardAt);
  }
  String text;
  piece(*formatStr(&text, "   @", vehicle.modeText), w);
}

void appendParamRequestRead(const MavlinkFrame* f, ByteWriter* w) {
  const MavlinkPayload& p = f->payload;
  i16 index = paramRequestReadParamIndex(p);
  u8 system = paramRequestReadTargetSystem(p), component = paramRequestReadTargetComponent(p);
  String id = characterFieldText(paramRequestReadParamId(p), ParamRequestReadParamIdLength), text;
  // Without an id the index stands alone, as in 1.1 Param #5; with both, the id follows in
  // brackets; an index of -1 means that the id alone names the parameter.
  if (id.length == 0) formatIntIntInt(&text, "   @.@ Param #@", system, component, index);
  else if (index != -1) formatIntIntIntStr(&text, "   @.@ Param #@ (@)", system, component, index, id);
  else formatIntIntStr(&text, "   @.@ @", system, component, id);
  piece(text, w);
}

// The value of a parameter by its MAV_PARAM_TYPE, as text; false for a type
// that has none here.
bool parameterValueText(u8 type, const u8* value, String* out) {
  switch (type) {
    case MavParamTypeUint8: *out = stringFromInteger(value[0]); return true;
    // The cast gives back the sign: the byte 0xFF reads as -1, not 255.
    case MavParamTypeInt8: *out = stringFromInteger((i8)value[0]); return true;
    case MavParamTypeUint16: *out = stringFromInteger(loadU16Le(value)); return true;
    case MavParamTypeInt16: *out = stringFromInteger(loadI16Le(value)); return true;
    case MavParamTypeUint32: *out = stringFromInteger(loadU32Le(value)); return true;
    case MavParamTypeInt32: *out = stringFromInteger(loadI32Le(value)); return true;
    // A u64 beyond the i64 range shows as its two's-complement negative.
    case MavParamTypeUint64:
    case MavParamTypeInt64: *out = stringFromInteger(loadI64Le(value)); return true;
    case MavParamTypeReal32: *out = stringFromDoubleTrimmed(loadF32Le(value), 6); return true;
    case MavParamTypeReal64: *out = stringFromDoubleTrimmed(loadF64Le(value), 6); return true;
    default: return false;
  }
}

void appendParamValue(const MavlinkFrame* f, const MavlinkFieldsContext* context, ByteWriter* w) {
  const MavlinkPayload& p = f->payload;
  String text, value;
  piece(*formatStr(&text, "   @", characterFieldText(paramValueParamId(p), ParamValueParamIdLength)), w);
  u8 type = paramValueParamType(p);
  // How the four value bytes are read depends on the sender. An autopilot with the C-cast
  // capability sends 5 as the float 5.0, whatever the type; otherwise an integer's own bytes fill
  // the field and must be read by its type.
  bool cCast = f->senderIds == context->autopilotSenderId &&
               (context->autopilotCapabilities & MavProtocolCapabilityParamEncodeCCast);
  if (cCast || type == MavParamTypeReal32) {
    value = stringFromMicroUnits(paramValueParamValue(p));
  } else if (type > MavParamTypeInt32 || !parameterValueText(type, p + ParamValueParamValueOffset, &value)) {
    return;
  }
  piece(*formatStr(&text, " = @\n", value), w);
}

void appendCommandLong(u8 entryType, const MavlinkFrame* f, ByteWriter* w) {
  const MavlinkPayload& p = f->payload;
  String text;
  u16 command = commandLongCommand(p);
  // Packed like the sender ids, system in the high byte: target 1.0 gives 256.
  u16 target = (u16)(commandLongTargetSystem(p) << 8 | commandLongTargetComponent(p));
  const char* name = getMavCmdName(command);
  if (name) piece(*formatCStr(&text, "   @", name), w);
  bool sent = entryType >= FlightLogOutgoingDroneMavlink && entryType <= FlightLogOutgoingRelayedCameraMavlink;
  if (target == NextVisionCameraTarget && sent) {
    f32 param1 = commandLongParam1(p);
    // Cut toward zero as a 16-bit number; a value no integer holds is no camera command.
    if (!(param1 > -2147483648.0f && param1 < 2147483648.0f)) return;
    // NaN fails both comparisons above and has returned already, as has any value whose cast to
    // i32 would be undefined. 3.9 becomes 3, and 65538 becomes 2 by losing its high bits.
    u16 n = (u16)(i32)param1;
    if (n >= NextVisionCommandCount) return;
    // Camera commands have their names in the same table as the others, from
    // NextVisionFirstCommand on, so the number is only an offset into it.
    const char* cameraCommand = getMavCmdName(NextVisionFirstCommand + n);
    if (cameraCommand) piece(*formatCStr(&text, "   @", cameraCommand), w);
  } else if (command == CommandDoDigicamControl) {
    piece(*formatStr(&text, "   @", stringFromDoubleTrimmed(commandLongParam2(p), 6)), w);
  }
}

void appendCommandAck(const MavlinkFrame* f, ByteWriter* w) {
  String text;
  const char* name = getMavCmdName(commandAckCommand(f->payload));
  if (name) piece(*formatCStr(&text, "   @", name), w);
  // The result is the index, so the order of the texts must follow the result codes: 4 gives
  // Failed, while 10 is past the ten texts and is printed as a number.
  static const char* const Results[] = {" Accepted",          " Temporarily Rejected", " Denied",
                                        " Unsupported",       " Failed",               " In Progress",
                                        " Cancelled",         " Command Long only",    " Command Int only",
                                        " Unsupported MAV Frame"};
  u8 result = commandAckResult(f->payload);
  if (result < sizeof Results / sizeof Results[0]) writeCString(Results[result], w);
  else piece(*formatInt(&text, " Unrecognized Result @", result), w);
}

void appendEncapsulatedData(const MavlinkFrame* f, ByteWriter* w) {
  // The payload protocol's packet stands from the payload's first byte.
  if (f->payload[0] != PayloadStartByte) return;
  String text;
  u8 type = f->payload[PayloadPacketTypeOffset];
  piece(*formatCStr(&text, "   @", getPayloadMessageName(type)), w);
  if (type != PayloadAurex2StatusType) return;
  const u8* body = f->payload + PayloadPacketBodyOffset;
  // The flag takes up the whole first byte of the body, and when it is set the faults are left out
  // of the line.
  if (body[0] == AurexDroppingFlag) {
    writeCString("   DROPPING", w);
    return;
  }
  // The 64 bits stand in body bytes 19 to 26 with the highest first, so bit 0 is the lowest bit of
  // byte 26. MAVLink's own fields are little-endian.
  u64 faults = loadU64Be(body + 19);
  // Stops at the first set bit in the table's order, so one fault at most is named; with no listed
  // bit set nothing is added.
  for (u8 bit : AurexFaultTestOrder) {
    if (!((faults >> bit) & 1)) continue;
    String scratch;
    writeCString("   ", w);
    writeCString(getAurexFaultName(bit, &scratch), w);
    return;
  }
}

void appendGimbalAttitude(const MavlinkFrame* f, ByteWriter* w) {
  // The message keeps w first and the Quaternion takes it last. x and y trade places and z changes
  // sign; no rotation, 1 0 0 0, becomes 0 0 0 1.
  const MavlinkPayload& p = f->payload;
  // North-east-down to the system's east-north-up.
  Quaternion q = {gimbalDeviceAttitudeStatusQ(p, 2), gimbalDeviceAttitudeStatusQ(p, 1),
                  -gimbalDeviceAttitudeStatusQ(p, 3), gimbalDeviceAttitudeStatusQ(p, 0)};
  YawPitchRoll angles = quaternionToYawPitchRoll(q);
  String text;
  piece(*formatStrChar(&text, "   @@", stringFromDoubleTrimmed(angles.yawDegrees, 2), DegreeSign), w);
  piece(*formatStrChar(&text, "  @@", stringFromDoubleTrimmed(angles.pitchDegrees, 2), DegreeSign), w);
  piece(*formatStrChar(&text, "  @@", stringFromDoubleTrimmed(angles.rollDegrees, 2), DegreeSign), w);
  piece(*formatHex(&text, "   0x@\n", gimbalDeviceAttitudeStatusFlags(p), 4), w);
}

// PARAM_EXT_VALUE and PARAM_EXT_SET: the id, then the value by its type.
void appendParamExt(const u8* id, const u8* value, u8 type, ByteWriter* w) {
  // The value field holds the bytes of the type itself and has room for 64-bit ones, so neither
  // the sender nor its capabilities matter here. An unknown type leaves the id alone.
  String text, valueText;
  piece(*formatStr(&text, "   @", characterFieldText(id, ParamExtValueParamIdLength)), w);
  if (parameterValueText(type, value, &valueText)) piece(*formatStr(&text, " = @", valueText), w);
}

}  // namespace

// Continues the line after the message name, so each piece brings its own leading spaces. A
// message without a case adds nothing.
void appendMavlinkSummaryPieces(u8 entryType, const MavlinkFrame* f, const MavlinkFieldsContext* context,
                                ByteWriter* w) {
  const MavlinkPayload& p = f->payload;
  String text;
  switch (f->messageId) {
    case HeartbeatId: appendHeartbeatMode(f, w); break;
    case ParamRequestReadId: appendParamRequestRead(f, w); break;
    case ParamValueId: appendParamValue(f, context, w); break;
    case ServoOutputRawId: {
      // The division drops the remainder: 1500, 1501, 1500 and 1500 sum to 6001 and give 1500.
      i64 sum = (i64)servoOutputRawServo1Raw(p) + servoOutputRawServo2Raw(p) + servoOutputRawServo3Raw(p) +
                servoOutputRawServo4Raw(p);
      piece(*formatInt(&text, "   Quad Avg: @ us", sum / 4), w);
    } break;
    case CommandLongId: appendCommandLong(entryType, f, w); break;
    case CommandAckId: appendCommandAck(f, w); break;
    case EncapsulatedDataId: appendEncapsulatedData(f, w); break;
    case V2ExtensionId: {
      // From any sender; the system report alone reads longer than its filter name.
      u16 report = v2ExtensionMessageType(p);
      const char* name = report == 0 ? "System Report" : getNextVisionReportName(report);
      if (name) piece(*formatCStr(&text, "   @", name), w);
    } break;
    case StatusTextId: piece(*formatStr(&text, "   2: @", characterFieldText(statusTextText(p), StatusTextTextLength)), w); break;
    case DebugId:
      piece(*formatIntStr(&text, "   Var @: @", debugInd(p), stringFromDoubleTrimmed(debugValue(p), 6)), w);
      break;
    case CameraSettingsId:
      piece(*formatStr(&text, "   zoom: @", stringFromDoubleTrimmed(cameraSettingsZoomlevel(p), 6)), w);
      break;
    case CameraImageCapturedId: piece(*formatStr(&text, "   @", characterFieldText(cameraImageCapturedFileUrl(p), CameraImageCapturedFileUrlLength)), w); break;
    case GimbalDeviceAttitudeStatusId: appendGimbalAttitude(f, w); break;
    case ParamExtRequestReadId: {
      piece(*formatIntInt(&text, "   @.@", paramExtRequestReadTargetSystem(p), paramExtRequestReadTargetComponent(p)),
            w);
      String id = characterFieldText(paramExtRequestReadParamId(p), ParamExtRequestReadParamIdLength);
      if (id.length) piece(*formatStr(&text, "   @", id), w);
      else piece(*formatInt(&text, "   Param #@", paramExtRequestReadParamIndex(p)), w);
    } break;
    case ParamExtValueId:
      appendParamExt(paramExtValueParamId(p), paramExtValueParamValue(p), paramExtValueParamType(p), w);
      break;
    case ParamExtSetId:
      appendParamExt(paramExtSetParamId(p), paramExtSetParamValue(p), paramExtSetParamType(p), w);
      break;
    default: break;
  }
}

MavlinkEntrySummary buildMavlinkEntrySummary(u8 entryType, const u8* payload, u16 length,
                                             const LogMessageKeyTable* filter,
                                             const MavlinkFieldsContext* context, ByteWriter* w) {
  MavlinkEntrySummary summary = {};
  MavlinkFrame frame = {};
  for (i32 at = 0; nextDatagramFrame(&frame, payload, length, &at);) {
    // A hidden packet counts neither as the first nor among the rest, so the line speaks only of
    // what the filter lets through.
    if (!isLogMessageKeyShown(makeLogMessageKey(entryType, &frame), filter)) continue;
    // The count goes up for every shown packet, but only the one that found it at 0 goes on to be
    // written. With three shown, the first is described and the line ends in + 2 more mavlink
    // packets.
    if (summary.shownPackets++ > 0) continue;
    summary.senderIds = frame.senderIds;
    summary.sequence = frame.sequence;
    String text;
    writeString(*formatStrInt(&text, "@ (@)", getMavlinkMessageName(frame.messageId), frame.messageId), w);
    appendMavlinkSummaryPieces(entryType, &frame, context, w);
  }
  if (summary.shownPackets > 1) {
    String text;
    writeString(*formatInt(&text, " + @ more mavlink packets", summary.shownPackets - 1), w);
  }
  return summary;
}
