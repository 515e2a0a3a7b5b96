// Inspector lines of the gimbal's manual control, the ESC reports, the
// extended parameter protocol and odometry.
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkFraming.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// Prints the fields of a received frame as lines of text, in the order they have on the wire,
// where MAVLink puts wider types first. The decoders keep no state and leave the context unused:
// they read the payload through the generated readers and append to the writer, so the order of
// the calls is the order of the text. The three extended parameter messages that carry a value
// share one routine, which picks the number format from the type byte, and odometry prints both of
// its covariance matrices through another.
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
  // A number type reads the first 1, 2, 4 or 8 bytes of the field, little-endian, and ignores the
  // rest. Type 0, or 11 and up, falls through to the hexadecimal form.
  switch (type) {
    case ParamExtU8: return appendIntLine("value: @\n", value[0], w);
    // Without the cast the byte would widen as unsigned: 0xFF has to print as -1 here, not as 255.
    case ParamExtI8: return appendIntLine("value: @\n", (i8)value[0], w);
    case ParamExtU16: return appendIntLine("value: @\n", loadU16Le(value), w);
    case ParamExtI16: return appendIntLine("value: @\n", loadI16Le(value), w);
    case ParamExtU32: return appendIntLine("value: @\n", loadU32Le(value), w);
    case ParamExtI32: return appendIntLine("value: @\n", loadI32Le(value), w);
    case ParamExtU64:
    case ParamExtI64: return appendIntLine("value: @\n", loadI64Le(value), w);
    // The f32 is widened to f64 on the call, and eight decimals cut off the digits this brings
    // out: 0.1f is 0.10000000149 and prints as 0.1.
    case ParamExtF32: return appendTrimmedLine("value: @\n", loadF32Le(value), 8, w);
    case ParamExtF64: return appendTrimmedLine("value: @\n", loadF64Le(value), 8, w);
    default:
      writeCString("value: ", w);
      // The length constant is that of PARAM_EXT_VALUE but also serves the SET and ACK messages,
      // so the three value fields must stay equally long.
      writeHexBytes(value, ParamExtValueParamValueLength, w);
      writeByte('\n', w);
      return;
  }
}

// The upper triangle of the 6 x 6 covariance over x, y, z, roll, pitch, yaw,
// row by row.
const char* const CovarianceStates[6] = {"x", "y", "z", "roll", "pitch", "yaw"};

// The reader is passed in so that pose and velocity share one loop; it must accept the indices 0
// to 20.
void appendCovariance(const MavlinkPayload& p, f32 (*entry)(const MavlinkPayload&, i32), const char* kind,
                      ByteWriter* w) {
  String label;
  // Runs on across the rows instead of restarting, because the triangle is stored without gaps:
  // row 0 takes entries 0 to 5, row 1 takes 6 to 10, and the last row takes 20 alone. Entry 7 is
  // row 1, column 2 and prints as "y & z pose covariance: ".
  i32 i = 0;
  for (i32 row = 0; row < 6; ++row) {
    for (i32 column = row; column < 6; ++column, ++i) {
      // On the diagonal a state is paired with itself, so it is named once and called a variance,
      // as in "x pose variance: ".
      if (row == column) {
        formatCStrCStr(&label, "@ @ variance: ", CovarianceStates[row], kind);
      } else {
        formatCStrCStrCStr(&label, "@ & @ @ covariance: ", CovarianceStates[row], CovarianceStates[column], kind);
      }
      String line;
      formatStrStr(&line, "@@\n", label, stringFromDoubleTrimmed(entry(p, i), 6));
      writeString(line, w);
    }
  }
}

}  // namespace

