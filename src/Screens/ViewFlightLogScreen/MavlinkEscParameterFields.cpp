// Inspector lines of the gimbal's manual control, the ESC reports, the
// extended parameter protocol and odometry.
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkFraming.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

enum ParamExtType : u8 {
  ParamExtU8 = 1,
  ParamExtI8 = 2,
  ParamExtU16 = 3,
  ParamExtI16 = 4,
  ParamExtU32 = 5,
  ParamExtI32 = 6,
  ParamExtU64 = 7,
  ParamExtI64 = 8,
  ParamExtF32 = 9,
  ParamExtF64 = 10,
};

// The value line of an extended parameter: its first bytes by the type, or
// all 128 bytes in hexadecimal for any other type; that line is longer than a
// String holds, so it goes straight to the writer.
void appendParamExtValue(const u8* value, u8 type, ByteWriter* w) {
  switch (type) {
    case ParamExtU8: return appendIntLine("value: @\n", value[0], w);
    case ParamExtI8: return appendIntLine("value: @\n", (i8)value[0], w);
    case ParamExtU16: return appendIntLine("value: @\n", loadU16Le(value), w);
    case ParamExtI16: return appendIntLine("value: @\n", loadI16Le(value), w);
    case ParamExtU32: return appendIntLine("value: @\n", loadU32Le(value), w);
    case ParamExtI32: return appendIntLine("value: @\n", loadI32Le(value), w);
    case ParamExtU64:
    case ParamExtI64: return appendIntLine("value: @\n", loadI64Le(value), w);
    case ParamExtF32: return appendTrimmedLine("value: @\n", loadF32Le(value), 8, w);
    case ParamExtF64: return appendTrimmedLine("value: @\n", loadF64Le(value), 8, w);
    default:
      writeCString("value: ", w);
      writeHexBytes(value, ParamExtValueParamValueLength, w);
      writeByte('\n', w);
      return;
  }
}

// The upper triangle of the 6 x 6 covariance over x, y, z, roll, pitch, yaw,
// row by row.
const char* const CovarianceStates[6] = {"x", "y", "z", "roll", "pitch", "yaw"};

void appendCovariance(const u8* entries, const char* kind, ByteWriter* w) {
  String label;
  i32 i = 0;
  for (i32 row = 0; row < 6; ++row) {
    for (i32 column = row; column < 6; ++column, ++i) {
      if (row == column) {
        formatCStrCStr(&label, "@ @ variance: ", CovarianceStates[row], kind);
      } else {
        formatCStrCStrCStr(&label, "@ & @ @ covariance: ", CovarianceStates[row], CovarianceStates[column], kind);
      }
      String line;
      formatStrStr(&line, "@@\n", label, stringFromDoubleTrimmed(loadF32Le(entries + 4 * i), 6));
      writeString(line, w);
    }
  }
}

}  // namespace

void appendGimbalManagerSetManualControlFields(const MavlinkFrame* frame, const MavlinkFieldsContext*,
                                               ByteWriter* w) {
  const u8* p = frame->payload;
  appendHexLine("flags: 0x@\n", loadU32Le(p + 0), 8, w);
  appendTrimmedLine("pitch: @\n", loadF32Le(p + 4), 6, w);
  appendTrimmedLine("yaw: @\n", loadF32Le(p + 8), 6, w);
  appendTrimmedLine("pitch_rate: @\n", loadF32Le(p + 12), 6, w);
  appendTrimmedLine("yaw_rate: @\n", loadF32Le(p + 16), 6, w);
  appendTargetLine(p[20], p[21], w);
  appendIntLine("gimbal_device_id: @\n", p[22], w);
}

void appendEscInfoFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  i64 index = p[42];
  String line;
  appendDecLine("time_usec: @ s\n", (i64)loadU64Le(p + 0), 6, w);
  for (i32 k = 0; k < 4; ++k) {
    writeString(*formatIntInt(&line, "error_count[@]: @ errors\n", index + k, loadU32Le(p + 8 + 4 * k)), w);
  }
  appendIntLine("counter: @ data packets\n", loadU16Le(p + 24), w);
  for (i32 k = 0; k < 4; ++k) {
    writeString(*formatIntHex(&line, "failure_flags[@]: 0x@\n", index + k, loadU16Le(p + 26 + 2 * k), 4), w);
  }
  for (i32 k = 0; k < 4; ++k) {
    writeString(*formatIntInt(&line, "temperature[@]: @\n", index + k, loadI16Le(p + 34 + 2 * k)), w);
  }
  appendIntLine("index: @\n", index, w);
  appendIntLine("count: @ ESCs\n", p[43], w);
  appendIntLine("connection_type: @\n", p[44], w);
  appendIntLine("info: @\n", p[45], w);
}

void appendEscStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  i64 index = p[56];
  String line;
  appendDecLine("time_usec: @ s\n", (i64)loadU64Le(p + 0), 6, w);
  for (i32 k = 0; k < 4; ++k) {
    writeString(*formatIntInt(&line, "rpm[@]: @ rotations/min\n", index + k, loadI32Le(p + 8 + 4 * k)), w);
  }
  for (i32 k = 0; k < 4; ++k) {
    writeString(
        *formatIntStr(&line, "voltage[@]: @ V\n", index + k, stringFromDoubleTrimmed(loadF32Le(p + 24 + 4 * k), 6)),
        w);
  }
  for (i32 k = 0; k < 4; ++k) {
    writeString(
        *formatIntStr(&line, "current[@]: @ A\n", index + k, stringFromDoubleTrimmed(loadF32Le(p + 40 + 4 * k), 6)),
        w);
  }
  appendIntLine("index: @\n", index, w);
}

void appendParamExtRequestReadFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("param_index: @\n", loadI16Le(p + 0), w);
  appendTargetLine(p[2], p[3], w);
  appendTextLine("id: @\n", p + 4, 16, w);
}

void appendParamExtValueFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("param_count: @\n", loadU16Le(p + 0), w);
  appendIntLine("param_index: @\n", loadU16Le(p + 2), w);
  appendTextLine("id: @\n", p + 4, 16, w);
  appendParamExtValue(p + 20, p[148], w);
  appendIntLine("type: @\n", p[148], w);
}

void appendParamExtSetFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendTargetLine(p[0], p[1], w);
  appendTextLine("id: @\n", p + 2, 16, w);
  appendParamExtValue(p + 18, p[146], w);
  appendIntLine("type: @\n", p[146], w);
}

void appendParamExtAckFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendTextLine("id: @\n", p + 0, 16, w);
  appendParamExtValue(p + 16, p[144], w);
  appendIntLine("type: @\n", p[144], w);
  appendIntLine("result: @\n", p[145], w);
}

void appendOdometryFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_usec: @ s\n", (i64)loadU64Le(p + 0), 6, w);
  appendTrimmedLine("x: @ m\n", loadF32Le(p + 8), 6, w);
  appendTrimmedLine("y: @ m\n", loadF32Le(p + 12), 6, w);
  appendTrimmedLine("z: @ m\n", loadF32Le(p + 16), 6, w);
  appendTrimmedLine("qw: @\n", loadF32Le(p + 20), 6, w);
  appendTrimmedLine("qx: @\n", loadF32Le(p + 24), 6, w);
  appendTrimmedLine("qy: @\n", loadF32Le(p + 28), 6, w);
  appendTrimmedLine("qz: @\n", loadF32Le(p + 32), 6, w);
  appendTrimmedLine("vx: @ m/s\n", loadF32Le(p + 36), 6, w);
  appendTrimmedLine("vy: @ m/s\n", loadF32Le(p + 40), 6, w);
  appendTrimmedLine("vz: @ m/s\n", loadF32Le(p + 44), 6, w);
  appendFixedDegreesLine("rollspeed: @ @/s\n", (f64)loadF32Le(p + 48) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("pitchspeed: @ @/s\n", (f64)loadF32Le(p + 52) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("yawspeed: @ @/s\n", (f64)loadF32Le(p + 56) * RadiansToDegrees, 6, w);
  appendCovariance(p + 60, "pose", w);
  appendCovariance(p + 144, "velocity", w);
  appendIntLine("frame_id: @\n", p[228], w);
  appendIntLine("child_frame_id: @\n", p[229], w);
  appendIntLine("reset_counter: @\n", p[230], w);
  appendIntLine("estimator_type: @\n", p[231], w);
  appendIntLine("quality: @%\n", payloadI8(p, 232), w);
}
