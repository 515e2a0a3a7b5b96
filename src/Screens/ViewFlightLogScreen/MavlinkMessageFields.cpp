// The dispatch of the inspector's message decoders by id, and the line
// builders of the number styles they share.
#include "Screens/ViewFlightLogScreen/MavlinkMessageFields.h"

#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkNames.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

// Picks the decoder for a frame by its message id and runs it, then supplies the line builders
// that the decoders use for their output. A decoder reads the payload, passes each value with a
// literal pattern to a builder, and the builder puts the value in place of the "@" and appends the
// text to the writer. No state is kept between calls, so the lines come out in the order in which
// a decoder asks for them. An id without a case appends nothing.
void appendMavlinkMessageFields(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* w) {
  // Captures the three arguments so that a case needs to name only its decoder. The decoders share
  // one signature, which this function pointer type must match.
  auto decode = [&](void (*decoder)(const MavlinkFrame*, const MavlinkFieldsContext*, ByteWriter*)) {
    decoder(frame, context, w);
  };
  // A new message needs a case here besides its declaration and its decoder. If the case is left
  // out the code still builds, and the message simply shows no fields.
  switch (frame->messageId) {
    case HeartbeatId: return decode(appendHeartbeatFields);
    case SysStatusId: return decode(appendSysStatusFields);
    case SystemTimeId: return decode(appendSystemTimeFields);
    case LinkNodeStatusId: return decode(appendLinkNodeStatusFields);
    case ParamRequestReadId: return decode(appendParamRequestReadFields);
    case ParamValueId: return decode(appendParamValueFields);
    case GpsRawIntId: return decode(appendGpsRawIntFields);
    case AttitudeId: return decode(appendAttitudeFields);
    case LocalPositionNedId: return decode(appendLocalPositionNedFields);
    case GlobalPositionIntId: return decode(appendGlobalPositionIntFields);
    case ServoOutputRawId: return decode(appendServoOutputRawFields);
    case MissionItemId: return decode(appendMissionItemFields);
    // The two requests differ only in the form of the item they ask for.
    case MissionRequestId:
    // MISSION_REQUEST_INT is read with the readers of MISSION_REQUEST, which works because both
    // have the same payload layout.
    case MissionRequestIntId: return decode(appendMissionRequestFields);
    case MissionRequestListId: return decode(appendMissionRequestListFields);
    case MissionCountId: return decode(appendMissionCountFields);
    case MissionItemReachedId: return decode(appendMissionItemReachedFields);
    case MissionAckId: return decode(appendMissionAckFields);
    case RcChannelsId: return decode(appendRcChannelsFields);
    case MissionItemIntId: return decode(appendMissionItemIntFields);
    case CommandIntId: return decode(appendCommandIntFields);
    case CommandLongId: return decode(appendCommandLongFields);
    case CommandAckId: return decode(appendCommandAckFields);
    case AttitudeTargetId: return decode(appendAttitudeTargetFields);
    case FileTransferProtocolId: return decode(appendFileTransferProtocolFields);
    case EncapsulatedDataId: return decode(appendEncapsulatedDataFields);
    case DistanceSensorId: return decode(appendDistanceSensorFields);
    case AltitudeId: return decode(appendAltitudeFields);
    case BatteryStatusId: return decode(appendBatteryStatusFields);
    case AutopilotVersionId: return decode(appendAutopilotVersionFields);
    case Data16Id: return decode(appendData16Fields);
    case Data64Id: return decode(appendData64Fields);
    case WindCovId: return decode(appendWindCovFields);
    case HomePositionId: return decode(appendHomePositionFields);
    case ExtendedSysStateId: return decode(appendExtendedSysStateFields);
    case AdsbVehicleId: return decode(appendAdsbVehicleFields);
    // V2_EXTENSION is a general envelope for vendor data; here its content goes to the NextVision
    // decoder.
    case V2ExtensionId: return decode(appendNextVisionReportFields);
    case StatusTextId: return decode(appendStatusTextFields);
    case DebugId: return decode(appendDebugFields);
    case CameraInformationId: return decode(appendCameraInformationFields);
    case CameraSettingsId: return decode(appendCameraSettingsFields);
    case StorageInformationId: return decode(appendStorageInformationFields);
    case CameraCaptureStatusId: return decode(appendCameraCaptureStatusFields);
    case CameraImageCapturedId: return decode(appendCameraImageCapturedFields);
    case MountOrientationId: return decode(appendMountOrientationFields);
    case VideoStreamInformationId: return decode(appendVideoStreamInformationFields);
    case GimbalManagerStatusId: return decode(appendGimbalManagerStatusFields);
    case GimbalDeviceInformationId: return decode(appendGimbalDeviceInformationFields);
    case GimbalDeviceSetAttitudeId: return decode(appendGimbalDeviceSetAttitudeFields);
    case GimbalDeviceAttitudeStatusId: return decode(appendGimbalDeviceAttitudeStatusFields);
    case GimbalManagerSetManualControlId: return decode(appendGimbalManagerSetManualControlFields);
    case EscInfoId: return decode(appendEscInfoFields);
    case EscStatusId: return decode(appendEscStatusFields);
    case ParamExtRequestReadId: return decode(appendParamExtRequestReadFields);
    case ParamExtValueId: return decode(appendParamExtValueFields);
    case ParamExtSetId: return decode(appendParamExtSetFields);
    case ParamExtAckId: return decode(appendParamExtAckFields);
    case OdometryId: return decode(appendOdometryFields);
    case UtmGlobalPositionId: return decode(appendUtmGlobalPositionFields);
    case EventId: return decode(appendEventFields);
    case OpenDroneIdBasicId: return decode(appendOpenDroneIdBasicFields);
    case OpenDroneIdSystemId: return decode(appendOpenDroneIdSystemFields);
    case OpenDroneIdArmStatusId: return decode(appendOpenDroneIdArmStatusFields);
    default: return;
  }
}

