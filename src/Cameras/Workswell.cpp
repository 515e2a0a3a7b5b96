/*
 * Drives a Workswell camera over MAVLink and works out what its video shows. Each control call
 * refreshes the device record, and once the camera's id is known it sends the wanted layout,
 * describes the visible and thermal feeds, and derives the crop and view tangents of the main
 * picture. It then polls the camera's status, sends a zoom command and finally the user's
 * requests. Those arrive as flags in the drone's state, which are cleared once handled.
 */
#include "Cameras/Workswell.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/MathConstants.h"
#include "Network/Socket.h"
#include "Platform/Preferences.h"

namespace {

const i64 FreshLayout = 1000000;
// An old report counts as not yet answering a wanted value, so that one set
// within the last 3 s is sent again.
const i64 StaleReceiveTime = 2;
const i64 StatusPeriod = 500000;
const i64 WorkswellZoomPeriod = 200000;
const f64 VisibleFovDegrees = 58.2;
const f32 WorkswellUnset = NAN;

enum : u16 { WorkswellPictureMode = 31012 };

// Parameters left out go as NaN, the MAVLink mark for a value not set. Without a free send slot
// the command is dropped here.
void sendWorkswellCommand(const MavlinkCameraStatus* status, const CameraDriverLink* link, i64 now, u16 id, f32 p1,
                          f32 p2 = WorkswellUnset, f32 p3 = WorkswellUnset, f32 p4 = WorkswellUnset,
                          f32 p5 = WorkswellUnset, f32 p6 = WorkswellUnset, f32 p7 = WorkswellUnset) {
  ByteWriter* out = allocSendSlot(link->commandAddress, link->socket);
  if (!out) return;
  sendCommandLong(id, p1, p2, p3, p4, p5, p6, p7, status->senderIds, out, link->sequence, link->senderIds,
                  link->statistics, (u64)now);
}

// A parameter value a camera reports may be anything a float holds.
i64 integerPart(f64 v) { return v > -1e9 && v < 1e9 ? (i64)v : 0; }

// Dividing by 360 halves the angle and converts it to radians at once: 58.2 degrees give
// tan(29.1°), about 0.557.
f64 halfTangent(f64 degrees) { return tan(degrees * Pi / 360); }

// The order left, right, bottom, top matters to the aspect calculations, which take r[1] - r[0] as
// width and r[3] - r[2] as height.
void setRect(f32* crop, f32 left, f32 right, f32 bottom, f32 top) {
  crop[0] = left, crop[1] = right, crop[2] = bottom, crop[3] = top;
}

void fillFeed(RecordableCamera* feed, const MavlinkCameraStatus* status, const char* name, f64 tanH, f64 tanV) {
  feed->name = makeString(name);
  feed->horizontalHalfAngleTangent = tanH;
  feed->verticalHalfAngleTangent = tanV;
  feed->displayScale = 1.0;
  feed->recording = status->recording;
  feed->recordingTimeMs = status->recordingTimeMs;
  feed->intervalCapture = status->intervalCaptureActive;
}

void sendRequests(MavlinkCameraStatus* status, CameraSummary* camera, const Preferences* preferences,
                  const CameraDriverLink* link, i64 now) {
  if (camera->photoRequest) {
    // An interval of 0 asks for exactly one picture. Any other sends a count of 0, which in
    // MAVLink means an open series that runs until the stop command.
    f64 interval = preferences->photoIntervalS0ForSingle;
    sendWorkswellCommand(status, link, now, CommandImageStartCapture, 0, (f32)interval, interval == 0 ? 1 : 0, 0);
  }
  if (camera->stopIntervalRequest) sendWorkswellCommand(status, link, now, CommandImageStopCapture, 0);
  if (camera->startRecordingRequest) sendWorkswellCommand(status, link, now, CommandVideoStartCapture, 6, 10);
  if (camera->stopRecordingRequest) sendWorkswellCommand(status, link, now, CommandVideoStopCapture, WorkswellUnset);
  camera->photoRequest = camera->stopIntervalRequest = 0;
  camera->startRecordingRequest = camera->stopRecordingRequest = 0;

  // Mode 0 goes with the thermal picture and mode 1 with the visible one, matching the test in
  // workswellThermalIsMain.
  if (status->irRequest)
    sendWorkswellCommand(status, link, now, CommandSetCameraMode, WorkswellUnset, 0, WorkswellUnset, WorkswellUnset,
                         WorkswellUnset, 1);
  if (status->visibleRequest)
    sendWorkswellCommand(status, link, now, CommandSetCameraMode, WorkswellUnset, 1, WorkswellUnset, WorkswellUnset,
                         WorkswellUnset, 2);
  status->irRequest = status->visibleRequest = 0;
  // The values do not follow the index: request 2 sends 4 and request 3 sends 3.
  const f32 modes[4] = {1, 2, 4, 3};
  for (u32 i = 0; i < 4; ++i) {
    if (status->modeRequests[i]) sendWorkswellCommand(status, link, now, WorkswellPictureMode, modes[i]);
    status->modeRequests[i] = 0;
  }
}

}  // namespace

