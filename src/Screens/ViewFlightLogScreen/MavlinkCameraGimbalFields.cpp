// Inspector lines of the camera, storage, capture, video stream and gimbal
// messages.
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/Quaternion.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

void appendQuaternion(const u8* q, const char* const labels[4], ByteWriter* w) {
  for (i32 i = 0; i < 4; ++i) appendTrimmedLine(labels[i], loadF32Le(q + 4 * i), 6, w);
}

const char* const DottedQuaternionLabels[4] = {"q.w: @\n", "q.x: @\n", "q.y: @\n", "q.z: @\n"};

}  // namespace

void appendCameraInformationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 0), 3, w);
  appendHexLine("firmware_version: 0x@\n", loadU32Le(p + 4), 8, w);
  appendFixedLine("focal_length: @ mm\n", loadF32Le(p + 8), 6, w);
  appendFixedLine("sensor_size_h: @ mm\n", loadF32Le(p + 12), 6, w);
  appendFixedLine("sensor_size_v: @ mm\n", loadF32Le(p + 16), 6, w);
  appendHexLine("flags: 0x@\n", loadU32Le(p + 20), 8, w);
  appendIntLine("resolution_h: @\n", loadU16Le(p + 24), w);
  appendIntLine("resolution_v: @\n", loadU16Le(p + 26), w);
  appendIntLine("cam_definition_version: @\n", loadU16Le(p + 28), w);
  appendTextLine("vendor_name: @\n", p + 30, 32, w);
  appendTextLine("model_name: @\n", p + 62, 32, w);
  appendIntLine("lens_id: @\n", p[94], w);
  appendTextLine("cam_definition_uri: @\n", p + 95, 140, w);
  appendIntLine("gimbal_device_id: @\n", p[235], w);
}

void appendCameraSettingsFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 0), 3, w);
  appendIntLine("mode_id: @\n", p[4], w);
  appendFixedLine("zoomLevel: @%\n", loadF32Le(p + 5), 6, w);
  appendFixedLine("focusLevel: @%\n", loadF32Le(p + 9), 6, w);
}

void appendStorageInformationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 0), 3, w);
  appendTrimmedLine("total_capacity: @ MiB\n", loadF32Le(p + 4), 6, w);
  appendTrimmedLine("used_capacity: @ MiB\n", loadF32Le(p + 8), 6, w);
  appendTrimmedLine("available_capacity: @ MiB\n", loadF32Le(p + 12), 6, w);
  appendTrimmedLine("read_speed: @ MiB/s\n", loadF32Le(p + 16), 6, w);
  appendTrimmedLine("write_speed: @ MiB/s\n", loadF32Le(p + 20), 6, w);
  appendIntLine("storage_id: @\n", p[24], w);
  appendIntLine("storage_count: @\n", p[25], w);
  appendIntLine("status: @\n", p[26], w);
  appendIntLine("type: @\n", p[27], w);
  appendTextLine("name: @\n", p + 28, 32, w);
  appendIntLine("storage_usage: @\n", p[60], w);
}

void appendCameraCaptureStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 0), 3, w);
  appendTrimmedLine("image_interval: @ s\n", loadF32Le(p + 4), 6, w);
  appendDecLine("recording_time: @ s\n", loadU32Le(p + 8), 3, w);
  appendTrimmedLine("available_capacity: @ MiB\n", loadF32Le(p + 12), 6, w);
  appendIntLine("image_status: @\n", p[16], w);
  appendIntLine("video_status: @\n", p[17], w);
  appendIntLine("image_count: @\n", loadI32Le(p + 18), w);
}

void appendCameraImageCapturedFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_utc: @ s\n", (i64)loadU64Le(p + 0), 6, w);
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 8), 3, w);
  appendDecDegreesLine("lat: @@\n", loadI32Le(p + 12), 7, w);
  appendDecDegreesLine("lon: @@\n", loadI32Le(p + 16), 7, w);
  appendDecLine("alt: @ m\n", loadI32Le(p + 20), 3, w);
  appendDecLine("relative_alt: @ m\n", loadI32Le(p + 24), 3, w);
  appendFixedLine("qw: @\n", loadF32Le(p + 28), 6, w);
  appendFixedLine("qx: @\n", loadF32Le(p + 32), 6, w);
  appendFixedLine("qy: @\n", loadF32Le(p + 36), 6, w);
  appendFixedLine("qz: @\n", loadF32Le(p + 40), 6, w);
  appendIntLine("image_index: @\n", loadI32Le(p + 44), w);
  appendIntLine("camera_id: @\n", p[48], w);
  appendIntLine("capture_success: @\n", p[49], w);
  appendTextLine("url: @\n", p + 50, 205, w);
}

void appendMountOrientationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 0), 3, w);
  appendTrimmedDegreesLine("roll: @@\n", loadF32Le(p + 4), 6, w);
  appendTrimmedDegreesLine("pitch: @@\n", loadF32Le(p + 8), 6, w);
  appendTrimmedDegreesLine("yaw: @@\n", loadF32Le(p + 12), 6, w);
  appendTrimmedDegreesLine("yaw_absolute: @@\n", loadF32Le(p + 16), 6, w);
}

void appendVideoStreamInformationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendFixedLine("framerate: @ Hz\n", loadF32Le(p + 0), 6, w);
  appendIntLine("bitrate: @ bits/s\n", loadU32Le(p + 4), w);
  appendHexLine("flags: 0x@\n", loadU16Le(p + 8), 4, w);
  appendIntLine("resolution_h: @ pix\n", loadU16Le(p + 10), w);
  appendIntLine("resolution_v: @ pix\n", loadU16Le(p + 12), w);
  appendIntLine("rotation: @ deg\n", loadU16Le(p + 14), w);
  appendIntLine("hfov: @ deg\n", loadU16Le(p + 16), w);
  appendIntLine("stream_id: @\n", p[18], w);
  appendIntLine("count: @\n", p[19], w);
  appendIntLine("type: @\n", p[20], w);
  appendTextLine("name: @\n", p + 21, 32, w);
  appendTextLine("uri: @\n", p + 53, 160, w);
  appendIntLine("encoding: @\n", p[213], w);
  appendIntLine("camera_device_id: @\n", p[214], w);
}

void appendGimbalManagerStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 0), 3, w);
  appendHexLine("flags: 0x@\n", loadU32Le(p + 4), 8, w);
  appendIntLine("gimbal_device_id: @\n", p[8], w);
  appendIntLine("primary_control_sysid: @\n", p[9], w);
  appendIntLine("primary_control_compid: @\n", p[10], w);
  appendIntLine("secondary_control_sysid: @\n", p[11], w);
  appendIntLine("secondary_control_compid: @\n", p[12], w);
}

void appendGimbalDeviceInformationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendHexLine("uid: 0x@\n", loadU64Le(p + 0), 16, w);
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 8), 3, w);
  appendVersionLine("firmware_version: ", loadU32Le(p + 12), w);
  appendVersionLine("hardware_version: ", loadU32Le(p + 16), w);
  appendTrimmedDegreesLine("roll_min: @@\n", (f64)loadF32Le(p + 20) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("roll_max: @@\n", (f64)loadF32Le(p + 24) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("pitch_min: @@\n", (f64)loadF32Le(p + 28) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("pitch_max: @@\n", (f64)loadF32Le(p + 32) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("yaw_min: @@\n", (f64)loadF32Le(p + 36) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("yaw_max: @@\n", (f64)loadF32Le(p + 40) * RadiansToDegrees, 6, w);
  appendHexLine("cap_flags: 0x@\n", loadU16Le(p + 44), 4, w);
  appendHexLine("custom_cap_flags: 0x@\n", loadU16Le(p + 46), 4, w);
  appendTextLine("vendor_name: @\n", p + 48, 32, w);
  appendTextLine("model_name: @\n", p + 80, 32, w);
  appendTextLine("custom_name: @\n", p + 112, 32, w);
  appendIntLine("gimbal_device_id: @\n", p[144], w);
}

void appendGimbalDeviceSetAttitudeFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendQuaternion(p + 0, DottedQuaternionLabels, w);
  appendTrimmedLine("angular_velocity_x: @ rad/s\n", loadF32Le(p + 16), 6, w);
  appendTrimmedLine("angular_velocity_y: @ rad/s\n", loadF32Le(p + 20), 6, w);
  appendTrimmedLine("angular_velocity_z: @ rad/s\n", loadF32Le(p + 24), 6, w);
  appendHexLine("flags: 0x@\n", loadU16Le(p + 28), 4, w);
  appendTargetLine(p[30], p[31], w);
}

void appendGimbalDeviceAttitudeStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot: @ s\n", loadU32Le(p + 0), 3, w);
  appendQuaternion(p + 4, DottedQuaternionLabels, w);
  // North-east-down as sent, turned into the system's east-north-up; the
  // flags do not change the conversion.
  Quaternion q = {loadF32Le(p + 12), loadF32Le(p + 8), -(f64)loadF32Le(p + 16), loadF32Le(p + 4)};
  YawPitchRoll angles = quaternionToYawPitchRoll(q);
  appendTrimmedDegreesLine("yaw: @@ right\n", angles.yawDegrees, 6, w);
  appendTrimmedDegreesLine("pitch: @@ up\n", angles.pitchDegrees, 6, w);
  appendTrimmedDegreesLine("roll: @@ right\n", angles.rollDegrees, 6, w);
  appendTrimmedLine("angular_velocity_x: @ rad/s\n", loadF32Le(p + 20), 6, w);
  appendTrimmedLine("angular_velocity_y: @ rad/s\n", loadF32Le(p + 24), 6, w);
  appendTrimmedLine("angular_velocity_z: @ rad/s\n", loadF32Le(p + 28), 6, w);
  appendHexLine("failure_flags: 0x@\n", loadU32Le(p + 32), 8, w);
  appendHexLine("flags: 0x@\n", loadU16Le(p + 36), 4, w);
  appendTargetLine(p[38], p[39], w);
  appendTrimmedLine("delta_yaw: @ rad\n", loadF32Le(p + 40), 6, w);
  appendTrimmedLine("delta_yaw_velocity: @ rad/s\n", loadF32Le(p + 44), 6, w);
  appendIntLine("gimbal_device_id: @\n", p[48], w);
}
