// Inspector lines of the camera, storage, capture, video stream and gimbal
// messages.
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/Quaternion.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// Writes four lines, pairing labels[i] with component(p, i). The reader is passed in because each
// message has its own accessor for its quaternion; labels must follow the order in which the
// message sends the components.
void appendQuaternion(const MavlinkPayload& p, f32 (*component)(const MavlinkPayload&, i32),
                      const char* const labels[4], ByteWriter* w) {
  for (i32 i = 0; i < 4; ++i) appendTrimmedLine(labels[i], component(p, i), 6, w);
}

// Scalar part first, as MAVLink sends its quaternions. Reordering these would put the wrong name
// on each value without any error.
const char* const DottedQuaternionLabels[4] = {"q.w: @\n", "q.x: @\n", "q.y: @\n", "q.z: @\n"};

}  // namespace

void appendCameraInformationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot: @ s\n", cameraInformationTimeBootMs(p), 3, w);
  // Printed as the raw 32-bit number in 8 hex digits, not split into version parts as
  // appendGimbalDeviceInformationFields does through appendVersionLine.
  appendHexLine("firmware_version: 0x@\n", cameraInformationFirmwareVersion(p), 8, w);
  appendFixedLine("focal_length: @ mm\n", cameraInformationFocalLength(p), 6, w);
  appendFixedLine("sensor_size_h: @ mm\n", cameraInformationSensorSizeH(p), 6, w);
  appendFixedLine("sensor_size_v: @ mm\n", cameraInformationSensorSizeV(p), 6, w);
  appendHexLine("flags: 0x@\n", cameraInformationFlags(p), 8, w);
  appendIntLine("resolution_h: @\n", cameraInformationResolutionH(p), w);
  appendIntLine("resolution_v: @\n", cameraInformationResolutionV(p), w);
  appendIntLine("cam_definition_version: @\n", cameraInformationCamDefinitionVersion(p), w);
  // Text fields are fixed-size arrays in the payload, and a text that fills its array has no
  // closing zero. The length constant is therefore needed to bound the read, and it must belong to
  // the same field as the accessor.
  appendTextLine("vendor_name: @\n", cameraInformationVendorName(p), CameraInformationVendorNameLength, w);
  appendTextLine("model_name: @\n", cameraInformationModelName(p), CameraInformationModelNameLength, w);
  appendIntLine("lens_id: @\n", cameraInformationLensId(p), w);
  appendTextLine("cam_definition_uri: @\n", cameraInformationCamDefinitionUri(p), CameraInformationCamDefinitionUriLength, w);
  appendIntLine("gimbal_device_id: @\n", cameraInformationGimbalDeviceId(p), w);
}

void appendCameraSettingsFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot: @ s\n", cameraSettingsTimeBootMs(p), 3, w);
  appendIntLine("mode_id: @\n", cameraSettingsModeId(p), w);
  // In these patterns only @ is a placeholder, so the percent sign is plain text and must not be
  // doubled as in printf. The level is already a percentage and is not scaled.
  appendFixedLine("zoomLevel: @%\n", cameraSettingsZoomlevel(p), 6, w);
  appendFixedLine("focusLevel: @%\n", cameraSettingsFocuslevel(p), 6, w);
}

void appendStorageInformationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot: @ s\n", storageInformationTimeBootMs(p), 3, w);
  // The capacities and speeds arrive as floating-point values in the unit of the label, so they
  // are printed without conversion; the 6 limits the decimals and is not a scale as in
  // appendDecLine.
  appendTrimmedLine("total_capacity: @ MiB\n", storageInformationTotalCapacity(p), 6, w);
  appendTrimmedLine("used_capacity: @ MiB\n", storageInformationUsedCapacity(p), 6, w);
  appendTrimmedLine("available_capacity: @ MiB\n", storageInformationAvailableCapacity(p), 6, w);
  appendTrimmedLine("read_speed: @ MiB/s\n", storageInformationReadSpeed(p), 6, w);
  appendTrimmedLine("write_speed: @ MiB/s\n", storageInformationWriteSpeed(p), 6, w);
  appendIntLine("storage_id: @\n", storageInformationStorageId(p), w);
  appendIntLine("storage_count: @\n", storageInformationStorageCount(p), w);
  // Status and type are shown as numbers, not names, so a value added to the protocol later still
  // gets a meaningful line.
  appendIntLine("status: @\n", storageInformationStatus(p), w);
  appendIntLine("type: @\n", storageInformationType(p), w);
  appendTextLine("name: @\n", storageInformationName(p), StorageInformationNameLength, w);
  // A bit mask, though printed in decimal: 3 stands for the two lowest bits together.
  appendIntLine("storage_usage: @\n", storageInformationStorageUsage(p), w);
}

void appendCameraCaptureStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot: @ s\n", cameraCaptureStatusTimeBootMs(p), 3, w);
  // Already in seconds, unlike the recording time on the next line, which is in milliseconds and
  // needs the shift by 3. Swapping the two helpers would put one of them off by a factor of 1000.
  appendTrimmedLine("image_interval: @ s\n", cameraCaptureStatusImageInterval(p), 6, w);
  appendDecLine("recording_time: @ s\n", cameraCaptureStatusRecordingTimeMs(p), 3, w);
  appendTrimmedLine("available_capacity: @ MiB\n", cameraCaptureStatusAvailableCapacity(p), 6, w);
  appendIntLine("image_status: @\n", cameraCaptureStatusImageStatus(p), w);
  appendIntLine("video_status: @\n", cameraCaptureStatusVideoStatus(p), w);
  appendIntLine("image_count: @\n", cameraCaptureStatusImageCount(p), w);
}

void appendCameraImageCapturedFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Microseconds, hence 6 places where the boot time has 3: 2500000 reads as 2.5 s. The cast turns
  // the unsigned field into the signed 64-bit form; a real time in microseconds lies far below
  // that limit.
  appendDecLine("time_utc: @ s\n", (i64)cameraImageCapturedTimeUtc(p), 6, w);
  appendDecLine("time_boot: @ s\n", cameraImageCapturedTimeBootMs(p), 3, w);
  // Latitude and longitude are integers in units of 1e-7 degree, so 7 places restore the degrees:
  // 473977420 reads as 47.397742. The second placeholder takes the degree sign.
  appendDecDegreesLine("lat: @@\n", cameraImageCapturedLat(p), 7, w);
  appendDecDegreesLine("lon: @@\n", cameraImageCapturedLon(p), 7, w);
  // Both altitudes are in millimetres, so 12500 reads as 12.5 m. They stay in metres; no units
  // setting is consulted here.
  appendDecLine("alt: @ m\n", cameraImageCapturedAlt(p), 3, w);
  appendDecLine("relative_alt: @ m\n", cameraImageCapturedRelativeAlt(p), 3, w);
  // Written out instead of calling appendQuaternion, because these labels have no dot and the
  // values go through appendFixedLine, where the helper uses appendTrimmedLine. Index 0 is the
  // scalar part.
  appendFixedLine("qw: @\n", cameraImageCapturedQ(p, 0), 6, w);
  appendFixedLine("qx: @\n", cameraImageCapturedQ(p, 1), 6, w);
  appendFixedLine("qy: @\n", cameraImageCapturedQ(p, 2), 6, w);
  appendFixedLine("qz: @\n", cameraImageCapturedQ(p, 3), 6, w);
  appendIntLine("image_index: @\n", cameraImageCapturedImageIndex(p), w);
  appendIntLine("camera_id: @\n", cameraImageCapturedCameraId(p), w);
  // Under its older name, and as the byte it is: -1 (unknown) shows as 255.
  appendIntLine("capture_success: @\n", (u8)cameraImageCapturedCaptureResult(p), w);
  appendTextLine("url: @\n", cameraImageCapturedFileUrl(p), CameraImageCapturedFileUrlLength, w);
}

void appendMountOrientationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot: @ s\n", mountOrientationTimeBootMs(p), 3, w);
  // This message sends its angles in degrees, so they must not be multiplied by RadiansToDegrees
  // as the gimbal limits further down are.
  appendTrimmedDegreesLine("roll: @@\n", mountOrientationRoll(p), 6, w);
  appendTrimmedDegreesLine("pitch: @@\n", mountOrientationPitch(p), 6, w);
  appendTrimmedDegreesLine("yaw: @@\n", mountOrientationYaw(p), 6, w);
  // Kept apart from yaw because the two have different references: yaw is relative to the vehicle,
  // this one to north.
  appendTrimmedDegreesLine("yaw_absolute: @@\n", mountOrientationYawAbsolute(p), 6, w);
}

void appendVideoStreamInformationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendFixedLine("framerate: @ Hz\n", videoStreamInformationFramerate(p), 6, w);
  appendIntLine("bitrate: @ bits/s\n", videoStreamInformationBitrate(p), w);
  // The digit count follows the width of the field: 4 for these 16-bit flags, 8 for 32 bits, 16
  // for 64 bits. Too small a count would not suit the upper bits.
  appendHexLine("flags: 0x@\n", videoStreamInformationFlags(p), 4, w);
  appendIntLine("resolution_h: @ pix\n", videoStreamInformationResolutionH(p), w);
  appendIntLine("resolution_v: @ pix\n", videoStreamInformationResolutionV(p), w);
  // Rotation and field of view are whole degrees. The unit is spelled out in the pattern, which
  // has the single placeholder that appendIntLine fills; an "@@" pattern belongs to the degree
  // helpers.
  appendIntLine("rotation: @ deg\n", videoStreamInformationRotation(p), w);
  appendIntLine("hfov: @ deg\n", videoStreamInformationHfov(p), w);
  appendIntLine("stream_id: @\n", videoStreamInformationStreamId(p), w);
  appendIntLine("count: @\n", videoStreamInformationCount(p), w);
  appendIntLine("type: @\n", videoStreamInformationType(p), w);
  // Name and uri have different array sizes, so each call needs its own length constant.
  appendTextLine("name: @\n", videoStreamInformationName(p), VideoStreamInformationNameLength, w);
  appendTextLine("uri: @\n", videoStreamInformationUri(p), VideoStreamInformationUriLength, w);
  appendIntLine("encoding: @\n", videoStreamInformationEncoding(p), w);
  appendIntLine("camera_device_id: @\n", videoStreamInformationCameraDeviceId(p), w);
}

void appendGimbalManagerStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot: @ s\n", gimbalManagerStatusTimeBootMs(p), 3, w);
  appendHexLine("flags: 0x@\n", gimbalManagerStatusFlags(p), 8, w);
  appendIntLine("gimbal_device_id: @\n", gimbalManagerStatusGimbalDeviceId(p), w);
  // A controller is identified by a system id and a component id together, so the two lines of a
  // pair belong side by side. An id of 0 gets no special treatment and prints as 0.
  appendIntLine("primary_control_sysid: @\n", gimbalManagerStatusPrimaryControlSysid(p), w);
  appendIntLine("primary_control_compid: @\n", gimbalManagerStatusPrimaryControlCompid(p), w);
  appendIntLine("secondary_control_sysid: @\n", gimbalManagerStatusSecondaryControlSysid(p), w);
  appendIntLine("secondary_control_compid: @\n", gimbalManagerStatusSecondaryControlCompid(p), w);
}

void appendGimbalDeviceInformationFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendHexLine("uid: 0x@\n", gimbalDeviceInformationUid(p), 16, w);
  appendDecLine("time_boot: @ s\n", gimbalDeviceInformationTimeBootMs(p), 3, w);
  // The label has neither placeholder nor line end, unlike the patterns of the other helpers:
  // appendVersionLine puts the version after it.
  appendVersionLine("firmware_version: ", gimbalDeviceInformationFirmwareVersion(p), w);
  appendVersionLine("hardware_version: ", gimbalDeviceInformationHardwareVersion(p), w);
  // The six limits are sent in radians. Widening to f64 before the multiplication keeps the
  // product in double precision; 0.5 rad becomes about 28.6479 degrees.
  appendTrimmedDegreesLine("roll_min: @@\n", (f64)gimbalDeviceInformationRollMin(p) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("roll_max: @@\n", (f64)gimbalDeviceInformationRollMax(p) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("pitch_min: @@\n", (f64)gimbalDeviceInformationPitchMin(p) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("pitch_max: @@\n", (f64)gimbalDeviceInformationPitchMax(p) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("yaw_min: @@\n", (f64)gimbalDeviceInformationYawMin(p) * RadiansToDegrees, 6, w);
  appendTrimmedDegreesLine("yaw_max: @@\n", (f64)gimbalDeviceInformationYawMax(p) * RadiansToDegrees, 6, w);
  // Two separate 16-bit masks; the custom one is defined by the gimbal's maker, so its bits cannot
  // be read with the meanings of the first.
  appendHexLine("cap_flags: 0x@\n", gimbalDeviceInformationCapFlags(p), 4, w);
  appendHexLine("custom_cap_flags: 0x@\n", gimbalDeviceInformationCustomCapFlags(p), 4, w);
  appendTextLine("vendor_name: @\n", gimbalDeviceInformationVendorName(p), GimbalDeviceInformationVendorNameLength, w);
  appendTextLine("model_name: @\n", gimbalDeviceInformationModelName(p), GimbalDeviceInformationModelNameLength, w);
  appendTextLine("custom_name: @\n", gimbalDeviceInformationCustomName(p), GimbalDeviceInformationCustomNameLength, w);
  appendIntLine("gimbal_device_id: @\n", gimbalDeviceInformationGimbalDeviceId(p), w);
}

void appendGimbalDeviceSetAttitudeFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // The commanded attitude is shown only as the quaternion that was sent. No angles are derived
  // here, in contrast to appendGimbalDeviceAttitudeStatusFields.
  appendQuaternion(p, gimbalDeviceSetAttitudeQ, DottedQuaternionLabels, w);
  appendTrimmedLine("angular_velocity_x: @ rad/s\n", gimbalDeviceSetAttitudeAngularVelocityX(p), 6, w);
  appendTrimmedLine("angular_velocity_y: @ rad/s\n", gimbalDeviceSetAttitudeAngularVelocityY(p), 6, w);
  appendTrimmedLine("angular_velocity_z: @ rad/s\n", gimbalDeviceSetAttitudeAngularVelocityZ(p), 6, w);
  appendHexLine("flags: 0x@\n", gimbalDeviceSetAttitudeFlags(p), 4, w);
  // System and component id of the addressee share one line, so the helper takes both values and
  // no pattern.
  appendTargetLine(gimbalDeviceSetAttitudeTargetSystem(p), gimbalDeviceSetAttitudeTargetComponent(p), w);
}

void appendGimbalDeviceAttitudeStatusFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot: @ s\n", gimbalDeviceAttitudeStatusTimeBootMs(p), 3, w);
  // The components are printed as received, before the conversion below, so the inspector shows
  // the raw data next to the angles derived from it.
  appendQuaternion(p, gimbalDeviceAttitudeStatusQ, DottedQuaternionLabels, w);
  // North-east-down as sent, turned into the system's east-north-up; the
  // flags do not change the conversion.
  Quaternion q = {gimbalDeviceAttitudeStatusQ(p, 2), gimbalDeviceAttitudeStatusQ(p, 1), -(f64)gimbalDeviceAttitudeStatusQ(p, 3), gimbalDeviceAttitudeStatusQ(p, 0)};
  // By now x and y have changed places, z has changed sign and the scalar part comes last. A level
  // turn of 90 degrees to the right is sent as w 0.707, z 0.707 and becomes (0, 0, -0.707, 0.707),
  // a clockwise turn about the up axis. Changing only one of these steps would give wrong angles.
  YawPitchRoll angles = quaternionToYawPitchRoll(q);
  // The word after each angle names the direction of a positive value, so a negative yaw means
  // left and a negative pitch means down. The angles come in degrees and need no factor.
  appendTrimmedDegreesLine("yaw: @@ right\n", angles.yawDegrees, 6, w);
  appendTrimmedDegreesLine("pitch: @@ up\n", angles.pitchDegrees, 6, w);
  appendTrimmedDegreesLine("roll: @@ right\n", angles.rollDegrees, 6, w);
  appendTrimmedLine("angular_velocity_x: @ rad/s\n", gimbalDeviceAttitudeStatusAngularVelocityX(p), 6, w);
  appendTrimmedLine("angular_velocity_y: @ rad/s\n", gimbalDeviceAttitudeStatusAngularVelocityY(p), 6, w);
  appendTrimmedLine("angular_velocity_z: @ rad/s\n", gimbalDeviceAttitudeStatusAngularVelocityZ(p), 6, w);
  appendHexLine("failure_flags: 0x@\n", gimbalDeviceAttitudeStatusFailureFlags(p), 8, w);
  appendHexLine("flags: 0x@\n", gimbalDeviceAttitudeStatusFlags(p), 4, w);
  appendTargetLine(gimbalDeviceAttitudeStatusTargetSystem(p), gimbalDeviceAttitudeStatusTargetComponent(p), w);
  // Stays in radians, as its label says, although the yaw above is in degrees; the two cannot be
  // compared without converting one.
  appendTrimmedLine("delta_yaw: @ rad\n", gimbalDeviceAttitudeStatusDeltaYaw(p), 6, w);
  appendTrimmedLine("delta_yaw_velocity: @ rad/s\n", gimbalDeviceAttitudeStatusDeltaYawVelocity(p), 6, w);
  appendIntLine("gimbal_device_id: @\n", gimbalDeviceAttitudeStatusGimbalDeviceId(p), w);
}