// Layout 3 counts as visible even in mode 0, and the control function then uses the whole frame.
bool workswellThermalIsMain(const MavlinkCameraStatus* status) {
  return status->mode == 0 && integerPart(status->layoutMain.currentValue) != 3;
}

void controlWorkswellCamera(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, i64 now) {
  MavlinkCameraStatus* status = &drone->mavlinkCamera;
  status->device = MavlinkDevice{status->senderIds, link->socket, link->commandAddress, link->senderIds,
                                 link->sequence, link->statistics, makeString("Workswell Camera")};
  if (status->senderIds == 0) return;

  ParameterRecord* layoutRecord = &status->layoutMain;
  i64 layout = integerPart(layoutRecord->currentValue);
  // A time of 0 is left alone; an aged one becomes small but not 0, so it still reads as received,
  // only long ago.
  if (layoutRecord->receiveTime != 0 && now - layoutRecord->receiveTime > FreshLayout) {
    layoutRecord->receiveTime = StaleReceiveTime;
  }
  // The array starts zeroed, so the name is padded with zeros after its 11 characters.
  u8 name[ParameterNameLength] = {};
  memcpy(name, "LAYOUT_MAIN", 11);
  u8 encoding = layoutRecord->encoding != 0 ? layoutRecord->encoding : (u8)ParameterEncodingExtended;
  sendParameterSetIfNecessary(layoutRecord, name, -1, &status->device, now, encoding);

  f64 thermalFov = preferences->wirisThermalHorizontalFieldOfViewDegrees;
  // A zoom level of 0 would divide by zero below, so it counts as no zoom.
  f64 zoom = status->videoZoomLevel != 0 ? status->videoZoomLevel : 1;
  f64 visibleH = halfTangent(VisibleFovDegrees);
  fillFeed(&drone->recordableCameras[0], status, "Wiris Pro Visible", visibleH / zoom, visibleH * 1080 / 1920 / zoom);
  f64 thermalH = halfTangent(thermalFov);
  fillFeed(&drone->recordableCameras[1], status, "Wiris Pro Thermal", thermalH, thermalH * 512 / 640);

  CameraStatusEntry* view = &drone->cameraStatus[0];
  f64 tanV, tanH;
  f32* r = view->crop;
  if (workswellThermalIsMain(status)) {
    tanV = thermalH * 512 / 640;
    if (layout == 0) setRect(r, 0, 0.646484375f, 0.08055556f, 1);
    else setRect(r, 0, 0.703125f, 0, 1);
    // The vertical tangent is kept and the horizontal one follows from the crop's shape in pixels.
    // At 0.703125 of 640 by the full 512 the picture is 450 by 512, so tanH is about 0.88 of tanV.
    tanH = tanV * (r[1] - r[0]) * 640 / ((r[3] - r[2]) * 512);
  } else {
    tanV = visibleH * 1080 / 1920;
    if (layout == 0) setRect(r, 0, 0.7640625f, 0.08055556f, 1);
    else if (layout == 2 || layout == 3) setRect(r, 0, 1, 0, 1);
    else setRect(r, 0, 0.703125f, 0, 1);
    // The same for a 1280 by 720 frame: the full frame gives back visibleH, and a width of
    // 0.703125 is 900 by 720, or 1.25 times tanV.
    tanH = tanV * (r[1] - r[0]) * 1280 / ((r[3] - r[2]) * 720);
  }

  if (now - status->lastStatusRequest > StatusPeriod) {
    status->lastStatusRequest = now;
    sendWorkswellCommand(status, link, now, CommandRequestCameraSettings, 1);
    sendWorkswellCommand(status, link, now, CommandRequestCameraCaptureStatus, 1);
    sendWorkswellCommand(status, link, now, CommandRequestStorageInformation, 0);
    sendWorkswellCommand(status, link, now, CommandRequestStorageInformation, 2);
  }

  GimbalRequests* gimbal = &drone->gimbal;
  if (gimbal->zoomRequest && now - status->lastZoomCommand > WorkswellZoomPeriod) {
    status->lastZoomCommand = now;
    // Must run before tanV is divided by the current zoom, since the factor counts from the
    // unzoomed view: a tanV of 0.3 and a wanted 0.15 give 2. It never goes below 1.
    f64 factor = gimbal->wantedTangent > 0 ? tanV / gimbal->wantedTangent : 1;
    sendWorkswellCommand(status, link, now, CommandDoDigicamControl, WorkswellUnset, (f32)(factor > 1 ? factor : 1));
  }

  // From here on the tangents describe the zoomed picture, for whichever view is the main one.
  if (status->zoomLevel != 0) {
    tanH /= status->zoomLevel;
    tanV /= status->zoomLevel;
  }
  view->horizontalTangent = tanH;
  view->verticalTangent = tanV;

  sendRequests(status, &drone->cameraSummary, preferences, link, now);
}
