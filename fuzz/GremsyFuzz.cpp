// Random payloads of the message ids the Gremsy handlers take, from the
// senders they listen to, into one Drone's Lynx, Vio and T3V3 records, with
// the drivers' frames in between: nothing is read or written past a record,
// no value read from a message (NaN, infinities, huge angles) makes a driver
// loop or overrun, and every capture text stays within its capacity.
#include <cstdlib>
#include <cstring>

#include "Cameras/GremsyDrivers.h"
#include "DroneLink/Drone.h"
#include "Foundation/ByteReader.h"
#include "Network/Socket.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "DroneFuzzSupport.h"

static Drone drone;
static Socket socket;
static LinkStatistics statistics;
static Preferences preferences;
static u8 sequence;

static const u32 Ids[] = {0, 1, 22, 27, 29, 158, 254, 260, 261, 262, 265, 285, 322};
static const u16 Senders[] = {1 << 8 | 154, 2 << 8 | 154, 1 << 8 | 100, 1 << 8 | 26, 43 << 8 | 26, 1 << 8 | 105};
static const char* const Models[] = {"Lynx Payload", "Vio Payload F1", "Vio Payload G1"};

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2) return 0;
  memset(&drone, 0, sizeof drone);
  socket.testMode = 1;
  CameraSlot* slot = &drone.cameraSlots.slots[0];
  fillFuzzCameraSlot(slot, 1 << 8 | 100, "Gremsy", Models[data[0] % 3], data[1] % 16);
  drone.gremsyLynx.cameraIds = drone.gremsyVio.cameraIds = slot->senderIds;
  CameraDriverLink link = {&socket, {}, &sequence, 255 << 8 | 190, &statistics, nullptr};
  size_t at = 2;
  i64 now = 1000000;
  u32 count = 0;
  MavlinkFrame f;
  while (takeFuzzFrame(data, size, &at, Ids, Senders, &f)) {
    now += 50000;
    RecentCaptures* captures = &drone.sharedCamera.captures;
    handleGremsyLynxMessage(&f, &drone.gremsyLynx, captures, &drone.vehicle, &drone.cameraDefinitions[0],
                            &drone.parameters, now);
    handleGremsyVioMessage(&f, &drone.gremsyVio, captures, &drone.cameraDefinitions[0], &drone.parameters, now);
    handleGimbalComponentMessage(&f, &drone.gremsyT3v3, &drone.parameters, now);
    // A driver frame now and then, the send ring emptied as the socket would.
    if (++count % 8 == 0) {
      socket.readIndex = socket.writeIndex;
      drone.gimbal.pitchTarget = (f64)(i8)f.payload[0];
      drone.gimbal.requestFlag = f.payload[1] & 1;
      drone.gimbal.requestYaw = (f64)(i16)(f.payload[2] | f.payload[3] << 8);
      drone.gimbal.zoomRequest = 1;
      drone.gimbal.wantedTangent = (f64)f.payload[4] / 64;
      drone.cameraKeyCode = loadU32Le(f.payload + 4);
      drone.menuKeyUp = f.payload[5] & 1, drone.menuKeyDown = f.payload[5] & 2;
      drone.menuKeyCancel = f.payload[5] & 4, drone.menuKeyEnter = f.payload[5] & 8;
      controlGremsyLynx(&drone, &link, &preferences, now);
      controlGremsyVio(&drone, &link, &preferences, nullptr, now, now / 1000);
      controlGremsyT3v3(&drone, &link, nullptr, now);
      updateCameraFieldOfView(&drone, &link, now);
    }
  }
  checkCaptureTexts(&drone.sharedCamera.captures);
  return 0;
}
