/*
 * Sends each received frame and each control pass to the camera driver that matches
 * drone->deviceKind, and publishes these entry points through a handler table. A received frame
 * goes through the shared camera slots, then the driver of the current kind, then the NextVision
 * handler, and stops at the first one that takes it. On the control side the same kind picks the
 * driver, and the steps after the switch run whatever the kind is. The two sides meet in the Drone
 * record: a received frame can change deviceKind, and the next control call follows the new kind.
 */
#include "Cameras/CameraLinkHandlers.h"

#include <cstring>

#include "Cameras/CameraParameters.h"
#include "Cameras/CameraSlots.h"
#include "Cameras/GremsyDrivers.h"
#include "Cameras/Hyperspectral.h"
#include "Cameras/MavlinkCamera.h"
#include "Cameras/NextVision.h"
#include "Cameras/PixyU.h"
#include "Cameras/Workswell.h"
#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"

namespace {

// The device-kind-6 camera's DATA64 and DATA16; neither ends the chain.
void takeCameraComponentData(const MavlinkFrame* f, Drone* drone, i64 now) {
  const MavlinkPayload& p = f->payload;
  CameraComponentFields* c = &drone->cameraComponent;
  // The board's packet fills the data field: its sign, its packet type, then its bytes.
  if (f->messageId == Data64Id && data64Type(p) == 0 && data64Data(p)[0] == 0xAC && data64Data(p)[1] == 0xA0) {
    const u8* data = data64Data(p);
    // The numbers in the field names count from the start of the DATA64 payload, where a type byte
    // and a length byte precede the data. They are therefore the index here plus two: data[3] to
    // data[7] fill data64Bytes5To9, and data[19] is data64Byte21.
    c->data64Flag = (data[2] >> 3) & 1;
    memcpy(c->data64Bytes5To9, data + 3, 5);
    c->data64Flags[0] = data[8] & 1;
    c->data64Flags[1] = (data[8] >> 1) & 1;
    memcpy(c->data64Bytes11To20, data + 9, 10);
    c->data64Byte21 = data[19];
    c->data64Byte22 = data[20];
    c->data64Word = loadU16Le(data + 21);
  } else if (f->messageId == Data16Id && data16Type(p) == 0 && data16Data(p)[0] == 0xAC && data16Data(p)[1] == 0xA9) {
    const u8* data = data16Data(p);
    c->data16Bytes[0] = data[2];
    c->data16Bytes[1] = data[3];
    u16 counter = loadU16Le(data + 4);
    // The first packet only sets the baseline, so photos taken before the link came up are not
    // listed. After that a rise adds one capture named by the new count: 7 then 9 adds a single
    // "9". A lower count, as after a restart or the wrap from 65535 to 0, adds nothing and becomes
    // the new baseline.
    if (c->data16Seen && counter > c->photoCounter) {
      String text = stringFromInteger(counter);
      addRecentCapture(&drone->sharedCamera.captures, text.text, text.length, now);
    }
    c->photoCounter = counter;
    c->data16Seen = 1;
    c->data16Time = now;
    c->data16Word = loadU16Le(data + 6);
  }
}

// A frame the autopilot's handlers and the payloads left: the camera
// slots first, then the driver of the device kind, then the NextVision
// camera while its own link is not running.
u32 takeCameraMessage(const MavlinkFrame* f, Drone* drone, i64 now) {
  // A return of 1 tells the caller that the frame is used up, so a handler that returns 1 keeps
  // the frame from all those below it.
  if (handleCameraInformationMessage(f, &drone->cameraSlots, now)) return 1;
  switch (drone->deviceKind) {
    case DeviceKindMavlinkCamera:
      // The result is not looked at, so the Pixy U handler sees the same frame even when this one
      // used it.
      handleMavlinkCameraMessage(f, &drone->mavlinkCamera, &drone->sharedCamera.captures, &drone->parameters, now);
      if (handlePixyUMessage(f, &drone->pixyU, &drone->parameters, now)) return 1;
      break;
    case DeviceKindMavlinkGimbal:
      if (handleGimbalMavlinkMessage(f, &drone->mavlinkGimbal, drone->cameraDefinitions, &drone->sharedCamera.captures,
                                     &drone->parameters, now)) {
        return 1;
      }
      break;
    case DeviceKindGremsyVio:
      if (handleGremsyVioMessage(f, &drone->gremsyVio, &drone->sharedCamera.captures, &drone->cameraDefinitions[0],
                                 &drone->parameters, now)) {
        return 1;
      }
      break;
    case DeviceKindGremsyLynx:
      if (handleGremsyLynxMessage(f, &drone->gremsyLynx, &drone->sharedCamera.captures, &drone->vehicle,
                                  &drone->cameraDefinitions[0], &drone->parameters, now)) {
        return 1;
      }
      break;
    case DeviceKindCameraComponent:
      takeCameraComponentData(f, drone, now);
      if (handleGimbalComponentMessage(f, &drone->gremsyT3v3, &drone->parameters, now)) return 1;
      break;
    default: break;
  }
  // Reached for any device kind, including those without a case above, as long as the frame was
  // not taken there.
  if (!drone->cameraLinkActive && handleNextVisionMessage(f, &drone->nextVision, &drone->sharedCamera.captures, now)) {
    // The first frame taken here switches the drone to this kind, which makes controlCameraDevice
    // run controlNextVision from its next call on.
    drone->deviceKind = DeviceKindNextVision;
    return 1;
  }
  return 0;
}

// The handheld controller's buttons as one 64-bit word.
u64 controllerButtonWord(const KeyboardState* keys) {
  u64 word = 0;
  if (!keys) return 0;
  for (i32 bit = 0; bit < 64; ++bit) {
    // The constant must be 64 bits wide, because bit goes up to 63. Bit 0 is KeyPadA and bit n is
    // the key code n places after it.
    if (isKeyDown(keys, KeyPadA + bit)) word |= 1ull << bit;
  }
  return word;
}

void controlCameraDevice(Drone* drone, const CameraDriverLink* link, const Preferences* preferences,
                         FlightLogger* logger, const GamePadState* controller, const KeyboardState* keys, i64 now,
                         i64 wallTime) {
  // Both link and preferences must be valid, as they are read without a test. Only controller and
  // keys may be null.
  switch (drone->deviceKind) {
    case DeviceKindNextVision: controlNextVision(drone, link, preferences, now); break;
    case DeviceKindMavlinkCamera:
      controlPixyU(drone, link, logger, now);
      controlWorkswellCamera(drone, link, preferences, now);
      break;
    case DeviceKindMavlinkGimbal: {
      // The initializer is positional, so its order must follow the fields of
      // MavlinkCameraContext. The context mostly borrows pointers into the drone and the link and
      // lives only for this call.
      MavlinkCameraContext c = {&drone->cameraSummary, &drone->gimbal, drone->recordableCameras,
                                drone->cameraStatus, drone->cameraDefinitions, &drone->vehicle,
                                &drone->payload.rangefinderState, &drone->cameraSlots, &drone->parameters,
                                preferences, link->relayedRtspUrl, link->commandAddress, link->socket, link->sequence,
                                link->senderIds, link->statistics};
      controlMavlinkCamera(&drone->mavlinkGimbal, &c, now);
      break;
    }
    case DeviceKindGremsyVio: controlGremsyVio(drone, link, preferences, logger, now, wallTime); break;
    case DeviceKindGremsyLynx: controlGremsyLynx(drone, link, preferences, now); break;
    case DeviceKindCameraComponent:
      controlGremsyT3v3(drone, link, logger, now);
      updateCameraFieldOfView(drone, link, now);
      break;
    default: break;
  }
  // From here on the steps do not depend on the device kind. They come after the driver, so they
  // work on what it left in the drone during this same call.
  applyKnownRtspCameraFov(&drone->vehicle, preferences, link->relayedRtspUrl, drone->cameraStatus, &drone->gimbal);
  CameraSendRoute route = {link->socket, link->commandAddress, link->sequence, link->senderIds, link->statistics};
  sendVideoStreamingCommands(&drone->herelink, &route, now);
  if (preferences->enableCorningShark410) {
    // Without a controller the sample stays all zero, and a null keyboard gives a button word of
    // 0, so the call is still made with no input.
    ControllerInputSample input = {};
    if (controller) input = {controller->lastReportTime, controller->padKind, {controller->axes[0], controller->axes[1]}};
    controlMicroSharkCamera(&drone->hyperspectral, link->socket, controllerButtonWord(keys), &input,
                            &link->commandAddress, link->sequence, link->senderIds, link->statistics, now, wallTime);
  }
}

}  // namespace

void registerCameraHandlers(DroneLinkHandlers* table) {
  table->takeCameraMessage = takeCameraMessage;
  // This entry bypasses takeCameraMessage, so calls through it neither test cameraLinkActive nor
  // change deviceKind.
  table->takeNextVisionMessage = handleNextVisionMessage;
  table->requestCameraInformation = requestCameraInformation;
  table->controlCameraDevice = controlCameraDevice;
  table->gimbalCameraStream = gimbalCameraStream;
  table->workswellThermalIsMain = workswellThermalIsMain;
  table->stepExposureCompensation = stepExposureCompensation;
  table->stepAperture = stepAperture;
}