// The i64 parameter holds any 8, 16 or 32-bit field, signed or unsigned, without loss, so one
// builder serves them all.
void appendIntLine(const char* pattern, i64 value, ByteWriter* w) {
  String line;
  writeString(*formatInt(&line, pattern, value), w);
}

// Places a decimal point in an integer without going through floating point, so no digit is lost:
// 473977418 with 7 decimals gives 47.3977418, more digits than an f32 could keep.
void appendDecLine(const char* pattern, i64 value, i64 decimals, ByteWriter* w) {
  String line;
  writeString(*formatDec(&line, pattern, value, decimals), w);
}

void appendDecDegreesLine(const char* pattern, i64 value, i64 decimals, ByteWriter* w) {
  String line;
  writeString(*formatDecChar(&line, pattern, value, decimals, InspectorDegreeSign), w);
}

// Pass unsigned values: a negative i32 would be extended to 64 bits on the call and show its upper
// bits as F digits.
void appendHexLine(const char* pattern, u64 value, i64 digits, ByteWriter* w) {
  String line;
  writeString(*formatHex(&line, pattern, value, digits), w);
}

// Zero bytes do not end the data as they do in a text field. The length alone decides, so the
// caller must keep it within the field.
void appendHexBytesLine(const char* pattern, const u8* data, i64 length, ByteWriter* w) {
  String line;
  writeString(*formatHexBytes(&line, pattern, data, length), w);
}

// Keeps trailing zeros, so 1.5 with 6 decimals prints as 1.500000.
void appendFixedLine(const char* pattern, f64 value, u32 decimals, ByteWriter* w) {
  String line;
  writeString(*formatStr(&line, pattern, stringFromDouble(value, decimals)), w);
}

// For the same 1.5 this prints 1.5. Fields of type f32 are widened on the call, which is exact;
// the limit on decimals then hides digits beyond their precision.
void appendTrimmedLine(const char* pattern, f64 value, u32 decimals, ByteWriter* w) {
  String line;
  writeString(*formatStr(&line, pattern, stringFromDoubleTrimmed(value, decimals)), w);
}

// The value must already be in degrees, because this adds the sign but converts nothing. The
// pattern needs a second "@" for that sign.
void appendFixedDegreesLine(const char* pattern, f64 value, u32 decimals, ByteWriter* w) {
  String line;
  writeString(*formatStrChar(&line, pattern, stringFromDouble(value, decimals), InspectorDegreeSign), w);
}

void appendTrimmedDegreesLine(const char* pattern, f64 value, u32 decimals, ByteWriter* w) {
  String line;
  writeString(*formatStrChar(&line, pattern, stringFromDoubleTrimmed(value, decimals), InspectorDegreeSign), w);
}

// The f suffix keeps the product in single precision, and this shows in the digits: 123.456f is
// really 123.456001..., but its product rounds to 123456000, so the text is 123.456000. In double
// precision it would end in 001.
String stringFromMicroUnits(f32 value) { return stringFromTruncatedFixedPoint(value * 1000000.0f, 6); }

String characterFieldText(const u8* field, i64 n) {
  // The loop tests the bound before it reads the byte, so a field filled to its last byte is not
  // read past its end. A first byte of zero gives length 0 and an empty text.
  i64 length = 0;
  while (length < n && field[length] != 0) ++length;
  return stringFromBytes(field, length);
}

void appendTextLine(const char* pattern, const u8* field, i64 n, ByteWriter* w) {
  String line;
  writeString(*formatStr(&line, pattern, characterFieldText(field, n)), w);
}

// The first pattern has no line end, so nothing may be written between the two calls. System 1 and
// component 190 give "target: 1.190".
void appendTargetLine(u8 system, u8 component, ByteWriter* w) {
  appendIntLine("target: @.", system, w);
  appendIntLine("@\n", component, w);
}

// The version packs major, minor, patch and release type into one byte each, from the top:
// 0x010E03FF is 1.14.3 with type byte 0xFF.
void appendVersionLine(const char* label, u32 version, ByteWriter* w) {
  writeString(makeString(label), w);
  // Writes straight to the writer and not into a String, so the label has to be out before it and
  // the hexadecimal part has to follow.
  writeMavlinkFirmwareVersion(version, w);
  String part;
  // Eight digits keep the leading zero of a small major number, so the four bytes can be read off
  // in pairs.
  writeString(*formatHex(&part, " (0x@)\n", version, 8), w);
}
