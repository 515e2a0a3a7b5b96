/*
 * Holds a map from message id to one compact text of rows, and a parser that turns such a text
 * into label, field and style. The places test walks the whole map, while the peer test looks up
 * the id of each frame. Both then parse the rows, read the decoded line by its label and work out
 * the expected value from the field and the style. A changed row therefore alters what both tests
 * demand. The map and the parser are inline, so each test source can include them without a
 * duplicate definition at link time.
 */
#pragma once
// The inspector's plain field lines of each message it decodes: which line
// label shows which MAVLink field, in which number style. Shared by the test
// against node-mavlink's reading of frames and the test that each field
// moves only its own lines.
#include <map>
#include <string>
#include <vector>

#include "Foundation/Types.h"

// Per message: "label=field:style" rows separated by "|"; the field is the
// label when "=" is left out. Lines the rows do not name are checked by the
// unit tests (derived values and lines computed from several fields).
inline const std::map<u32, const char*> FieldTables = {
    {0, "custom_mode:I|type:I|autopilot:I|base_mode:I|system_status:I|mavlink_version:I"},
    {1, "onboard_control_sensors_present:H8|onboard_control_sensors_enabled:H8|onboard_control_sensors_health:H8|"
        "load:D1|voltage_battery:D3|current_battery:D2|drop_rate_comm:D2|errors_comm:I|errors_count1:I|"
        "errors_count2:I|errors_count3:I|errors_count4:I|battery_remaining:I|"
        "onboard_control_sensors_present_extended:H8|onboard_control_sensors_enabled_extended:H8|"
        "onboard_control_sensors_health_extended:H8"},
    {2, "time_unix_usec:U6|time_boot_ms:D3"},
    {8, "timestamp:U3|tx_rate:I|rx_rate:I|messages_sent:I|messages_received:I|messages_lost:I|rx_parse_err:I|"
        "tx_overflows:I|rx_overflows:I|tx_buf:I|rx_buf:I"},
    {20, "param_index:I|target=target_system,target_component:P|param_id:X"},
    {22, "param_count:I|param_index:I|param_id:X|param_type:I"},
    {24, "time_usec:U6|lat:D7|lon:D7|alt:D3|eph:I|epv:I|vel:D2|cog:D2|fix_type:I|satellites_visible:I|"
         "alt_ellipsoid:D3|horizontal position uncertainty=h_acc:D3|vertical position uncertainty=v_acc:D3|"
         "velocity uncertainty=vel_acc:D3|heading uncertainty=hdg_acc:D5|yaw:D2"},
    {30, "time_boot_ms:D3|roll:R6|pitch:R6|yaw:R6|rollspeed:R6|pitchspeed:R6|yawspeed:R6"},
    {32, "time_boot_ms:D3|x:E6|y:E6|z:E6|vx:E6|vy:E6|vz:E6"},
    {33, "time_boot_ms:D3|lat:D7|lon:D7|alt:D3|relative_alt:D3|vx:D2|vy:D2|vz:D2|hdg:D2"},
    {36, "time_usec:D6|port:I|servo1_raw:I|servo2_raw:I|servo3_raw:I|servo4_raw:I|servo5_raw:I|servo6_raw:I|"
         "servo7_raw:I|servo8_raw:I|servo9_raw:I|servo10_raw:I|servo11_raw:I|servo12_raw:I|servo13_raw:I|"
         "servo14_raw:I|servo15_raw:I|servo16_raw:I"},
    {39, "param1:T6|param2:T6|param3:T6|param4:T6|lat=x:T6|lng=y:T6|z:T6|seq:I|command:I|"
         "target=target_system,target_component:P|frame:I|current:I|autocontinue:I|mission_type:I"},
    {40, "seq:I|target=target_system,target_component:P|mission_type:I"},
    {43, "target=target_system,target_component:P|mission_type:I"},
    {44, "count:I|target=target_system,target_component:P|mission_type:I|opaque_id:I"},
    {46, "seq:I"},
    {47, "target=target_system,target_component:P|type:I|mission_type:I|opaque_id:I"},
    {51, "seq:I|target=target_system,target_component:P|mission_type:I"},
    {65, "time_boot_ms:D3|chan1_raw:I|chan2_raw:I|chan3_raw:I|chan4_raw:I|chan5_raw:I|chan6_raw:I|chan7_raw:I|"
         "chan8_raw:I|chan9_raw:I|chan10_raw:I|chan11_raw:I|chan12_raw:I|chan13_raw:I|chan14_raw:I|chan15_raw:I|"
         "chan16_raw:I|chan17_raw:I|chan18_raw:I|chancount:I|rssi:I"},
    {73, "param1:T6|param2:T6|param3:T6|param4:T6|lat=x:D7|lng=y:D7|z:T6|seq:I|command:I|"
         "target=target_system,target_component:P|frame:I|current:I|autocontinue:I|mission_type:I"},
    {75, "param1:T6|param2:T6|param3:T6|param4:T6|lat=x:D7|lng=y:D7|z:T6|command:I|"
         "target=target_system,target_component:P|frame:I|current:I|autocontinue:I"},
    {76, "param1:T6|param2:T6|param3:T6|param4:T6|param5:T6|param6:T6|param7:T6|command:I|"
         "target=target_system,target_component:P|confirmation:I"},
    {77, "command:I|result:I|progress:I|result_param2:I|target=target_system,target_component:P"},
    {83, "time_boot_ms:D3|qw=q[0]:E6|qx=q[1]:E6|qy=q[2]:E6|qz=q[3]:E6|body_roll_rate:E6|body_pitch_rate:E6|"
         "body_yaw_rate:E6|thrust:E6|type_mask:I"},
    {110, "target_network:I|target=target_system,target_component:P|session=payload[2]:I|opcode=payload[3]:I|"
          "size=payload[4]:I|req_opcode=payload[5]:I|burst_complete=payload[6]:I|padding=payload[7]:I"},
    {132, "time=time_boot_ms:D3|min_distance:D2|max_distance:D2|current_distance:D2|type:I|id:I"},
    {141, "time=time_usec:U6|altitude_monotonic:T3|altitude_amsl:T3|altitude_local:T3|altitude_relative:T3|"
          "altitude_terrain:T3|bottom_clearance:T3"},
    {147, "current_consumed:D3|cell 1=voltages[0]:D3|cell 2=voltages[1]:D3|cell 3=voltages[2]:D3|"
          "cell 4=voltages[3]:D3|cell 5=voltages[4]:D3|cell 6=voltages[5]:D3|cell 7=voltages[6]:D3|"
          "cell 8=voltages[7]:D3|cell 9=voltages[8]:D3|cell 10=voltages[9]:D3|current_battery:D2|id:I|"
          "function=battery_function:I|type:I|battery_remaining:I|time_remaining:I|charge_state:I|"
          "cell 11=voltages_ext[0]:D3|cell 12=voltages_ext[1]:D3|cell 13=voltages_ext[2]:D3|"
          "cell 14=voltages_ext[3]:D3|mode:I|fault_bitmask:H8|temperature:D2"},
    {148, "capabilities:H16|uid:H16|flight_sw_version:V|middleware_sw_version:V|os_sw_version:V|board_version:V|"
          "vendor_id:I|product_id:I|flight_custom_version:B8|middleware_custom_version:B8|os_custom_version:B8|"
          "uid2:B18"},
    {231, "time_usec:U6|wind_x:T3|wind_y:T3|wind_z:T3|var_horiz:T3|var_vert:T3|wind_alt:T3|horiz_accuracy:T3|"
          "vert_accuracy:T3"},
    {242, "lat=latitude:D7|lng=longitude:D7|altitude:D3|x:E6|y:E6|z:E6|qw=q[0]:E6|qx=q[1]:E6|qy=q[2]:E6|"
          "qz=q[3]:E6|approach_x:E6|approach_y:E6|approach_z:E6|time_usec:U6"},
    {245, "vtol_state:I|landed_state:I"},
    {246, "ICAO_address:H6|lat:D7|lng=lon:D7|alt=altitude:D3|heading:D2|hor_velocity:D2|ver_velocity:D2|flags:H4|"
          "squawk:I|altitude_type:I|callsign:X|emitter_type:I|tslc:I"},
    {248, "Report type=message_type:I"},
    {253, "severity:I|text:X|id:I|seq=chunk_seq:I"},
    {254, "time_boot=time_boot_ms:D3|value:E6|ind:I"},
    {259, "time_boot=time_boot_ms:D3|firmware_version:H8|focal_length:E6|sensor_size_h:E6|sensor_size_v:E6|"
          "flags:H8|resolution_h:I|resolution_v:I|cam_definition_version:I|vendor_name:X|model_name:X|lens_id:I|"
          "cam_definition_uri:X|gimbal_device_id:I"},
    {260, "time_boot=time_boot_ms:D3|mode_id:I|zoomLevel:E6|focusLevel:E6"},
    {261, "time_boot=time_boot_ms:D3|total_capacity:T6|used_capacity:T6|available_capacity:T6|read_speed:T6|"
          "write_speed:T6|storage_id:I|storage_count:I|status:I|type:I|name:X|storage_usage:I"},
    {262, "time_boot=time_boot_ms:D3|image_interval:T6|recording_time=recording_time_ms:D3|available_capacity:T6|"
          "image_status:I|video_status:I|image_count:I"},
    {263, "time_utc:U6|time_boot=time_boot_ms:D3|lat:D7|lon:D7|alt:D3|relative_alt:D3|qw=q[0]:E6|qx=q[1]:E6|"
          "qy=q[2]:E6|qz=q[3]:E6|image_index:I|camera_id:I|capture_success=capture_result:N|url=file_url:X"},
    {265, "time_boot=time_boot_ms:D3|roll:T6|pitch:T6|yaw:T6|yaw_absolute:T6"},
    {269, "framerate:E6|bitrate:I|flags:H4|resolution_h:I|resolution_v:I|rotation:I|hfov:I|stream_id:I|count:I|"
          "type:I|name:X|uri:X|encoding:I|camera_device_id:I"},
    {281, "time_boot=time_boot_ms:D3|flags:H8|gimbal_device_id:I|primary_control_sysid:I|primary_control_compid:I|"
          "secondary_control_sysid:I|secondary_control_compid:I"},
    {283, "uid:H16|time_boot=time_boot_ms:D3|firmware_version:V|hardware_version:V|roll_min:Q6|roll_max:Q6|"
          "pitch_min:Q6|pitch_max:Q6|yaw_min:Q6|yaw_max:Q6|cap_flags:H4|custom_cap_flags:H4|vendor_name:X|"
          "model_name:X|custom_name:X|gimbal_device_id:I"},
    {284, "q.w=q[0]:T6|q.x=q[1]:T6|q.y=q[2]:T6|q.z=q[3]:T6|angular_velocity_x:T6|angular_velocity_y:T6|"
          "angular_velocity_z:T6|flags:H4|target=target_system,target_component:P"},
    {285, "time_boot=time_boot_ms:D3|q.w=q[0]:T6|q.x=q[1]:T6|q.y=q[2]:T6|q.z=q[3]:T6|angular_velocity_x:T6|"
          "angular_velocity_y:T6|angular_velocity_z:T6|failure_flags:H8|flags:H4|"
          "target=target_system,target_component:P|delta_yaw:T6|delta_yaw_velocity:T6|gimbal_device_id:I"},
    {288, "flags:H8|pitch:T6|yaw:T6|pitch_rate:T6|yaw_rate:T6|target=target_system,target_component:P|"
          "gimbal_device_id:I"},
    {290, "time_usec:U6|counter:I|index:I|count:I|connection_type:I|info:I"},
    {291, "time_usec:U6|index:I"},
    {320, "param_index:I|target=target_system,target_component:P|id=param_id:X"},
    {322, "param_count:I|param_index:I|id=param_id:X|type=param_type:I"},
    {323, "target=target_system,target_component:P|id=param_id:X|type=param_type:I"},
    {324, "id=param_id:X|type=param_type:I|result=param_result:I"},
    {331, "time_usec:U6|x:T6|y:T6|z:T6|qw=q[0]:T6|qx=q[1]:T6|qy=q[2]:T6|qz=q[3]:T6|vx:T6|vy:T6|vz:T6|"
          "rollspeed:R6|pitchspeed:R6|yawspeed:R6|frame_id:I|child_frame_id:I|reset_counter:I|estimator_type:I|"
          "quality:I"},
    {340, "timestamp=time:U6|lat:D7|lon:D7|alt:D3|relative_alt:D3|next_lat:D7|next_lon:D7|next_alt:D3|vx:D2|vy:D2|"
          "vz:D2|h_acc:D3|v_acc:D3|vel_acc:D2|update_rate:D2|uas_id:B18|flight_state:I|flags:H2"},
    {410, "id:I|event_time_boot=event_time_boot_ms:D3|sequence:I|target=destination_system,destination_component:P"},
    {12900, "target=target_system,target_component:P|id_or_mac:B20|id_type:I|ua_type:I|uas_id:B20"},
    {12904, "operator_latitude:D7|operator_longitude:D7|area_ceiling:E6|area_floor:E6|operator_altitude_geo:E6|"
            "area_count:I|area_radius:I|target=target_system,target_component:P|id_or_mac:B20|"
            "operator_location_type:I|classification_type:I|category_eu:I|class_eu:I"},
    {12918, "status:I|error:X"},
};

