#pragma once
// What the message decoders of the inspector share: the line builders of the
// number styles, and one decoder per message id, grouped in a file each.
// Every line is built as one String and appended whole. Fields are read
// through the generated readers (DroneLink/MavlinkFields.h) from the frame's
// 255-byte zero-filled payload; the only offsets here are those of vendor
// packets carried inside a MAVLink field.
#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Screens/ViewFlightLogScreen/MavlinkMessageFields.h"

struct MavlinkFrame;

enum : i32 { InspectorDegreeSign = 0xB0 };

// The value of "name: @" as a D-style integer, an I integer, and so on, then
// appended. Each takes the literal pattern of its line.
void appendIntLine(const char* pattern, i64 value, ByteWriter* w);
void appendDecLine(const char* pattern, i64 value, i64 decimals, ByteWriter* w);
// Two adjacent "@": the number, then the degree sign.
void appendDecDegreesLine(const char* pattern, i64 value, i64 decimals, ByteWriter* w);
void appendHexLine(const char* pattern, u64 value, i64 digits, ByteWriter* w);
void appendHexBytesLine(const char* pattern, const u8* data, i64 length, ByteWriter* w);
// E: exactly n decimals; T: at most n, trailing zeros dropped.
void appendFixedLine(const char* pattern, f64 value, u32 decimals, ByteWriter* w);
void appendTrimmedLine(const char* pattern, f64 value, u32 decimals, ByteWriter* w);
// A radian field is widened to f64 before it is turned into degrees, so that
// the printed digits follow the f32 exactly as sent.
void appendFixedDegreesLine(const char* pattern, f64 value, u32 decimals, ByteWriter* w);
void appendTrimmedDegreesLine(const char* pattern, f64 value, u32 decimals, ByteWriter* w);
// The f32 times 1,000,000 in single precision, cut toward zero, with six
// decimals; "NaN", "inf" or "-inf" where no 64-bit integer holds it.
String stringFromMicroUnits(f32 value);
// A character field of n bytes: all of them when none is zero, else those
// before the first zero byte, copied as they are.
String characterFieldText(const u8* field, i64 n);
void appendTextLine(const char* pattern, const u8* field, i64 n, ByteWriter* w);
// "target: @." and "@\n": two appends that make one line.
void appendTargetLine(u8 system, u8 component, ByteWriter* w);
// "label" "a.b.c " release name " (0xHHHHHHHH)\n" of a packed u32 version.
void appendVersionLine(const char* label, u32 version, ByteWriter* w);

// The decoders, by the files that hold them. Each reads frame->payload (and
// where noted the length as received, or the sender) and appends its lines.
#define SORVANE_MESSAGE_DECODER(name) \
  void name(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* w)

// Status, time, parameters, position and attitude.
SORVANE_MESSAGE_DECODER(appendSysStatusFields);
SORVANE_MESSAGE_DECODER(appendSystemTimeFields);
SORVANE_MESSAGE_DECODER(appendLinkNodeStatusFields);
SORVANE_MESSAGE_DECODER(appendParamRequestReadFields);
SORVANE_MESSAGE_DECODER(appendParamValueFields);
SORVANE_MESSAGE_DECODER(appendGpsRawIntFields);
SORVANE_MESSAGE_DECODER(appendAttitudeFields);
SORVANE_MESSAGE_DECODER(appendLocalPositionNedFields);
SORVANE_MESSAGE_DECODER(appendGlobalPositionIntFields);
SORVANE_MESSAGE_DECODER(appendServoOutputRawFields);

