// Inspector lines of the vehicle's status, time, parameter, GPS, attitude,
// position and servo messages.
#include "DroneLink/MavlinkFraming.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// MAV_PROTOCOL_CAPABILITY_PARAM_ENCODE_C_CAST: every PARAM_VALUE holds its
// value as a float, whatever param_type says.
constexpr u64 ParamEncodeCCastCapability = 1ull << 17;

enum ParamType : u8 {
  ParamTypeU8 = 1,
  ParamTypeI8 = 2,
  ParamTypeU16 = 3,
  ParamTypeI16 = 4,
  ParamTypeU32 = 5,
  ParamTypeI32 = 6,
  ParamTypeF32 = 9,
};

}  // namespace

void appendSysStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendHexLine("onboard_control_sensors_present: 0x@\n", loadU32Le(p + 0), 8, w);
  appendHexLine("onboard_control_sensors_enabled: 0x@\n", loadU32Le(p + 4), 8, w);
  appendHexLine("onboard_control_sensors_health: 0x@\n", loadU32Le(p + 8), 8, w);
  appendDecLine("load: @%\n", loadU16Le(p + 12), 1, w);
  appendDecLine("voltage_battery: @ V\n", loadU16Le(p + 14), 3, w);
  appendDecLine("current_battery: @ A\n", loadI16Le(p + 16), 2, w);
  appendDecLine("drop_rate_comm: @%\n", loadU16Le(p + 18), 2, w);
  appendIntLine("errors_comm: @\n", loadU16Le(p + 20), w);
  appendIntLine("errors_count1: @\n", loadU16Le(p + 22), w);
  appendIntLine("errors_count2: @\n", loadU16Le(p + 24), w);
  appendIntLine("errors_count3: @\n", loadU16Le(p + 26), w);
  appendIntLine("errors_count4: @\n", loadU16Le(p + 28), w);
  appendIntLine("battery_remaining: @%\n", payloadI8(p, 30), w);
  appendHexLine("onboard_control_sensors_present_extended: 0x@\n", loadU32Le(p + 31), 8, w);
  appendHexLine("onboard_control_sensors_enabled_extended: 0x@\n", loadU32Le(p + 35), 8, w);
  appendHexLine("onboard_control_sensors_health_extended: 0x@\n", loadU32Le(p + 39), 8, w);
}

void appendSystemTimeFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_unix_usec: @ s\n", (i64)loadU64Le(p), 6, w);
  appendDecLine("time_boot_ms: @ s\n", loadU32Le(p + 8), 3, w);
}

void appendLinkNodeStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("timestamp: @ s\n", (i64)loadU64Le(p), 3, w);
  appendIntLine("tx_rate: @ bytes/s\n", loadU32Le(p + 8), w);
  appendIntLine("rx_rate: @ bytes/s\n", loadU32Le(p + 12), w);
  appendIntLine("messages_sent: @\n", loadU32Le(p + 16), w);
  appendIntLine("messages_received: @\n", loadU32Le(p + 20), w);
  appendIntLine("messages_lost: @\n", loadU32Le(p + 24), w);
  appendIntLine("rx_parse_err: @\n", loadU16Le(p + 28), w);
  appendIntLine("tx_overflows: @\n", loadU16Le(p + 30), w);
  appendIntLine("rx_overflows: @\n", loadU16Le(p + 32), w);
  appendIntLine("tx_buf: @%\n", p[34], w);
  appendIntLine("rx_buf: @%\n", p[35], w);
}

void appendParamRequestReadFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("param_index: @\n", loadI16Le(p + 0), w);
  appendTargetLine(p[2], p[3], w);
  appendTextLine("param_id: @\n", p + 4, 16, w);
}

void appendParamValueFields(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* w) {
  const u8* p = frame->payload;
  u8 type = p[24];
  String line;
  if (frame->senderIds == context->autopilotSenderId &&
      (context->autopilotCapabilities & ParamEncodeCCastCapability)) {
    writeString(*formatStr(&line, "param_value (float): @\n", stringFromMicroUnits(loadF32Le(p))), w);
  } else {
    switch (type) {
      case ParamTypeU8: appendIntLine("param_value: @\n", p[0], w); break;
      case ParamTypeI8: appendIntLine("param_value: @\n", payloadI8(p, 0), w); break;
      case ParamTypeU16: appendIntLine("param_value: @\n", loadU16Le(p), w); break;
      case ParamTypeI16: appendIntLine("param_value: @\n", loadI16Le(p), w); break;
      case ParamTypeU32: appendIntLine("param_value: @\n", loadU32Le(p), w); break;
      case ParamTypeI32: appendIntLine("param_value: @\n", loadI32Le(p), w); break;
      case ParamTypeF32:
        writeString(*formatStr(&line, "param_value: @\n", stringFromMicroUnits(loadF32Le(p))), w);
        break;
      default:
        writeString(*formatStr(&line, "param_value (unrecognized type, assuming float): @\n",
                               stringFromMicroUnits(loadF32Le(p))),
                    w);
        break;
    }
  }
  appendIntLine("param_count: @\n", loadU16Le(p + 4), w);
  appendIntLine("param_index: @\n", loadU16Le(p + 6), w);
  appendTextLine("param_id: @\n", p + 8, 16, w);
  appendIntLine("param_type: @\n", type, w);
}

void appendGpsRawIntFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_usec: @ s\n", (i64)loadU64Le(p), 6, w);
  appendDecDegreesLine("lat: @@\n", loadI32Le(p + 8), 7, w);
  appendDecDegreesLine("lon: @@\n", loadI32Le(p + 12), 7, w);
  appendDecLine("alt: @ m\n", loadI32Le(p + 16), 3, w);
  appendIntLine("eph: @\n", loadU16Le(p + 20), w);
  appendIntLine("epv: @\n", loadU16Le(p + 22), w);
  appendDecLine("vel: @ m/s\n", loadU16Le(p + 24), 2, w);
  appendDecDegreesLine("cog: @@\n", loadU16Le(p + 26), 2, w);
  appendIntLine("fix_type: @\n", p[28], w);
  appendIntLine("satellites_visible: @\n", p[29], w);
  appendDecLine("alt_ellipsoid: @ m\n", loadI32Le(p + 30), 3, w);
  appendDecLine("horizontal position uncertainty: @ m\n", loadU32Le(p + 34), 3, w);
  appendDecLine("vertical position uncertainty: @ m\n", loadU32Le(p + 38), 3, w);
  appendDecLine("velocity uncertainty: @ m/s\n", loadU32Le(p + 42), 3, w);
  appendDecDegreesLine("heading uncertainty: @@\n", loadU32Le(p + 46), 5, w);
  appendDecDegreesLine("yaw: @@\n", loadU16Le(p + 50), 2, w);
}

void appendAttitudeFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", loadU32Le(p + 0), 3, w);
  appendFixedDegreesLine("roll: @@\n", (f64)loadF32Le(p + 4) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("pitch: @@\n", (f64)loadF32Le(p + 8) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("yaw: @@\n", (f64)loadF32Le(p + 12) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("rollspeed: @ @/s\n", (f64)loadF32Le(p + 16) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("pitchspeed: @ @/s\n", (f64)loadF32Le(p + 20) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("yawspeed: @ @/s\n", (f64)loadF32Le(p + 24) * RadiansToDegrees, 6, w);
}

void appendLocalPositionNedFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", loadU32Le(p + 0), 3, w);
  appendFixedLine("x: @ m\n", loadF32Le(p + 4), 6, w);
  appendFixedLine("y: @ m\n", loadF32Le(p + 8), 6, w);
  appendFixedLine("z: @ m\n", loadF32Le(p + 12), 6, w);
  appendFixedLine("vx: @ m/s north\n", loadF32Le(p + 16), 6, w);
  appendFixedLine("vy: @ m/s east\n", loadF32Le(p + 20), 6, w);
  appendFixedLine("vz: @ m/s down\n", loadF32Le(p + 24), 6, w);
}

void appendGlobalPositionIntFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", loadU32Le(p + 0), 3, w);
  appendDecDegreesLine("lat: @@\n", loadI32Le(p + 4), 7, w);
  appendDecDegreesLine("lon: @@\n", loadI32Le(p + 8), 7, w);
  appendDecLine("alt: @ m\n", loadI32Le(p + 12), 3, w);
  appendDecLine("relative_alt: @ m\n", loadI32Le(p + 16), 3, w);
  appendDecLine("vx: @ m/s north\n", loadI16Le(p + 20), 2, w);
  appendDecLine("vy: @ m/s east\n", loadI16Le(p + 22), 2, w);
  appendDecLine("vz: @ m/s down\n", loadI16Le(p + 24), 2, w);
  appendDecDegreesLine("hdg: @@\n", loadU16Le(p + 26), 2, w);
}

void appendServoOutputRawFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_usec: @ s\n", loadU32Le(p + 0), 6, w);
  appendIntLine("port: @\n", p[20], w);
  String line;
  for (i32 n = 1; n <= 16; ++n) {
    i32 offset = n <= 8 ? 4 + 2 * (n - 1) : 21 + 2 * (n - 9);
    writeString(*formatIntInt(&line, "servo@_raw: @ us\n", n, loadU16Le(p + offset)), w);
  }
}
