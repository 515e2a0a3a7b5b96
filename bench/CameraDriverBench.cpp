// One frame of the MAVLink camera driver of a gimbal with three cameras (a
// Sony α7R IV, a FLIR Boson and a Sonix FPV camera) whose definitions are
// loaded and whose parameters have all been reported: the entries, fields of
// view and feeds, the parameter upkeep of the three definitions, the gimbal
// command, the zoom and the half-second polls, at 60 frames a second of
// program time. The commands go into a send ring that the link empties each
// frame, as the drone link's socket does. No other program does this work,
// so no peer is measured beside it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Cameras/MavlinkCamera.h"
#include "DroneLink/Drone.h"
#include "Platform/Preferences.h"

namespace {

template <typename T>
T* zeroed() {
  return (T*)calloc(1, sizeof(T));
}

void fillSlot(CameraSlot* slot, u16 sender, const char* vendor, const char* model, u16 version) {
  slot->senderIds = sender;
  slot->informationReceived = 1;
  memcpy(slot->vendor, vendor, strlen(vendor));
  memcpy(slot->model, model, strlen(model));
  slot->definitionVersion = version;
}

void MavlinkCameraFrameThreeCameras(benchmark::State& state) {
  Drone* drone = zeroed<Drone>();
  Preferences* preferences = zeroed<Preferences>();
  Socket* socket = zeroed<Socket>();
  LinkStatistics* statistics = zeroed<LinkStatistics>();
  socket->testMode = 1;
  u8 sequence = 0;
  preferences->videoStream.protocol = 2;
  preferences->videoStream.rtspUrl = makeString("rtsp://192.168.144.25:8554/main");
  preferences->photoIntervalS0ForSingle = 2;
  drone->vehicle.autopilotSenderIds = 1 << 8 | 1;
  drone->mavlinkGimbal.primaryControlIds = 255 << 8 | 190;
  fillSlot(&drone->cameraSlots.slots[0], 1 << 8 | 100, "Sony", "\xCE\xB1" "7R IV", 52739);
  fillSlot(&drone->cameraSlots.slots[1], 1 << 8 | 101, "FLIR", "Boson", 2);
  fillSlot(&drone->cameraSlots.slots[2], 1 << 8 | 102, "Sonix Technology Co., Ltd.", "FPV", 1);
  MavlinkCameraContext c = {&drone->cameraSummary, &drone->gimbal, drone->recordableCameras, drone->cameraStatus,
                            drone->cameraDefinitions, &drone->vehicle, &drone->payload.rangefinderState,
                            &drone->cameraSlots, &drone->parameters, preferences, nullptr, {}, socket, &sequence,
                            255 << 8 | 190, statistics};
  i64 now = 10000000;
  auto frame = [&] {
    socket->readIndex = socket->writeIndex;
    memset(drone->recordableCameras, 0, sizeof drone->recordableCameras);
    memset(drone->cameraStatus, 0, sizeof drone->cameraStatus);
    for (CameraStatusEntry& e : drone->cameraStatus) e.streamIndex = 255;
    controlMavlinkCamera(&drone->mavlinkGimbal, &c, now);
    now += 16667;
  };
  frame();  // loads the three definitions
  for (CameraDefinitionXml& d : drone->cameraDefinitions) {
    for (i32 i = 0; i < d.parameterCount; ++i) {
      d.parameters[i].value.receiveTime = now;
      d.parameters[i].value.currentValue = d.parameters[i].options.defaultValue;
      d.parameters[i].value.type = ParameterTypeUint32;
    }
  }
  drone->gimbal.pitchTarget = 10;  // the pilot steers: a rate command every 0.1 s
  drone->gimbal.zoomRequest = 1;
  for (auto _ : state) {
    drone->gimbal.wantedTangent = 0.2;
    frame();
    benchmark::DoNotOptimize(drone->cameraStatus[0].verticalTangent);
  }
  state.counters["cameras"] = drone->mavlinkGimbal.cameraCount;
  state.counters["parameters"] = drone->cameraDefinitions[0].parameterCount + drone->cameraDefinitions[1].parameterCount +
                                 drone->cameraDefinitions[2].parameterCount;
  free(statistics);
  free(socket);
  free(preferences);
  free(drone);
}

BENCHMARK(MavlinkCameraFrameThreeCameras)->Unit(benchmark::kMicrosecond);

}  // namespace
