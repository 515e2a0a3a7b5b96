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

bool isAirCommanderPacket(const u8* p, u8 packetType) {
  return p[0] == 0 && p[2] == AirCommanderSign && p[3] == packetType;
}

// Remote ID time stamps count seconds from 2019-01-01 00:00:00 UTC.
constexpr i64 Seconds1601To2019 = 13190774400ll;

const char* const EventLogLevelNames[10] = {" (Emergency)", " (Alert)", " (Critical)", " (Error)", " (Warning)",
                                            " (Notice)", " (Info)", " (Debug)", " (Protocol)", " (Disabled)"};

}  // namespace

void appendDistanceSensorFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time: @ s\n", loadU32Le(p + 0), 3, w);
  appendDecLine("min_distance: @ m\n", loadU16Le(p + 4), 2, w);
  appendDecLine("max_distance: @ m\n", loadU16Le(p + 6), 2, w);
  appendDecLine("current_distance: @ m\n", loadU16Le(p + 8), 2, w);
  appendIntLine("type: @\n", p[10], w);
  appendIntLine("id: @\n", p[11], w);
}

void appendAltitudeFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time: @ s\n", (i64)loadU64Le(p + 0), 6, w);
  appendTrimmedLine("altitude_monotonic: @ m\n", loadF32Le(p + 8), 3, w);
  appendTrimmedLine("altitude_amsl: @ m\n", loadF32Le(p + 12), 3, w);
  appendTrimmedLine("altitude_local: @ m\n", loadF32Le(p + 16), 3, w);
  appendTrimmedLine("altitude_relative: @ m\n", loadF32Le(p + 20), 3, w);
  appendTrimmedLine("altitude_terrain: @ m\n", loadF32Le(p + 24), 3, w);
  appendTrimmedLine("bottom_clearance: @ m\n", loadF32Le(p + 28), 3, w);
}

void appendBatteryStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("current_consumed: @ A\n", loadI32Le(p + 0), 3, w);
  // In 64 bits: hectojoules near the i32 limits would overflow a 32-bit product.
  appendIntLine("energy_consumed: @ J\n", (i64)loadI32Le(p + 4) * 100, w);
  String line;
  writeString(*formatDecChar(&line, "temperature: @ @C\n", loadI16Le(p + 8), 2, InspectorDegreeSign), w);
  for (i32 k = 0; k < 10; ++k) {
    writeString(*formatIntStr(&line, "cell @: @ V\n", k + 1, stringFromFixedPoint(loadU16Le(p + 10 + 2 * k), 3)), w);
  }
  appendDecLine("current_battery: @ A\n", loadI16Le(p + 30), 2, w);
  appendIntLine("id: @\n", p[32], w);
  appendIntLine("function: @\n", p[33], w);
  appendIntLine("type: @\n", p[34], w);
  appendIntLine("battery_remaining: @%\n", payloadI8(p, 35), w);
  appendIntLine("time_remaining: @ s\n", loadI32Le(p + 36), w);
  appendIntLine("charge_state: @\n", p[40], w);
  for (i32 k = 0; k < 4; ++k) {
    writeString(*formatIntStr(&line, "cell @: @ V\n", k + 11, stringFromFixedPoint(loadU16Le(p + 41 + 2 * k), 3)), w);
  }
  appendIntLine("mode: @\n", p[49], w);
  appendHexLine("fault_bitmask: 0x@\n", loadU32Le(p + 50), 8, w);
}

void appendAutopilotVersionFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendHexLine("capabilities: 0x@\n", loadU64Le(p + 0), 16, w);
  appendHexLine("uid: 0x@\n", loadU64Le(p + 8), 16, w);
  appendVersionLine("flight_sw_version: ", loadU32Le(p + 16), w);
  appendVersionLine("middleware_sw_version: ", loadU32Le(p + 20), w);
  appendVersionLine("os_sw_version: ", loadU32Le(p + 24), w);
  appendVersionLine("board_version: ", loadU32Le(p + 28), w);
  appendIntLine("vendor_id: @\n", loadU16Le(p + 32), w);
  appendIntLine("product_id: @\n", loadU16Le(p + 34), w);
  appendHexBytesLine("flight_custom_version: 0x@\n", p + 36, 8, w);
  appendHexBytesLine("middleware_custom_version: 0x@\n", p + 44, 8, w);
  appendHexBytesLine("os_custom_version: 0x@\n", p + 52, 8, w);
  appendHexBytesLine("uid2: 0x@\n", p + 60, 18, w);
}

void appendData16Fields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  if (!isAirCommanderPacket(p, AirCommanderLoggingStatus)) return;
  appendIntLine("type: @\n", p[0], w);
  appendIntLine("len: @\n", p[1], w);
  appendHexLine("AirCommander Sign: 0x@\n", p[2], 2, w);
  appendHexLine("Packet Type: 0x@\n", p[3], 2, w);
  appendIntLine("Logging session status: @\n", p[4], w);
  appendIntLine("Geotagging progress: @\n", p[5], w);
  appendIntLine("Detected photos in session: @ photos\n", loadU16Le(p + 6), w);
  appendIntLine("LightWare measured distance: @\n", loadU16Le(p + 8), w);
}

void appendData64Fields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  if (!isAirCommanderPacket(p, AirCommanderDeviceStatus)) return;
  appendIntLine("type: @\n", p[0], w);
  appendIntLine("len: @\n", p[1], w);
  appendHexLine("AirCommander Sign: 0x@\n", p[2], 2, w);
  appendHexLine("Packet Type: 0x@\n", p[3], 2, w);
  appendHexLine("Connection status: 0x@\n", p[4], 2, w);
  appendIntLine("USB mode: @\n", p[5], w);
  appendIntLine("Geotagging mode: @\n", p[6], w);
  appendIntLine("Geotagging session status: @\n", p[7], w);
  appendIntLine("Geotagging autotrigger status: @\n", p[8], w);
  appendIntLine("Camera features: @\n", p[9], w);
  appendHexLine("Gremsy status: 0x@\n", p[10], 2, w);
  appendIntLine("UNIA status: @\n", p[11], w);
  appendIntLine("UNIB status: @\n", p[12], w);
  appendIntLine("UNIC status: @\n", p[13], w);
  appendIntLine("UNI1 status: @\n", p[14], w);
  appendIntLine("UNI2 status: @\n", p[15], w);
  appendIntLine("UNI3 status: @\n", p[16], w);
  appendIntLine("UNI4 status: @\n", p[17], w);
  appendIntLine("MavLink GPS speed: @\n", p[18], w);
  appendIntLine("MavLink ATTI speed: @\n", p[19], w);
  appendIntLine("ERB GPS speed: @\n", p[20], w);
  appendIntLine("NMEA GPS speed: @\n", p[21], w);
  appendIntLine("gimbal ATTI speed: @\n", p[22], w);
  appendIntLine("Focus Distance (PhaseOne Industrial): @\n", loadU16Le(p + 23), w);
}

void appendWindCovFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_usec: @ s\n", (i64)loadU64Le(p + 0), 6, w);
  appendTrimmedLine("wind_x: @ m/s North\n", loadF32Le(p + 8), 3, w);
  appendTrimmedLine("wind_y: @ m/s East\n", loadF32Le(p + 12), 3, w);
  appendTrimmedLine("wind_z: @ m/s Down\n", loadF32Le(p + 16), 3, w);
  appendTrimmedLine("var_horiz: @ m/s\n", loadF32Le(p + 20), 3, w);
  appendTrimmedLine("var_vert: @ m/s\n", loadF32Le(p + 24), 3, w);
  appendTrimmedLine("wind_alt: @ m\n", loadF32Le(p + 28), 3, w);
  appendTrimmedLine("horiz_accuracy: @ m/s\n", loadF32Le(p + 32), 3, w);
  appendTrimmedLine("vert_accuracy: @ m/s\n", loadF32Le(p + 36), 3, w);
}

void appendHomePositionFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("lat: @\n", loadI32Le(p + 0), 7, w);
  appendDecLine("lng: @\n", loadI32Le(p + 4), 7, w);
  appendDecLine("altitude: @ m\n", loadI32Le(p + 8), 3, w);
  appendFixedLine("x: @ m\n", loadF32Le(p + 12), 6, w);
  appendFixedLine("y: @ m\n", loadF32Le(p + 16), 6, w);
  appendFixedLine("z: @ m\n", loadF32Le(p + 20), 6, w);
  appendFixedLine("qw: @\n", loadF32Le(p + 24), 6, w);
  appendFixedLine("qx: @\n", loadF32Le(p + 28), 6, w);
  appendFixedLine("qy: @\n", loadF32Le(p + 32), 6, w);
  appendFixedLine("qz: @\n", loadF32Le(p + 36), 6, w);
  appendFixedLine("approach_x: @ m\n", loadF32Le(p + 40), 6, w);
  appendFixedLine("approach_y: @ m\n", loadF32Le(p + 44), 6, w);
  appendFixedLine("approach_z: @ m\n", loadF32Le(p + 48), 6, w);
  appendDecLine("time_usec: @ s\n", (i64)loadU64Le(p + 52), 6, w);
}

void appendExtendedSysStateFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  appendIntLine("vtol_state: @\n", frame->payload[0], w);
  appendIntLine("landed_state: @\n", frame->payload[1], w);
}

void appendAdsbVehicleFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendHexLine("ICAO_address: 0x@\n", loadU32Le(p + 0), 6, w);
  appendDecLine("lat: @\n", loadI32Le(p + 4), 7, w);
  appendDecLine("lng: @\n", loadI32Le(p + 8), 7, w);
  appendDecLine("alt: @ m\n", loadI32Le(p + 12), 3, w);
  appendDecDegreesLine("heading: @@\n", loadU16Le(p + 16), 2, w);
  appendDecLine("hor_velocity: @ m/s\n", loadU16Le(p + 18), 2, w);
  appendDecLine("ver_velocity: @ m/s\n", loadI16Le(p + 20), 2, w);
  appendHexLine("flags: 0x@\n", loadU16Le(p + 22), 4, w);
  appendIntLine("squawk: @\n", loadU16Le(p + 24), w);
  appendIntLine("altitude_type: @\n", p[26], w);
  appendTextLine("callsign: @\n", p + 27, 9, w);
  appendIntLine("emitter_type: @\n", p[36], w);
  appendIntLine("tslc: @ s\n", p[37], w);
}

void appendUtmGlobalPositionFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("timestamp: @ s\n", (i64)loadU64Le(p + 0), 6, w);
  appendDecDegreesLine("lat: @@\n", loadI32Le(p + 8), 7, w);
  appendDecDegreesLine("lon: @@\n", loadI32Le(p + 12), 7, w);
  appendDecLine("alt: @ m\n", loadI32Le(p + 16), 3, w);
  appendDecLine("relative_alt: @ m\n", loadI32Le(p + 20), 3, w);
  appendDecDegreesLine("next_lat: @@\n", loadI32Le(p + 24), 7, w);
  appendDecDegreesLine("next_lon: @@\n", loadI32Le(p + 28), 7, w);
  appendDecLine("next_alt: @ m\n", loadI32Le(p + 32), 3, w);
  appendDecLine("vx: @ m/s north\n", loadI16Le(p + 36), 2, w);
  appendDecLine("vy: @ m/s east\n", loadI16Le(p + 38), 2, w);
  appendDecLine("vz: @ m/s down\n", loadI16Le(p + 40), 2, w);
  appendDecLine("h_acc: @ m std. deviation\n", loadU16Le(p + 42), 3, w);
  appendDecLine("v_acc: @ m std. deviation\n", loadU16Le(p + 44), 3, w);
  appendDecLine("vel_acc: @ m/s std. deviation\n", loadU16Le(p + 46), 2, w);
  appendDecLine("update_rate: @ s\n", loadU16Le(p + 48), 2, w);
  appendHexBytesLine("uas_id: @\n", p + 50, 18, w);
  appendIntLine("flight_state: @\n", p[68], w);
  appendHexLine("flags: 0x@\n", p[69], 2, w);
}

void appendEventFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("id: @\n", loadU32Le(p + 0), w);
  appendDecLine("event_time_boot: @ s\n", loadU32Le(p + 4), 3, w);
  appendIntLine("sequence: @ s\n", loadU16Le(p + 8), w);
  u16 destination = loadU16Le(p + 10);
  String line;
  writeString(*formatIntInt(&line, "target: @.@\n", destination >> 8, destination & 255), w);
  u8 levels = p[12];
  appendIntLine("log_level (internal): @\n", levels >> 4, w);
  appendIntLine("log_level (external): @", levels & 15, w);
  if ((levels & 15) < 10) writeString(makeString(EventLogLevelNames[levels & 15]), w);
  writeByte('\n', w);
  i64 length = frame->payloadLength;
  if (length > MavlinkMaxPayloadLength) length = MavlinkMaxPayloadLength;
  if (length > EventArgumentsOffset) {
    writeString(makeString("arguments: "), w);
    writeHexBytes(p + EventArgumentsOffset, length - EventArgumentsOffset, w);
    writeByte('\n', w);
  }
}

void appendOpenDroneIdBasicFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendTargetLine(p[0], p[1], w);
  appendHexBytesLine("id_or_mac: @\n", p + 2, 20, w);
  appendIntLine("id_type: @\n", p[22], w);
  appendIntLine("ua_type: @\n", p[23], w);
  // No line break: the inspector's empty line after the message ends it.
  appendHexBytesLine("uas_id: @", p + 24, 20, w);
}

void appendOpenDroneIdSystemFields(const MavlinkFrame* frame, const MavlinkFieldsContext* context, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("operator_latitude: @\n", loadI32Le(p + 0), 7, w);
  appendDecLine("operator_longitude: @\n", loadI32Le(p + 4), 7, w);
  appendFixedLine("area_ceiling: @ m\n", loadF32Le(p + 8), 6, w);
  appendFixedLine("area_floor: @ m\n", loadF32Le(p + 12), 6, w);
  appendFixedLine("operator_altitude_geo: @ m\n", loadF32Le(p + 16), 6, w);
  u32 timestamp = loadU32Le(p + 20);
  DateTime date = dateTimeFromMilliseconds(((i64)timestamp + Seconds1601To2019) * 1000 + context->localTimeOffsetMs);
  String dateText;
  formatIntIntIntIntCStrCStr(&dateText, "@/@/@ @:@:@", date.year, date.month, date.day, date.hour, date.minuteText,
                             date.secondText);
  String line;
  writeString(*formatIntStr(&line, "timestamp: @ s (@)\n", timestamp, dateText), w);
  appendIntLine("area_count: @ aircraft\n", loadU16Le(p + 24), w);
  appendIntLine("area_radius: @ m\n", loadU16Le(p + 26), w);
  appendTargetLine(p[28], p[29], w);
  appendHexBytesLine("id_or_mac: @\n", p + 30, 20, w);
  appendIntLine("operator_location_type: @\n", p[50], w);
  appendIntLine("classification_type: @\n", p[51], w);
  appendIntLine("category_eu: @\n", p[52], w);
  appendIntLine("class_eu: @\n", p[53], w);
}

void appendOpenDroneIdArmStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  appendIntLine("status: @\n", frame->payload[0], w);
  // No line break: the inspector's empty line after the message ends it.
  appendTextLine("error: @", frame->payload + 1, 50, w);
}