// Missions, RC channels, commands, attitude target, file transfer.
SORVANE_MESSAGE_DECODER(appendMissionItemFields);
SORVANE_MESSAGE_DECODER(appendMissionRequestFields);
SORVANE_MESSAGE_DECODER(appendMissionRequestListFields);
SORVANE_MESSAGE_DECODER(appendMissionCountFields);
SORVANE_MESSAGE_DECODER(appendMissionItemReachedFields);
SORVANE_MESSAGE_DECODER(appendMissionAckFields);
SORVANE_MESSAGE_DECODER(appendRcChannelsFields);
SORVANE_MESSAGE_DECODER(appendMissionItemIntFields);
SORVANE_MESSAGE_DECODER(appendCommandIntFields);
SORVANE_MESSAGE_DECODER(appendCommandLongFields);
SORVANE_MESSAGE_DECODER(appendCommandAckFields);
SORVANE_MESSAGE_DECODER(appendAttitudeTargetFields);
SORVANE_MESSAGE_DECODER(appendFileTransferProtocolFields);

// The payload protocol's packet inside ENCAPSULATED_DATA.
SORVANE_MESSAGE_DECODER(appendEncapsulatedDataFields);

// Sensors, battery, versions, vendor data, wind, home, traffic, Remote ID.
SORVANE_MESSAGE_DECODER(appendDistanceSensorFields);
SORVANE_MESSAGE_DECODER(appendAltitudeFields);
SORVANE_MESSAGE_DECODER(appendBatteryStatusFields);
SORVANE_MESSAGE_DECODER(appendAutopilotVersionFields);
SORVANE_MESSAGE_DECODER(appendData16Fields);
SORVANE_MESSAGE_DECODER(appendData64Fields);
SORVANE_MESSAGE_DECODER(appendWindCovFields);
SORVANE_MESSAGE_DECODER(appendHomePositionFields);
SORVANE_MESSAGE_DECODER(appendExtendedSysStateFields);
SORVANE_MESSAGE_DECODER(appendAdsbVehicleFields);
SORVANE_MESSAGE_DECODER(appendUtmGlobalPositionFields);
SORVANE_MESSAGE_DECODER(appendEventFields);
SORVANE_MESSAGE_DECODER(appendOpenDroneIdBasicFields);
SORVANE_MESSAGE_DECODER(appendOpenDroneIdSystemFields);
SORVANE_MESSAGE_DECODER(appendOpenDroneIdArmStatusFields);

// Gimbal manual control, ESCs, extended parameters, odometry.
SORVANE_MESSAGE_DECODER(appendGimbalManagerSetManualControlFields);
SORVANE_MESSAGE_DECODER(appendEscInfoFields);
SORVANE_MESSAGE_DECODER(appendEscStatusFields);
SORVANE_MESSAGE_DECODER(appendParamExtRequestReadFields);
SORVANE_MESSAGE_DECODER(appendParamExtValueFields);
SORVANE_MESSAGE_DECODER(appendParamExtSetFields);
SORVANE_MESSAGE_DECODER(appendParamExtAckFields);
SORVANE_MESSAGE_DECODER(appendOdometryFields);

// Cameras, storage, video streams and gimbals.
SORVANE_MESSAGE_DECODER(appendCameraInformationFields);
SORVANE_MESSAGE_DECODER(appendCameraSettingsFields);
SORVANE_MESSAGE_DECODER(appendStorageInformationFields);
SORVANE_MESSAGE_DECODER(appendCameraCaptureStatusFields);
SORVANE_MESSAGE_DECODER(appendCameraImageCapturedFields);
SORVANE_MESSAGE_DECODER(appendMountOrientationFields);
SORVANE_MESSAGE_DECODER(appendVideoStreamInformationFields);
SORVANE_MESSAGE_DECODER(appendGimbalManagerStatusFields);
SORVANE_MESSAGE_DECODER(appendGimbalDeviceInformationFields);
SORVANE_MESSAGE_DECODER(appendGimbalDeviceSetAttitudeFields);
SORVANE_MESSAGE_DECODER(appendGimbalDeviceAttitudeStatusFields);

// Heartbeat, NextVision reports, status text, debug value.
SORVANE_MESSAGE_DECODER(appendHeartbeatFields);
SORVANE_MESSAGE_DECODER(appendNextVisionReportFields);
SORVANE_MESSAGE_DECODER(appendStatusTextFields);
SORVANE_MESSAGE_DECODER(appendDebugFields);