void appendGimbalManagerSetManualControlFields(const MavlinkFrame* frame, const MavlinkFieldsContext*,
                                               ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendHexLine("flags: 0x@\n", gimbalManagerSetManualControlFlags(p), 8, w);
  // These four are normalised inputs from -1 to 1 in this message, not angles, so they print as
  // sent, without a degree conversion or a unit.
  appendTrimmedLine("pitch: @\n", gimbalManagerSetManualControlPitch(p), 6, w);
  appendTrimmedLine("yaw: @\n", gimbalManagerSetManualControlYaw(p), 6, w);
  appendTrimmedLine("pitch_rate: @\n", gimbalManagerSetManualControlPitchRate(p), 6, w);
  appendTrimmedLine("yaw_rate: @\n", gimbalManagerSetManualControlYawRate(p), 6, w);
  appendTargetLine(gimbalManagerSetManualControlTargetSystem(p), gimbalManagerSetManualControlTargetComponent(p), w);
  appendIntLine("gimbal_device_id: @\n", gimbalManagerSetManualControlGimbalDeviceId(p), w);
}

void appendEscInfoFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // The number of the first ESC in this message, which carries four. Adding it to k makes the
  // labels run on over several messages: index 4 gives error_count[4] to error_count[7].
  i64 index = escInfoIndex(p);
  String line;
  // The count of microseconds with the decimal point set six digits from the right: 12345678
  // prints as 12.345678 s.
  appendDecLine("time_usec: @ s\n", (i64)escInfoTimeUsec(p), 6, w);
  for (i32 k = 0; k < 4; ++k) {
    writeString(*formatIntInt(&line, "error_count[@]: @ errors\n", index + k, escInfoErrorCount(p, k)), w);
  }
  appendIntLine("counter: @ data packets\n", escInfoCounter(p), w);
  // The flags are 16 bits wide, hence four hexadecimal digits.
  for (i32 k = 0; k < 4; ++k) {
    writeString(*formatIntHex(&line, "failure_flags[@]: 0x@\n", index + k, escInfoFailureFlags(p, k), 4), w);
  }
  for (i32 k = 0; k < 4; ++k) {
    // The raw integer, neither scaled nor given a unit.
    writeString(*formatIntInt(&line, "temperature[@]: @\n", index + k, escInfoTemperature(p, k)), w);
  }
  appendIntLine("index: @\n", index, w);
  // The count does not limit the loops above. With 6 ESCs and index 4, lines for [6] and [7]
  // appear as well, showing whatever those slots hold.
  appendIntLine("count: @ ESCs\n", escInfoCount(p), w);
  appendIntLine("connection_type: @\n", escInfoConnectionType(p), w);
  // A bitmask of the ESCs that are online, printed in decimal: bits 0 and 1 set read as 3.
  appendIntLine("info: @\n", escInfoInfo(p), w);
}

void appendEscStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Shifts the labels as in the ESC information: the four slots belong to the ESCs index to index
  // + 3.
  i64 index = escStatusIndex(p);
  String line;
  appendDecLine("time_usec: @ s\n", (i64)escStatusTimeUsec(p), 6, w);
  for (i32 k = 0; k < 4; ++k) {
    // The speed is signed; a negative value means reverse rotation.
    writeString(*formatIntInt(&line, "rpm[@]: @ rotations/min\n", index + k, escStatusRpm(p, k)), w);
  }
  for (i32 k = 0; k < 4; ++k) {
    // The number is turned into text first because the one-value line builders have no place for
    // the ESC number in the label.
    writeString(
        *formatIntStr(&line, "voltage[@]: @ V\n", index + k, stringFromDoubleTrimmed(escStatusVoltage(p, k), 6)),
        w);
  }
  for (i32 k = 0; k < 4; ++k) {
    writeString(
        *formatIntStr(&line, "current[@]: @ A\n", index + k, stringFromDoubleTrimmed(escStatusCurrent(p, k), 6)),
        w);
  }
  appendIntLine("index: @\n", index, w);
}

void appendParamExtRequestReadFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // An index of -1 is normal here: it asks for the parameter by its id instead of its position.
  appendIntLine("param_index: @\n", paramExtRequestReadParamIndex(p), w);
  appendTargetLine(paramExtRequestReadTargetSystem(p), paramExtRequestReadTargetComponent(p), w);
  appendTextLine("id: @\n", paramExtRequestReadParamId(p), ParamExtRequestReadParamIdLength, w);
}

void appendParamExtValueFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendIntLine("param_count: @\n", paramExtValueParamCount(p), w);
  appendIntLine("param_index: @\n", paramExtValueParamIndex(p), w);
  appendTextLine("id: @\n", paramExtValueParamId(p), ParamExtValueParamIdLength, w);
  // The type follows the value on the wire, but the readers go by offset, so it can be fetched
  // first to choose the format.
  appendParamExtValue(paramExtValueParamValue(p), paramExtValueParamType(p), w);
  appendIntLine("type: @\n", paramExtValueParamType(p), w);
}

void appendParamExtSetFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendTargetLine(paramExtSetTargetSystem(p), paramExtSetTargetComponent(p), w);
  appendTextLine("id: @\n", paramExtSetParamId(p), ParamExtSetParamIdLength, w);
  appendParamExtValue(paramExtSetParamValue(p), paramExtSetParamType(p), w);
  appendIntLine("type: @\n", paramExtSetParamType(p), w);
}

void appendParamExtAckFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendTextLine("id: @\n", paramExtAckParamId(p), ParamExtAckParamIdLength, w);
  // On success this is the new value, otherwise the one still in force, so it has to be read
  // together with the result below, where 0 means accepted.
  appendParamExtValue(paramExtAckParamValue(p), paramExtAckParamType(p), w);
  appendIntLine("type: @\n", paramExtAckParamType(p), w);
  appendIntLine("result: @\n", paramExtAckParamResult(p), w);
}

void appendOdometryFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_usec: @ s\n", (i64)odometryTimeUsec(p), 6, w);
  appendTrimmedLine("x: @ m\n", odometryX(p), 6, w);
  appendTrimmedLine("y: @ m\n", odometryY(p), 6, w);
  appendTrimmedLine("z: @ m\n", odometryZ(p), 6, w);
  // The quaternion is stored with w first, so index 0 is w and not x.
  appendTrimmedLine("qw: @\n", odometryQ(p, 0), 6, w);
  appendTrimmedLine("qx: @\n", odometryQ(p, 1), 6, w);
  appendTrimmedLine("qy: @\n", odometryQ(p, 2), 6, w);
  appendTrimmedLine("qz: @\n", odometryQ(p, 3), 6, w);
  appendTrimmedLine("vx: @ m/s\n", odometryVx(p), 6, w);
  appendTrimmedLine("vy: @ m/s\n", odometryVy(p), 6, w);
  appendTrimmedLine("vz: @ m/s\n", odometryVz(p), 6, w);
  // The rates arrive in radians per second and are converted here, since the line builder only
  // adds the degree sign: 0.5 prints as about 28.6479 degrees per second.
  appendFixedDegreesLine("rollspeed: @ @/s\n", (f64)odometryRollspeed(p) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("pitchspeed: @ @/s\n", (f64)odometryPitchspeed(p) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("yawspeed: @ @/s\n", (f64)odometryYawspeed(p) * RadiansToDegrees, 6, w);
  // Each call adds 21 lines: 6 variances and 15 covariances.
  appendCovariance(p, odometryPoseCovariance, "pose", w);
  appendCovariance(p, odometryVelocityCovariance, "velocity", w);
  appendIntLine("frame_id: @\n", odometryFrameId(p), w);
  appendIntLine("child_frame_id: @\n", odometryChildFrameId(p), w);
  // This and the next two are extension fields. A sender that leaves them out gives 0, which for
  // the quality means unknown; -1 there means that the odometry has failed.
  appendIntLine("reset_counter: @\n", odometryResetCounter(p), w);
  appendIntLine("estimator_type: @\n", odometryEstimatorType(p), w);
  appendIntLine("quality: @%\n", odometryQuality(p), w);
}
