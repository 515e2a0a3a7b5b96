// Inspector lines of the distance, altitude, battery, version, vendor data,
// wind, home, traffic, UTM, event and Remote ID messages.
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/DateTime.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// The AirCommander camera-trigger board speaks in DATA16 and DATA64 messages
// of type 0 whose data begins with its sign and a packet type.
enum AirCommanderPacket : u8 {
  AirCommanderSign = 0xAC,
  AirCommanderLoggingStatus = 0xA9,
  AirCommanderDeviceStatus = 0xA0,
};

// Looks at the first two data bytes only, so data must hold at least two. All three conditions
// have to match: a device status packet inside a DATA16, or a logging status inside a DATA64, is
// turned down by the caller's choice of packetType.
bool isAirCommanderPacket(u8 type, const u8* data, u8 packetType) {
  return type == 0 && data[0] == AirCommanderSign && data[1] == packetType;
}

// Remote ID time stamps count seconds from 2019-01-01 00:00:00 UTC.
constexpr i64 Seconds1601To2019 = 13190774400ll;

// Indexed by the log level, so the order is fixed. Each name starts with a space because it is
// written straight after the number, as in "4 (Warning)".
const char* const EventLogLevelNames[10] = {" (Emergency)", " (Alert)", " (Critical)", " (Error)", " (Warning)",
                                            " (Notice)", " (Info)", " (Debug)", " (Protocol)", " (Disabled)"};

}  // namespace

void appendDistanceSensorFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time: @ s\n", distanceSensorTimeBootMs(p), 3, w);
  // The three distances are whole centimetres; two decimals turn 150 into 1.50 m.
  appendDecLine("min_distance: @ m\n", distanceSensorMinDistance(p), 2, w);
  appendDecLine("max_distance: @ m\n", distanceSensorMaxDistance(p), 2, w);
  appendDecLine("current_distance: @ m\n", distanceSensorCurrentDistance(p), 2, w);
  appendIntLine("type: @\n", distanceSensorType(p), w);
  appendIntLine("id: @\n", distanceSensorId(p), w);
}

void appendAltitudeFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // The 64-bit unsigned microseconds are cast to the signed type; times below 2^63 keep their
  // value. Six decimals then turn microseconds into seconds.
  appendDecLine("time: @ s\n", (i64)altitudeTimeUsec(p), 6, w);
  // The altitudes are floats already in metres. Here the 3 concerns the precision of the text and
  // does not move the decimal point, as the same argument does in appendDecLine.
  appendTrimmedLine("altitude_monotonic: @ m\n", altitudeAltitudeMonotonic(p), 3, w);
  appendTrimmedLine("altitude_amsl: @ m\n", altitudeAltitudeAmsl(p), 3, w);
  appendTrimmedLine("altitude_local: @ m\n", altitudeAltitudeLocal(p), 3, w);
  appendTrimmedLine("altitude_relative: @ m\n", altitudeAltitudeRelative(p), 3, w);
  appendTrimmedLine("altitude_terrain: @ m\n", altitudeAltitudeTerrain(p), 3, w);
  appendTrimmedLine("bottom_clearance: @ m\n", altitudeBottomClearance(p), 3, w);
}

void appendBatteryStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("current_consumed: @ A\n", batteryStatusCurrentConsumed(p), 3, w);
  // In 64 bits: hectojoules near the i32 limits would overflow a 32-bit product.
  appendIntLine("energy_consumed: @ J\n", (i64)batteryStatusEnergyConsumed(p) * 100, w);
  String line;
  // The field counts hundredths of a degree, so 2534 prints as 25.34. The second place in the
  // pattern takes the degree sign. This line stays in Celsius and ignores the units setting, which
  // the camera temperatures follow.
  writeString(*formatDecChar(&line, "temperature: @ @C\n", batteryStatusTemperature(p), 2, InspectorDegreeSign), w);
  for (i32 k = 0; k < 10; ++k) {
    // The array index starts at 0 and the shown cell number at 1. Voltages are millivolts: 3700 is
    // 3.7 V. All ten entries get a line, including those the sender marks as unused with 65535.
    writeString(*formatIntStr(&line, "cell @: @ V\n", k + 1, stringFromFixedPoint(batteryStatusVoltages(p, k), 3)), w);
  }
  // Hundredths of an ampere: 1250 prints as 12.50 A, and a negative raw value keeps its sign.
  appendDecLine("current_battery: @ A\n", batteryStatusCurrentBattery(p), 2, w);
  appendIntLine("id: @\n", batteryStatusId(p), w);
  appendIntLine("function: @\n", batteryStatusBatteryFunction(p), w);
  appendIntLine("type: @\n", batteryStatusType(p), w);
  appendIntLine("battery_remaining: @%\n", batteryStatusBatteryRemaining(p), w);
  appendIntLine("time_remaining: @ s\n", batteryStatusTimeRemaining(p), w);
  appendIntLine("charge_state: @\n", batteryStatusChargeState(p), w);
  for (i32 k = 0; k < 4; ++k) {
    // The extension array continues the numbering after the first ten cells, so its indexes 0 to 3
    // become cells 11 to 14. If the first loop's count changes, the 11 has to change as well.
    writeString(*formatIntStr(&line, "cell @: @ V\n", k + 11, stringFromFixedPoint(batteryStatusVoltagesExt(p, k), 3)), w);
  }
  appendIntLine("mode: @\n", batteryStatusMode(p), w);
  // Eight hex digits cover the whole 32-bit mask, so a given fault bit stands in the same column
  // in every message.
  appendHexLine("fault_bitmask: 0x@\n", batteryStatusFaultBitmask(p), 8, w);
}

void appendAutopilotVersionFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Sixteen digits, as capabilities and uid are 64-bit values; a smaller width would not fit the
  // high bits into fixed columns.
  appendHexLine("capabilities: 0x@\n", autopilotVersionCapabilities(p), 16, w);
  appendHexLine("uid: 0x@\n", autopilotVersionUid(p), 16, w);
  // These four calls pass a bare label with no @ and no line break, unlike the patterns elsewhere.
  // Adding either to the label would break the convention this helper is called with.
  appendVersionLine("flight_sw_version: ", autopilotVersionFlightSwVersion(p), w);
  appendVersionLine("middleware_sw_version: ", autopilotVersionMiddlewareSwVersion(p), w);
  appendVersionLine("os_sw_version: ", autopilotVersionOsSwVersion(p), w);
  appendVersionLine("board_version: ", autopilotVersionBoardVersion(p), w);
  appendIntLine("vendor_id: @\n", autopilotVersionVendorId(p), w);
  appendIntLine("product_id: @\n", autopilotVersionProductId(p), w);
  // The custom versions and uid2 are byte arrays, not text: their length comes from the field's
  // constant, and a zero byte among them is data, not an end mark.
  appendHexBytesLine("flight_custom_version: 0x@\n", autopilotVersionFlightCustomVersion(p), AutopilotVersionFlightCustomVersionLength, w);
  appendHexBytesLine("middleware_custom_version: 0x@\n", autopilotVersionMiddlewareCustomVersion(p), AutopilotVersionMiddlewareCustomVersionLength, w);
  appendHexBytesLine("os_custom_version: 0x@\n", autopilotVersionOsCustomVersion(p), AutopilotVersionOsCustomVersionLength, w);
  appendHexBytesLine("uid2: 0x@\n", autopilotVersionUid2(p), AutopilotVersionUid2Length, w);
}

