// Inspector lines of the vehicle's status, time, parameter, GPS, attitude,
// position and servo messages.
#include "DroneLink/MavlinkEnums.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkFraming.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

void appendSysStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Each bit stands for one sensor, at the same position in the present, enabled and health masks.
  // The fixed eight digits keep the three lines comparable digit by digit.
  appendHexLine("onboard_control_sensors_present: 0x@\n", sysStatusOnboardControlSensorsPresent(p), 8, w);
  appendHexLine("onboard_control_sensors_enabled: 0x@\n", sysStatusOnboardControlSensorsEnabled(p), 8, w);
  appendHexLine("onboard_control_sensors_health: 0x@\n", sysStatusOnboardControlSensorsHealth(p), 8, w);
  // The raw load is in tenths of a percent: 455 prints as 45.5%. The communication drop rate
  // further down is in hundredths, hence its two decimals.
  appendDecLine("load: @%\n", sysStatusLoad(p), 1, w);
  // Voltage is in millivolts but current in hundredths of an ampere, so 12600 gives 12.600 V while
  // 1250 gives 12.50 A.
  appendDecLine("voltage_battery: @ V\n", sysStatusVoltageBattery(p), 3, w);
  appendDecLine("current_battery: @ A\n", sysStatusCurrentBattery(p), 2, w);
  appendDecLine("drop_rate_comm: @%\n", sysStatusDropRateComm(p), 2, w);
  appendIntLine("errors_comm: @\n", sysStatusErrorsComm(p), w);
  appendIntLine("errors_count1: @\n", sysStatusErrorsCount1(p), w);
  appendIntLine("errors_count2: @\n", sysStatusErrorsCount2(p), w);
  appendIntLine("errors_count3: @\n", sysStatusErrorsCount3(p), w);
  appendIntLine("errors_count4: @\n", sysStatusErrorsCount4(p), w);
  appendIntLine("battery_remaining: @%\n", sysStatusBatteryRemaining(p), w);
  // The extended masks hold a further 32 sensors each and are not a repeat of the first three;
  // they are shown apart, not merged into 64 bits.
  appendHexLine("onboard_control_sensors_present_extended: 0x@\n", sysStatusOnboardControlSensorsPresentExtended(p), 8, w);
  appendHexLine("onboard_control_sensors_enabled_extended: 0x@\n", sysStatusOnboardControlSensorsEnabledExtended(p), 8, w);
  appendHexLine("onboard_control_sensors_health_extended: 0x@\n", sysStatusOnboardControlSensorsHealthExtended(p), 8, w);
}

void appendSystemTimeFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // The Unix time is printed as seconds with six decimals, not as a date. The boot time below is
  // in milliseconds and so takes three.
  appendDecLine("time_unix_usec: @ s\n", (i64)systemTimeTimeUnixUsec(p), 6, w);
  appendDecLine("time_boot_ms: @ s\n", systemTimeTimeBootMs(p), 3, w);
}

void appendLinkNodeStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // This 64-bit timestamp is in milliseconds, so it takes three decimals, where the time_usec
  // fields of other messages take six.
  appendDecLine("timestamp: @ s\n", (i64)linkNodeStatusTimestamp(p), 3, w);
  appendIntLine("tx_rate: @ bytes/s\n", linkNodeStatusTxRate(p), w);
  appendIntLine("rx_rate: @ bytes/s\n", linkNodeStatusRxRate(p), w);
  appendIntLine("messages_sent: @\n", linkNodeStatusMessagesSent(p), w);
  appendIntLine("messages_received: @\n", linkNodeStatusMessagesReceived(p), w);
  appendIntLine("messages_lost: @\n", linkNodeStatusMessagesLost(p), w);
  appendIntLine("rx_parse_err: @\n", linkNodeStatusRxParseErr(p), w);
  appendIntLine("tx_overflows: @\n", linkNodeStatusTxOverflows(p), w);
  appendIntLine("rx_overflows: @\n", linkNodeStatusRxOverflows(p), w);
  appendIntLine("tx_buf: @%\n", linkNodeStatusTxBuf(p), w);
  appendIntLine("rx_buf: @%\n", linkNodeStatusRxBuf(p), w);
}

void appendParamRequestReadFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // A negative index, normally -1, means that the parameter is requested by its param_id instead,
  // so both are shown.
  appendIntLine("param_index: @\n", paramRequestReadParamIndex(p), w);
  appendTargetLine(paramRequestReadTargetSystem(p), paramRequestReadTargetComponent(p), w);
  appendTextLine("param_id: @\n", paramRequestReadParamId(p), ParamRequestReadParamIdLength, w);
}

void appendParamValueFields(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  u8 type = paramValueParamType(p);
  // An integer parameter travels in the float's four bytes, cast byte-wise.
  const u8* value = p + ParamValueParamValueOffset;
  String line;
  // Two encodings exist. An autopilot with the C-cast capability converts the integer 5 to the
  // float 5.0; others put the integer's own bytes in the field. Reading 5.0 bytewise would show
  // 1084227584, and reading the bytes of 5 as a float would show almost zero. The capabilities are
  // known for the autopilot alone, so frames of other senders take the branch by type.
  if (frame->senderIds == context->autopilotSenderId &&
      (context->autopilotCapabilities & MavProtocolCapabilityParamEncodeCCast)) {
    writeString(*formatStr(&line, "param_value (float): @\n", stringFromMicroUnits(paramValueParamValue(p))), w);
  } else {
    switch (type) {
      // The value is little-endian, so a one-byte parameter sits in the first of the four bytes;
      // the other three are ignored.
      case MavParamTypeUint8: appendIntLine("param_value: @\n", value[0], w); break;
      // The cast restores the sign: byte 0xFF prints as -1, not 255.
      case MavParamTypeInt8: appendIntLine("param_value: @\n", (i8)value[0], w); break;
      case MavParamTypeUint16: appendIntLine("param_value: @\n", loadU16Le(value), w); break;
      case MavParamTypeInt16: appendIntLine("param_value: @\n", loadI16Le(value), w); break;
      case MavParamTypeUint32: appendIntLine("param_value: @\n", loadU32Le(value), w); break;
      case MavParamTypeInt32: appendIntLine("param_value: @\n", loadI32Le(value), w); break;
      case MavParamTypeReal32:
        writeString(*formatStr(&line, "param_value: @\n", stringFromMicroUnits(paramValueParamValue(p))), w);
        break;
      // The 64-bit parameter types land here as well, since four bytes cannot hold them. The label
      // tells the reader that the number is an assumption.
      default:
        writeString(*formatStr(&line, "param_value (unrecognized type, assuming float): @\n",
                               stringFromMicroUnits(paramValueParamValue(p))),
                    w);
        break;
    }
  }
  appendIntLine("param_count: @\n", paramValueParamCount(p), w);
  appendIntLine("param_index: @\n", paramValueParamIndex(p), w);
  appendTextLine("param_id: @\n", paramValueParamId(p), ParamValueParamIdLength, w);
  // The raw type is shown in both encodings, so the reader can check which case above was taken.
  appendIntLine("param_type: @\n", type, w);
}

void appendGpsRawIntFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_usec: @ s\n", (i64)gpsRawIntTimeUsec(p), 6, w);
  // Coordinates are degrees times 10^7, so seven decimals keep every digit sent: 85455940 prints
  // as 8.5455940.
  appendDecDegreesLine("lat: @@\n", gpsRawIntLat(p), 7, w);
  appendDecDegreesLine("lon: @@\n", gpsRawIntLon(p), 7, w);
  appendDecLine("alt: @ m\n", gpsRawIntAlt(p), 3, w);
  // eph and epv are shown as the raw integers without scaling or unit.
  appendIntLine("eph: @\n", gpsRawIntEph(p), w);
  appendIntLine("epv: @\n", gpsRawIntEpv(p), w);
  appendDecLine("vel: @ m/s\n", gpsRawIntVel(p), 2, w);
  appendDecDegreesLine("cog: @@\n", gpsRawIntCog(p), 2, w);
  appendIntLine("fix_type: @\n", gpsRawIntFixType(p), w);
  appendIntLine("satellites_visible: @\n", gpsRawIntSatellitesVisible(p), w);
  appendDecLine("alt_ellipsoid: @ m\n", gpsRawIntAltEllipsoid(p), 3, w);
  appendDecLine("horizontal position uncertainty: @ m\n", gpsRawIntHAcc(p), 3, w);
  appendDecLine("vertical position uncertainty: @ m\n", gpsRawIntVAcc(p), 3, w);
  // The uncertainty is in millimetres per second, unlike vel above, which is in centimetres per
  // second: 1500 means 1.500 m/s here and 15.00 m/s there.
  appendDecLine("velocity uncertainty: @ m/s\n", gpsRawIntVelAcc(p), 3, w);
  // Heading uncertainty is scaled by 10^5, while cog and yaw are in hundredths of a degree;
  // copying a decimal count from one to the other would misplace the point.
  appendDecDegreesLine("heading uncertainty: @@\n", gpsRawIntHdgAcc(p), 5, w);
  appendDecDegreesLine("yaw: @@\n", gpsRawIntYaw(p), 2, w);
}

void appendAttitudeFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", attitudeTimeBootMs(p), 3, w);
  // Angles and rates arrive in radians. The cast to f64 before the multiplication keeps the
  // conversion from adding float rounding: 0.5 rad prints as 28.647890.
  appendFixedDegreesLine("roll: @@\n", (f64)attitudeRoll(p) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("pitch: @@\n", (f64)attitudePitch(p) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("yaw: @@\n", (f64)attitudeYaw(p) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("rollspeed: @ @/s\n", (f64)attitudeRollspeed(p) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("pitchspeed: @ @/s\n", (f64)attitudePitchspeed(p) * RadiansToDegrees, 6, w);
  appendFixedDegreesLine("yawspeed: @ @/s\n", (f64)attitudeYawspeed(p) * RadiansToDegrees, 6, w);
}

void appendLocalPositionNedFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", localPositionNedTimeBootMs(p), 3, w);
  appendFixedLine("x: @ m\n", localPositionNedX(p), 6, w);
  appendFixedLine("y: @ m\n", localPositionNedY(p), 6, w);
  // Down is positive, so a vehicle ten metres above the local origin shows -10.000000. The values
  // are floats in metres and need no scaling.
  appendFixedLine("z: @ m\n", localPositionNedZ(p), 6, w);
  appendFixedLine("vx: @ m/s north\n", localPositionNedVx(p), 6, w);
  appendFixedLine("vy: @ m/s east\n", localPositionNedVy(p), 6, w);
  appendFixedLine("vz: @ m/s down\n", localPositionNedVz(p), 6, w);
}

void appendGlobalPositionIntFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", globalPositionIntTimeBootMs(p), 3, w);
  // This message mixes scales: coordinates by 10^7, altitudes in millimetres, velocities in
  // centimetres per second and heading in hundredths of a degree. Each decimal count below follows
  // from its field.
  appendDecDegreesLine("lat: @@\n", globalPositionIntLat(p), 7, w);
  appendDecDegreesLine("lon: @@\n", globalPositionIntLon(p), 7, w);
  appendDecLine("alt: @ m\n", globalPositionIntAlt(p), 3, w);
  appendDecLine("relative_alt: @ m\n", globalPositionIntRelativeAlt(p), 3, w);
  appendDecLine("vx: @ m/s north\n", globalPositionIntVx(p), 2, w);
  appendDecLine("vy: @ m/s east\n", globalPositionIntVy(p), 2, w);
  appendDecLine("vz: @ m/s down\n", globalPositionIntVz(p), 2, w);
  // 35999 prints as 359.99. The value 65535, by which a sender says that the heading is unknown,
  // is not singled out and prints as 655.35.
  appendDecDegreesLine("hdg: @@\n", globalPositionIntHdg(p), 2, w);
}

void appendServoOutputRawFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Microseconds in 32 bits, so no cast is needed here. The counter starts over after about 4295
  // seconds, and a later message can show a smaller time.
  appendDecLine("time_usec: @ s\n", servoOutputRawTimeUsec(p), 6, w);
  appendIntLine("port: @\n", servoOutputRawPort(p), w);
  String line;
  // The channel number is passed on starting at 1, unlike the zero-based index of the battery
  // cells, so the loop must run from 1 to 16. All sixteen get a line, whether or not the sender
  // uses them.
  for (i32 n = 1; n <= 16; ++n) {
    writeString(*formatIntInt(&line, "servo@_raw: @ us\n", n, servoOutputRawServoRaw(p, n)), w);
  }
}
