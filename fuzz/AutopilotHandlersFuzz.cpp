// Any frames from the vehicle into the autopilot handlers and the parameter
// store, with the per-frame parameter step and the ArduPilot controller
// between them: the store stays sorted and within its capacities, every
// wire copy inside the raw area, and every send inside its slot.
//
// Input: records of {u8 kind, u8 length, length bytes}; the kind's low 3
// bits pick the message (PARAM_VALUE cast or PX4, PARAM_EXT_VALUE, a wanted
// value, or a frame of any id to the PX4 and ArduPilot handlers),
// the rest picks the device and advances the clock.
#include <stdlib.h>
#include <string.h>

#include "DroneLink/Drone.h"
#include "DroneLink/Px4ParameterNames.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"

static Drone drone;
static ParameterStore store;
static Socket socket;
static LinkStatistics statistics;
static AudioMixer mixer;
static Preferences preferences;
static u8 clipData[32];
static VoiceClip clips[23];
static u8 sequence;
static MavlinkDevice devices[3];
static ParameterRecord tracked[4];

static bool ordered(i32 i) {
  u16 a = store.devices[i - 1]->targetIds, b = store.devices[i]->targetIds;
  if (a != b) return a > b;
  u64 x[2], y[2];
  memcpy(x, store.names[i - 1], 16);
  memcpy(y, store.names[i], 16);
  return x[0] > y[0] || (x[0] == y[0] && x[1] >= y[1]);
}

static void checkStore() {
  if (store.entryCount < 0 || store.entryCount > ParameterStoreCapacity) abort();
  if (store.recordsTaken < 0 || store.recordsTaken > ParameterStoreCapacity) abort();
  if (store.rawBytesUsed > ParameterRawAreaSize) abort();
  for (i32 i = 0; i < store.entryCount; ++i) {
    if (i > 0 && !ordered(i)) abort();
    const ParameterRecord* r = store.records[i];
    bool pooled = r >= store.recordPool && r < store.recordPool + store.recordsTaken;
    // The PX4 handler files the parameters it tracks, which live in the drone.
    const u8* inDrone = (const u8*)r;
    bool ours = (r >= tracked && r < tracked + 4) ||
                (inDrone >= (const u8*)&drone && inDrone + sizeof *r <= (const u8*)(&drone + 1));
    if (!pooled && !ours) abort();
    if (r->index >= r->count) abort();
    const ByteWriter& w = store.rawCopies[i].writer;
    if (w.buffer < store.rawArea || w.buffer + w.capacity > store.rawArea + store.rawBytesUsed) abort();
    if (w.position < 0 || w.position > w.capacity) abort();
  }
}

// The ArduPilot mission bookkeeping stays within its item table.
static void checkMission() {
  const MissionProcedureState& m = drone.arduPilot.mission;
  if (m.itemCount > MissionItemCapacity || m.missionState > MissionRunning) abort();
  if (m.lastRequestedSequence < -1 || m.lastRequestedSequence >= (i32)MissionItemCapacity) abort();
  if (m.missionState == MissionUploading && m.lastRequestedSequence >= m.itemCount) abort();
}

static void checkSlots() {
  for (const SendSlot& s : socket.sendRing) {
    if (s.writer.position < 0 || s.writer.position > (i64)sizeof s.data) abort();
  }
  socket.readIndex = socket.writeIndex;  // sent
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  memset(&drone, 0, sizeof drone);
  memset(&store, 0, sizeof store);
  memset(&mixer, 0, sizeof mixer);
  memset(&statistics, 0, sizeof statistics);
  memset(tracked, 0, sizeof tracked);
  memset(&preferences, 0, sizeof preferences);
  socket.testMode = 1;
  socket.writeIndex = socket.readIndex = 0;
  for (int i = 0; i < 23; ++i) clips[i] = VoiceClip{&clipData[i], 1};
  // The vehicle under two identities of ours, and a camera.
  const u16 targets[3] = {1 << 8 | 1, 1 << 8 | 1, 1 << 8 | 100};
  for (int i = 0; i < 3; ++i) {
    u16 ours = i == 1 ? 200 << 8 : 183 << 8;
    devices[i] = MavlinkDevice{targets[i], &socket, {}, ours, &sequence, &statistics, {}};
  }
  drone.vehicle.autopilotSenderIds = 1 << 8 | 1;
  drone.arduPilot.identity.idType = 1;
  i64 now = 1000000;
  size_t at = 0;
  while (at + 2 <= size) {
    u8 kind = data[at];
    size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    MavlinkFrame frame = {};
    frame.version = 2;
    frame.headerLength = MavlinkV2HeaderLength;
    frame.payloadLength = (i16)length;
    memcpy(frame.payload, data + at, length);
    frame.senderIds = length >= 2 ? (u16)(data[at] << 8 | data[at + 1]) : 0x0101;
    at += length;
    now += (i64)(kind >> 5) * 100000;
    const MavlinkDevice* device = &devices[(kind >> 3) % 3];
    ParameterRecord* record = (kind & 0x10) ? &tracked[kind & 3] : nullptr;
    switch (kind & 7) {
      case 0: frame.messageId = 22; handleParamValue(&store, record, now, &frame, device); break;
      case 1: frame.messageId = 22; handlePx4ParamValue(&store, record, now, &frame, device); break;
      case 2: frame.messageId = 322; handleParamExtValue(&store, record, now, &frame, device); break;
      case 4:
        if (store.entryCount > 0) {
          f64 value;
          memcpy(&value, frame.payload, 8);
          setWantedParameterValue(store.records[frame.payload[8] % store.entryCount], value, now);
        }
        break;
      default: {
        frame.messageId = frame.payload[0] | (u32)(kind & 1) << 8 | (u32)frame.payload[1] << 9;
        if ((kind & 7) == 7) frame.messageId = frame.payload[0];  // the common ids more often
        handlePx4Message(&frame, &drone.px4, &drone.vehicle, &store, nullptr, &drone.linkAddress, &socket, &sequence,
                         183 << 8, &statistics, now);
        handleArduPilotMessage(&frame, &drone.arduPilot, &drone.vehicle, nullptr, &drone.linkAddress, &socket,
                               &sequence, 183 << 8, &statistics, now);
        break;
      }
    }
    fullParameterListByName(&store, px4ParameterNames, Px4ParameterNameCount, &devices[0], 0);
    fullParameterListByName(&store, nullptr, 1, &devices[2], 2);
    sendFullParameterListMessagesIfNecessary(&store, now, nullptr, kind % 101, kind % 6, kind & 1);
    controlArduPilotFlightController(&drone.arduPilot, &drone.vehicle, &mixer, clips, nullptr, nullptr, nullptr,
                                     nullptr, &preferences, &drone.linkAddress, &socket, &sequence, 183 << 8,
                                     &statistics, now, now / 1000);
    checkStore();
    checkMission();
    checkSlots();
  }
  return 0;
}
