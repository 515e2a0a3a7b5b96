// Random payloads of the message ids the NextVision, Pixy U and Workswell
// handlers take, from their senders and others, with the three drivers run
// between them on a socket that queues without sending: nothing is read or
// written past a record, and no reported value (NaN, huge angles) upsets the
// arithmetic.
#include <cstdlib>
#include <cstring>

#include "Cameras/CameraSlots.h"
#include "Cameras/MavlinkCamera.h"
#include "Cameras/NextVision.h"
#include "Cameras/PixyU.h"
#include "Cameras/Workswell.h"
#include "DroneLink/Drone.h"
#include "Network/Socket.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "DroneFuzzSupport.h"

static Drone drone;
static Socket socket;
static LinkStatistics statistics;
static Preferences preferences;

static const u32 Ids[] = {248, 0, 22, 27, 158, 265, 285, 260, 261, 262, 263, 322};
static const u16 Senders[] = {255 << 8 | 190, 1 << 8 | 154, 1 << 8 | 100, 2 << 8 | 154, 1 << 8 | 1};

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  socket.testMode = 1;
  // The two settings the drivers read, from the input's first bytes.
  if (size >= 2) {
    preferences.photoIntervalS0ForSingle = data[0] % 4 * 0.5;
    preferences.wirisThermalHorizontalFieldOfViewDegrees = data[1];
  }
  drone.mavlinkCamera.senderIds = 1 << 8 | 100;
  CameraDriverLink link = {&socket, drone.linkAddress, &drone.linkSequence, 183 << 8, &statistics, nullptr};
  size_t at = 0;
  i64 now = 1000000;
  MavlinkFrame f;
  u8 flags;
  while (takeFuzzFrame(data, size, &at, Ids, Senders, &f, &flags)) {
    now += (flags & 15) * 30000;
    handleMavlinkCameraMessage(&f, &drone.mavlinkCamera, &drone.sharedCamera.captures, &drone.parameters, now);
    handlePixyUMessage(&f, &drone.pixyU, &drone.parameters, now);
    handleNextVisionMessage(&f, &drone.nextVision, &drone.sharedCamera.captures, now);
    // Requests and stick inputs from the flag bits.
    drone.gimbal.pitchTarget = (flags & 16) ? (f64)(i8)data[at - 1] : 0;
    drone.gimbal.yawTarget = (flags & 32) ? (f64)(i8)data[at - 1] * 3 : 0;
    drone.gimbal.requestFlag = (flags & 64) != 0;
    drone.gimbal.requestYaw = (f64)(i8)data[at - 2] * 4;
    drone.gimbal.zoomRequest = (flags & 128) != 0;
    drone.nextVision.pointRequest = flags & 1;
    drone.cameraSummary.photoRequest = (flags >> 1) & 1;
    drone.mavlinkCamera.irRequest = (flags >> 2) & 1;
    controlNextVision(&drone, &link, &preferences, now);
    controlPixyU(&drone, &link, nullptr, now);
    controlWorkswellCamera(&drone, &link, &preferences, now);
    socket.readIndex = socket.writeIndex;
  }
  checkCaptureTexts(&drone.sharedCamera.captures);
  return 0;
}
