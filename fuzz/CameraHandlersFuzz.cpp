// Random payloads of the message ids the camera and gimbal handlers take,
// from a few senders, into one Drone's camera records: nothing is read or
// written past a record, and every kept text stays within its capacity.
#include <cstdlib>
#include <cstring>

#include "Cameras/CameraDefinition.h"
#include "Cameras/CameraParameters.h"
#include "Cameras/CameraSlots.h"
#include "DroneLink/Drone.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "DroneFuzzSupport.h"

static Drone drone;
static CameraDefinitionXml definition;
static u32 definitionLoaded;
static u8 inflated[MavlinkCameraDefinitionBufferSize];

static const u32 Ids[] = {0, 171, 259, 260, 261, 262, 263, 269, 322, 254, 265, 280, 281, 285, 12904, 76, 77};
static const u16 Senders[] = {1 << 8 | 100, 1 << 8 | 101, 1 << 8 | 102, 1 << 8 | 103};

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!definitionLoaded) {
    loadCameraDefinition(DefinitionSonyA7r4, 1, inflated, sizeof inflated, &definition);
    definitionLoaded = 1;
  }
  size_t at = 0;
  i64 now = 1000000;
  MavlinkFrame f;
  while (takeFuzzFrame(data, size, &at, Ids, Senders, &f)) {
    now += 100000;
    drone.mavlinkCamera.senderIds = 1 << 8 | 100;
    handleCameraInformationMessage(&f, &drone.cameraSlots, now);
    handleMavlinkCameraMessage(&f, &drone.mavlinkCamera, &drone.sharedCamera.captures, &drone.parameters, now);
    routeParamExtValue(&definition, &drone.parameters, &f, now, &drone.mavlinkCamera.device);
  }
  for (const CameraSlot& slot : drone.cameraSlots.slots) {
    const u8* uri = cameraSlotStreamUri(&slot);
    if (uri && (uri < slot.streamInformation.bytes ||
                uri + slot.streamUriLength > slot.streamInformation.bytes + StoredMessageCapacity)) {
      abort();
    }
    if (slot.definitionUri.length > CameraDefinitionUriCapacity) abort();
  }
  checkCaptureTexts(&drone.sharedCamera.captures);
  return 0;
}