// One parsed row. It owns its three strings, so it stays valid after the text it was cut from is
// gone. Both tests read the first character of the style to choose how a value is expected to
// look, and convert whatever follows it with std::stoi, so a style must be one letter, alone or
// followed by digits.
struct FieldRow {
  // The label must equal the line's name in the decoded text, spaces and dots included, as in
  // "cell 1" or "q.w". The field is a name, an element such as "voltages[0]", or for style P two
  // names joined by a comma. An element index at or past the generated array length makes the
  // places test fail its lookup.
  std::string label, field, style;
};

// Cuts the text at each bar, then each piece at its last colon and its first equals sign, and
// returns the rows in table order. For example "cell 1=voltages[0]:D3" gives label "cell 1", field
// "voltages[0]" and style "D3". Nothing is validated or merged: a row written twice comes back
// twice. The pointer must not be null, since a std::string is built from it. The text is parsed
// anew on each call.
inline std::vector<FieldRow> fieldRowsOf(const char* table) {
  std::vector<FieldRow> rows;
  std::string all = table;
  size_t start = 0;
  // The last row sets start to one past the size, which ends the loop: "seq:I" has size 5 and
  // leaves start at 6. Because the test allows equality, an empty text or a trailing bar yields
  // one more row with all three strings empty, so table texts end without a bar.
  while (start <= all.size()) {
    // Texts that span several source lines are joined by the compiler with nothing in between, so
    // the bar has to stand inside the quotes. Without it "seq:I" and "type:I" would become
    // "seq:Itype:I", a single row named "seq:Itype".
    size_t end = all.find('|', start);
    // The last row has no bar after it, so it runs to the end of the text.
    if (end == std::string::npos) end = all.size();
    std::string row = all.substr(start, end - start);
    // Searching from the right means only the last colon separates the style. A row needs one:
    // with no colon, npos + 1 below wraps to 0 and the whole row would be taken as the style.
    size_t colon = row.rfind(':');
    std::string name = row.substr(0, colon);
    // The first equals sign splits the name, so a label cannot contain one. The style has already
    // been cut off here.
    size_t equals = name.find('=');
    FieldRow r;
    // A row without an equals sign uses one name for both: "seq:I" gives label "seq" and field
    // "seq".
    r.label = equals == std::string::npos ? name : name.substr(0, equals);
    // A comma stays in the field, as in "target_system,target_component". The tests split the pair
    // themselves.
    r.field = equals == std::string::npos ? name : name.substr(equals + 1);
    // "D3" is later read as kind D with 3 decimals, while a bare "I" counts as 0.
    r.style = row.substr(colon + 1);
    rows.push_back(r);
    // Steps over the bar, so the next row starts at its first character.
    start = end + 1;
  }
  return rows;
}
