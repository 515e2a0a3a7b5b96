// Random payloads of the message ids the device-kind-3 gimbal handler takes,
// from its cameras, the gimbal, the autopilot, the rangefinder and a
// stranger, each batch followed by a frame of the driver: nothing is read or
// written past a record, a kept capture text stays terminated, and the zoom
// level the driver works with stays at least 1.
#include <cstdlib>
#include <cstring>

#include "Cameras/MavlinkCamera.h"
#include "DroneLink/Drone.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "DroneFuzzSupport.h"

static Drone drone;
static Preferences preferences;
static Socket socket;
static LinkStatistics statistics;
static u8 sequence;
static i64 now = 1000000;

static const u32 Ids[] = {22, 132, 260, 261, 262, 263, 281, 285, 322, 0, 269};
static const u16 Senders[] = {1 << 8 | 100, 1 << 8 | 101, 1 << 8 | 154, 1 << 8 | 1, 1 << 8 | 90, 2 << 8 | 7};

static void fillSlot(CameraSlot* slot, u16 sender, const char* vendor, const char* model, u16 version) {
  fillFuzzCameraSlot(slot, sender, vendor, model, version);
  slot->informationReceived = 1;
  slot->focalLength = 24;
  slot->sensorSizeH = 35;
}

// The address a relaying station's video stream announced: the slot's own,
// as the maker's stream would name it.
static String relayedUrl;

static void runDriver() {
  socket.testMode = 1;
  socket.readIndex = socket.writeIndex;  // the link sent what was queued
  MavlinkCameraContext c = {&drone.cameraSummary, &drone.gimbal, drone.recordableCameras, drone.cameraStatus,
                            drone.cameraDefinitions, &drone.vehicle, &drone.payload.rangefinderState,
                            &drone.cameraSlots, &drone.parameters, &preferences, &relayedUrl, {}, &socket, &sequence,
                            255 << 8 | 190, &statistics};
  controlMavlinkCamera(&drone.mavlinkGimbal, &c, now);
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (drone.cameraSlots.slots[0].senderIds == 0) {
    fillSlot(&drone.cameraSlots.slots[0], Senders[0], "Sony", "ILX-LR1", 26986);
    fillSlot(&drone.cameraSlots.slots[1], Senders[1], "FLIR", "Boson", 1);
    drone.vehicle.autopilotSenderIds = 1 << 8 | 1;
    preferences.videoStream.protocol = 2;
    runDriver();
  }
  // RTSP or the maker's stream, whose announced address is the input's tail.
  preferences.videoStream.protocol = size > 0 && (data[0] & 1) ? 1 : 2;
  relayedUrl = stringFromBytes(data + size / 2, (i64)(size - size / 2));
  size_t at = 0;
  MavlinkFrame f;
  while (takeFuzzFrame(data, size, &at, Ids, Senders, &f)) {
    now += 50000;
    handleGimbalMavlinkMessage(&f, &drone.mavlinkGimbal, drone.cameraDefinitions, &drone.sharedCamera.captures,
                               &drone.parameters, now);
    if (f.messageId == 0) {  // now and then the gimbal's input changes
      drone.gimbal.pitchTarget = (f64)(i8)f.payload[0];
      drone.gimbal.zoomRequest = f.payload[1] & 1;
      drone.gimbal.wantedTangent = (f64)f.payload[2] / 64;
      drone.cameraSummary.photoRequest = f.payload[3] & 1;
      drone.cameraSummary.startRecordingRequest = f.payload[3] & 2;
    }
  }
  runDriver();
  if (!(drone.mavlinkGimbal.zoomLevel >= 1.0f)) abort();
  if (drone.mavlinkGimbal.cameraCount < 0 || drone.mavlinkGimbal.cameraCount > GimbalCameraCapacity) abort();
  checkCaptureTexts(&drone.sharedCamera.captures);
  return 0;
}