void appendData16Fields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // On a mismatch nothing is written at all, not even type and len, because the layout below holds
  // for this one packet only. The check must stay ahead of the reads that interpret the data.
  if (!isAirCommanderPacket(data16Type(p), data16Data(p), AirCommanderLoggingStatus)) return;
  appendIntLine("type: @\n", data16Type(p), w);
  appendIntLine("len: @\n", data16Len(p), w);
  appendHexLine("AirCommander Sign: 0x@\n", data16Data(p)[0], 2, w);
  appendHexLine("Packet Type: 0x@\n", data16Data(p)[1], 2, w);
  appendIntLine("Logging session status: @\n", data16Data(p)[2], w);
  appendIntLine("Geotagging progress: @\n", data16Data(p)[3], w);
  // Two-byte values are little-endian: bytes 0x2C 0x01 at offsets 4 and 5 give 300 photos. With
  // the next line the packet uses data bytes 0 to 7.
  appendIntLine("Detected photos in session: @ photos\n", loadU16Le(data16Data(p) + 4), w);
  appendIntLine("LightWare measured distance: @\n", loadU16Le(data16Data(p) + 6), w);
}

void appendData64Fields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Same gate as in appendData16Fields but for the device status packet; other DATA64 messages
  // leave no lines.
  if (!isAirCommanderPacket(data64Type(p), data64Data(p), AirCommanderDeviceStatus)) return;
  appendIntLine("type: @\n", data64Type(p), w);
  // len is shown as sent and does not limit the reads below, which go by fixed offsets into the
  // data.
  appendIntLine("len: @\n", data64Len(p), w);
  appendHexLine("AirCommander Sign: 0x@\n", data64Data(p)[0], 2, w);
  appendHexLine("Packet Type: 0x@\n", data64Data(p)[1], 2, w);
  appendHexLine("Connection status: 0x@\n", data64Data(p)[2], 2, w);
  appendIntLine("USB mode: @\n", data64Data(p)[3], w);
  appendIntLine("Geotagging mode: @\n", data64Data(p)[4], w);
  appendIntLine("Geotagging session status: @\n", data64Data(p)[5], w);
  appendIntLine("Geotagging autotrigger status: @\n", data64Data(p)[6], w);
  appendIntLine("Camera features: @\n", data64Data(p)[7], w);
  appendHexLine("Gremsy status: 0x@\n", data64Data(p)[8], 2, w);
  appendIntLine("UNIA status: @\n", data64Data(p)[9], w);
  appendIntLine("UNIB status: @\n", data64Data(p)[10], w);
  appendIntLine("UNIC status: @\n", data64Data(p)[11], w);
  appendIntLine("UNI1 status: @\n", data64Data(p)[12], w);
  appendIntLine("UNI2 status: @\n", data64Data(p)[13], w);
  appendIntLine("UNI3 status: @\n", data64Data(p)[14], w);
  appendIntLine("UNI4 status: @\n", data64Data(p)[15], w);
  appendIntLine("MavLink GPS speed: @\n", data64Data(p)[16], w);
  appendIntLine("MavLink ATTI speed: @\n", data64Data(p)[17], w);
  appendIntLine("ERB GPS speed: @\n", data64Data(p)[18], w);
  appendIntLine("NMEA GPS speed: @\n", data64Data(p)[19], w);
  appendIntLine("gimbal ATTI speed: @\n", data64Data(p)[20], w);
  // The single-byte fields end at offset 20, so this 16-bit value starts at the odd offset 21 and
  // takes bytes 21 and 22. It must be loaded bytewise, not through a u16 pointer.
  appendIntLine("Focus Distance (PhaseOne Industrial): @\n", loadU16Le(data64Data(p) + 21), w);
}

void appendWindCovFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_usec: @ s\n", (i64)windCovTimeUsec(p), 6, w);
  appendTrimmedLine("wind_x: @ m/s North\n", windCovWindX(p), 3, w);
  appendTrimmedLine("wind_y: @ m/s East\n", windCovWindY(p), 3, w);
  // The axes are north, east, down, so air that rises shows as a negative wind_z.
  appendTrimmedLine("wind_z: @ m/s Down\n", windCovWindZ(p), 3, w);
  appendTrimmedLine("var_horiz: @ m/s\n", windCovVarHoriz(p), 3, w);
  appendTrimmedLine("var_vert: @ m/s\n", windCovVarVert(p), 3, w);
  appendTrimmedLine("wind_alt: @ m\n", windCovWindAlt(p), 3, w);
  appendTrimmedLine("horiz_accuracy: @ m/s\n", windCovHorizAccuracy(p), 3, w);
  appendTrimmedLine("vert_accuracy: @ m/s\n", windCovVertAccuracy(p), 3, w);
}

void appendHomePositionFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Latitude and longitude are degrees times 10^7: 473977420 prints as 47.3977420. The pattern has
  // a single place, so no degree sign follows here.
  appendDecLine("lat: @\n", homePositionLatitude(p), 7, w);
  appendDecLine("lng: @\n", homePositionLongitude(p), 7, w);
  appendDecLine("altitude: @ m\n", homePositionAltitude(p), 3, w);
  // The local position is made of floats in metres, printed with six decimals, while the altitude
  // above is an integer in millimetres that needs its point moved.
  appendFixedLine("x: @ m\n", homePositionX(p), 6, w);
  appendFixedLine("y: @ m\n", homePositionY(p), 6, w);
  appendFixedLine("z: @ m\n", homePositionZ(p), 6, w);
  // The quaternion is stored with its scalar part first, so indexes 0 to 3 are w, x, y, z.
  appendFixedLine("qw: @\n", homePositionQ(p, 0), 6, w);
  appendFixedLine("qx: @\n", homePositionQ(p, 1), 6, w);
  appendFixedLine("qy: @\n", homePositionQ(p, 2), 6, w);
  appendFixedLine("qz: @\n", homePositionQ(p, 3), 6, w);
  appendFixedLine("approach_x: @ m\n", homePositionApproachX(p), 6, w);
  appendFixedLine("approach_y: @ m\n", homePositionApproachY(p), 6, w);
  appendFixedLine("approach_z: @ m\n", homePositionApproachZ(p), 6, w);
  appendDecLine("time_usec: @ s\n", (i64)homePositionTimeUsec(p), 6, w);
}

void appendExtendedSysStateFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  // Both states are printed as their raw enum numbers, with no names looked up.
  appendIntLine("vtol_state: @\n", extendedSysStateVtolState(frame->payload), w);
  appendIntLine("landed_state: @\n", extendedSysStateLandedState(frame->payload), w);
}

void appendAdsbVehicleFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // An ICAO address has 24 bits, hence six hex digits with the leading zeros kept.
  appendHexLine("ICAO_address: 0x@\n", adsbVehicleIcaoAddress(p), 6, w);
  appendDecLine("lat: @\n", adsbVehicleLat(p), 7, w);
  appendDecLine("lng: @\n", adsbVehicleLon(p), 7, w);
  appendDecLine("alt: @ m\n", adsbVehicleAltitude(p), 3, w);
  // Heading and both velocities come in hundredths: 9050 prints as 90.50 degrees, and 1234 as
  // 12.34 m/s. The altitude above is in millimetres and takes three decimals.
  appendDecDegreesLine("heading: @@\n", adsbVehicleHeading(p), 2, w);
  appendDecLine("hor_velocity: @ m/s\n", adsbVehicleHorVelocity(p), 2, w);
  appendDecLine("ver_velocity: @ m/s\n", adsbVehicleVerVelocity(p), 2, w);
  appendHexLine("flags: 0x@\n", adsbVehicleFlags(p), 4, w);
  appendIntLine("squawk: @\n", adsbVehicleSquawk(p), w);
  appendIntLine("altitude_type: @\n", adsbVehicleAltitudeType(p), w);
  // The callsign is a fixed-size character field, so its length bounds the text even when no NUL
  // is found.
  appendTextLine("callsign: @\n", adsbVehicleCallsign(p), AdsbVehicleCallsignLength, w);
  appendIntLine("emitter_type: @\n", adsbVehicleEmitterType(p), w);
  appendIntLine("tslc: @ s\n", adsbVehicleTslc(p), w);
}

void appendUtmGlobalPositionFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("timestamp: @ s\n", (i64)utmGlobalPositionTime(p), 6, w);
  // The doubled @ holds the number and then the degree sign; the plain home and ADS-B coordinates
  // use one place only.
  appendDecDegreesLine("lat: @@\n", utmGlobalPositionLat(p), 7, w);
  appendDecDegreesLine("lon: @@\n", utmGlobalPositionLon(p), 7, w);
  appendDecLine("alt: @ m\n", utmGlobalPositionAlt(p), 3, w);
  appendDecLine("relative_alt: @ m\n", utmGlobalPositionRelativeAlt(p), 3, w);
  appendDecDegreesLine("next_lat: @@\n", utmGlobalPositionNextLat(p), 7, w);
  appendDecDegreesLine("next_lon: @@\n", utmGlobalPositionNextLon(p), 7, w);
  appendDecLine("next_alt: @ m\n", utmGlobalPositionNextAlt(p), 3, w);
  // Velocities are in centimetres per second and take two decimals, while altitudes are in
  // millimetres and take three. The down axis makes a climb a negative vz: -150 prints as -1.50.
  appendDecLine("vx: @ m/s north\n", utmGlobalPositionVx(p), 2, w);
  appendDecLine("vy: @ m/s east\n", utmGlobalPositionVy(p), 2, w);
  appendDecLine("vz: @ m/s down\n", utmGlobalPositionVz(p), 2, w);
  // The position accuracies are in millimetres, but vel_acc below is in centimetres per second, so
  // the three accuracy lines do not share one decimal count.
  appendDecLine("h_acc: @ m std. deviation\n", utmGlobalPositionHAcc(p), 3, w);
  appendDecLine("v_acc: @ m std. deviation\n", utmGlobalPositionVAcc(p), 3, w);
  appendDecLine("vel_acc: @ m/s std. deviation\n", utmGlobalPositionVelAcc(p), 2, w);
  // The raw unit is a hundredth of a second: 100 prints as 1.00 s.
  appendDecLine("update_rate: @ s\n", utmGlobalPositionUpdateRate(p), 2, w);
  // The id is printed as hex bytes over its full length, since it is binary and may contain zeros.
  appendHexBytesLine("uas_id: @\n", utmGlobalPositionUasId(p), UtmGlobalPositionUasIdLength, w);
  appendIntLine("flight_state: @\n", utmGlobalPositionFlightState(p), w);
  appendHexLine("flags: 0x@\n", utmGlobalPositionFlags(p), 2, w);
}

void appendEventFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendIntLine("id: @\n", eventId(p), w);
  appendDecLine("event_time_boot: @ s\n", eventEventTimeBootMs(p), 3, w);
  appendIntLine("sequence: @ s\n", eventSequence(p), w);
  String line;
  // Written as system, point, component: system 1 and component 190 show as 1.190.
  writeString(*formatIntInt(&line, "target: @.@\n", eventDestinationSystem(p), eventDestinationComponent(p)), w);
  // One byte carries two levels, the internal in the high four bits and the external in the low
  // four. 0x64 gives internal 6 and external 4, the latter shown as "4 (Warning)".
  u8 levels = eventLogLevels(p);
  appendIntLine("log_level (internal): @\n", levels >> 4, w);
  // The pattern has no line break because the level's name may still follow; the writeByte below
  // ends the line in either case.
  appendIntLine("log_level (external): @", levels & 15, w);
  // Four bits reach 15 but the table has ten names. The test keeps the index inside it, and levels
  // 10 to 15 show their number alone.
  if ((levels & 15) < 10) writeString(makeString(EventLogLevelNames[levels & 15]), w);
  writeByte('\n', w);
  i64 length = frame->payloadLength;
  // Keeps the hex dump inside the payload buffer, whatever length the frame states.
  if (length > MavlinkMaxPayloadLength) length = MavlinkMaxPayloadLength;
  // Only the argument bytes that were sent are shown: a length three above EventArgumentsOffset
  // prints three bytes. MAVLink 2 drops trailing zero bytes, so the dump can be shorter than the
  // sender's arguments. With none left, or a payload that ends earlier, the line is left out,
  // which also keeps the count passed on positive.
  if (length > EventArgumentsOffset) {
    writeString(makeString("arguments: "), w);
    writeHexBytes(p + EventArgumentsOffset, length - EventArgumentsOffset, w);
    writeByte('\n', w);
  }
}

void appendOpenDroneIdBasicFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendTargetLine(openDroneIdBasicTargetSystem(p), openDroneIdBasicTargetComponent(p), w);
  // Both ids of this message are written as hex bytes over their full field length, so unused zero
  // bytes at the end show as well.
  appendHexBytesLine("id_or_mac: @\n", openDroneIdBasicIdOrMac(p), OpenDroneIdBasicIdOrMacLength, w);
  appendIntLine("id_type: @\n", openDroneIdBasicIdType(p), w);
  appendIntLine("ua_type: @\n", openDroneIdBasicUaType(p), w);
  // No line break: the inspector's empty line after the message ends it.
  appendHexBytesLine("uas_id: @", openDroneIdBasicUasId(p), OpenDroneIdBasicUasIdLength, w);
}

void appendOpenDroneIdSystemFields(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("operator_latitude: @\n", openDroneIdSystemOperatorLatitude(p), 7, w);
  appendDecLine("operator_longitude: @\n", openDroneIdSystemOperatorLongitude(p), 7, w);
  // The three altitudes are floats already in metres, while the coordinates above are integers
  // scaled by 10^7.
  appendFixedLine("area_ceiling: @ m\n", openDroneIdSystemAreaCeiling(p), 6, w);
  appendFixedLine("area_floor: @ m\n", openDroneIdSystemAreaFloor(p), 6, w);
  appendFixedLine("operator_altitude_geo: @ m\n", openDroneIdSystemOperatorAltitudeGeo(p), 6, w);
  u32 timestamp = openDroneIdSystemTimestamp(p);
  // The date routine counts milliseconds from 1601, so the 2019 based seconds are moved to that
  // start, scaled, and shifted to local time. A timestamp of 0 with an offset of 3600000 gives
  // 2019/1/1, one o'clock. The cast to i64 comes first because the sum exceeds 32 bits even for a
  // timestamp of 0.
  DateTime date = dateTimeFromMilliseconds(((i64)timestamp + Seconds1601To2019) * 1000 + context->localTimeOffsetMs);
  String dateText;
  // Minute and second arrive as ready-made texts, the other four parts as numbers, so the argument
  // order must follow the formatter's Int and CStr places.
  formatIntIntIntIntCStrCStr(&dateText, "@/@/@ @:@:@", date.year, date.month, date.day, date.hour, date.minuteText,
                             date.secondText);
  String line;
  // The raw seconds stay visible beside the date, so a value can be compared with other logs that
  // do not apply the local offset.
  writeString(*formatIntStr(&line, "timestamp: @ s (@)\n", timestamp, dateText), w);
  appendIntLine("area_count: @ aircraft\n", openDroneIdSystemAreaCount(p), w);
  appendIntLine("area_radius: @ m\n", openDroneIdSystemAreaRadius(p), w);
  appendTargetLine(openDroneIdSystemTargetSystem(p), openDroneIdSystemTargetComponent(p), w);
  appendHexBytesLine("id_or_mac: @\n", openDroneIdSystemIdOrMac(p), OpenDroneIdSystemIdOrMacLength, w);
  appendIntLine("operator_location_type: @\n", openDroneIdSystemOperatorLocationType(p), w);
  appendIntLine("classification_type: @\n", openDroneIdSystemClassificationType(p), w);
  appendIntLine("category_eu: @\n", openDroneIdSystemCategoryEu(p), w);
  appendIntLine("class_eu: @\n", openDroneIdSystemClassEu(p), w);
}

void appendOpenDroneIdArmStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  // The raw status number comes first; the error text follows whatever that status is.
  appendIntLine("status: @\n", openDroneIdArmStatusStatus(frame->payload), w);
  // No line break: the inspector's empty line after the message ends it.
  appendTextLine("error: @", openDroneIdArmStatusError(frame->payload), OpenDroneIdArmStatusErrorLength, w);
}
