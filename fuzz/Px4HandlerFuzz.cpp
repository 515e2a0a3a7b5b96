// Any frames from a PX4 vehicle into its handler, with the controller run
// between them as the frames go by: mode texts, parameter reports, item
// requests, upload and mode-switch results, mission counts and currents,
// with start and stop presses and a small mission editor. Every table and
// text keeps its bounds and the mission bookkeeping stays consistent.
//
// Input: 4 setting bytes, then records of {u8 control, u8 message, u8 length,
// length payload bytes}. control bits 0-3 advance the clock by 50 ms steps,
// bit 4 runs the controller, bit 5 presses start, bit 6 stop; a message byte
// below the table's size picks a message the handler reads, any other is the
// message id itself.
#include <stdlib.h>
#include <string.h>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/Px4Link.h"
#include "Network/Address.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"

enum { EditorCapacity = 150 };

static Drone drone;
static LinkStatistics outgoing;
static Socket socket;
static AudioMixer mixer;
static Preferences preferences;
static u8 clipData[32];
static VoiceClip clips[23];
static MissionWaypointView waypoints[EditorCapacity];
static i32 waypointCount;

static i32 countWaypoints(const WaypointMissionEditor*) { return waypointCount; }
static MissionWaypointView waypointAt(const WaypointMissionEditor*, i32 i) {
  if (i < 0 || i >= waypointCount) abort();  // the link asks only for waypoints that exist
  return waypoints[i];
}
static void markWaypoint(WaypointMissionEditor*, i32 i, u32 state, u32 sequence) {
  if (i < 0 || i >= waypointCount) abort();
  waypoints[i].uploadState = state;
  waypoints[i].uploadSequence = sequence;
}
static void insertAt(WaypointMissionEditor*, i32 index, MapPoint point, f64 altitude, u32) {
  if (index < 0 || index > waypointCount) abort();
  if (waypointCount == EditorCapacity) return;
  memmove(waypoints + index + 1, waypoints + index, (size_t)(waypointCount - index) * sizeof *waypoints);
  waypoints[index] = MissionWaypointView{point, altitude, 0, 0};
  ++waypointCount;
}
static void removeReached(WaypointMissionEditor*, u32 sequence) {
  for (i32 i = 0; i < waypointCount && waypoints[i].uploadState != 0; ++i) {
    if (waypoints[i].uploadSequence != sequence) continue;
    memmove(waypoints, waypoints + i + 1, (size_t)(waypointCount - i - 1) * sizeof *waypoints);
    waypointCount -= i + 1;
    return;
  }
}

static const u32 messageIds[] = {0, 22, 36, 40, 42, 44, 47, 51, 77, 231, 245, 331, 12900, 33, 24, 242};
enum { MessageIdCount = sizeof messageIds / sizeof messageIds[0] };

static void checkBounds() {
  const Px4ControlState& p = drone.px4;
  if (p.mission.itemCount > MissionItemCapacity || p.mission.missionState > MissionRunning) abort();
  if (p.mission.lastRequestedSequence < -1 || p.mission.lastRequestedSequence >= (i32)MissionItemCapacity) abort();
  // During an upload only items of the list are ever asked for.
  if (p.mission.missionState == MissionUploading && p.mission.lastRequestedSequence >= p.mission.itemCount) abort();
  if (p.homeRequestMode > HomeRequestAtGroundStation) abort();
  if (p.latestSysStateCopy.writer.position > (i64)sizeof p.latestSysState) abort();
  if (p.notFlyingSysStateCopy.writer.position > (i64)sizeof p.notFlyingSysState) abort();
  const VehicleState& v = drone.vehicle;
  if (v.missionStatusText.length > StringCapacity || v.modeText.length > StringCapacity) abort();
  if (v.modeClass > FlightModeFlyingMission) abort();
  if (waypointCount < 0 || waypointCount > EditorCapacity) abort();
  if (socket.writeIndex >= SendRingSlotCount || socket.readIndex >= SendRingSlotCount) abort();
  for (const SendSlot& slot : socket.sendRing) {
    if (slot.writer.position < 0 || slot.writer.position > SendSlotCapacity) abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 4) return 0;
  memset(&drone, 0, sizeof drone);
  memset(&outgoing, 0, sizeof outgoing);
  memset(&mixer, 0, sizeof mixer);
  memset(&socket, 0, sizeof socket);
  memset(&preferences, 0, sizeof preferences);
  socket.testMode = 1;
  for (int i = 0; i < 23; ++i) clips[i] = VoiceClip{&clipData[i], 1};
  droneLinkServices = defaultDroneLinkServices();
  droneLinkServices.missionWaypointCount = countWaypoints;
  droneLinkServices.missionWaypoint = waypointAt;
  droneLinkServices.setWaypointUpload = markWaypoint;
  droneLinkServices.insertWaypoint = insertAt;
  droneLinkServices.removeReachedWaypoints = removeReached;

  // The settings and the editor from the first bytes.
  preferences.verticalFlightPathToFirstWaypoint = data[0] & 1;
  preferences.waypointMissionDroneHeadingMode = (data[0] >> 1) % 7;
  preferences.maxNumberOfWaypointsToUpload = (u16)(data[1] * 2);
  preferences.waypointCurveRangeM = data[2];
  preferences.waypointMissionCruiseSpeedMS = 5;
  waypointCount = data[3] % (EditorCapacity + 1);
  for (i32 i = 0; i < waypointCount; ++i) {
    waypoints[i] = MissionWaypointView{MapPoint{0.02 + i * 1e-6, 0.1 + (i % 7) * 1e-6}, (f64)(i % 50), 0, 0};
  }
  VehicleState* v = &drone.vehicle;
  v->autopilotKind = AutopilotPx4;
  v->autopilotSenderIds = 1 << 8 | 1;
  v->lastMessageTime = 1;
  v->positionTime = 1;
  v->position = LngLat{7.2, 36.0};
  v->homeTime = 1;
  v->frameKind = data[0] >> 6;
  drone.px4.homeRequestMode = data[1] & 3;
  drone.px4.requestedHomeLongitude = 7.21;
  drone.px4.requestedHomeLatitude = 36.01;
  const u8 address[4] = {192, 168, 4, 1};
  drone.linkAddress = makeAddressRecord(AddressFamilyIpv4, address, 14550);
  const LngLat groundStation = {data[2] & 1 ? 7.2 : 0.0, data[2] & 1 ? 36.0 : 0.0};
  const u16 ownIds = 183 << 8;

  i64 now = 1000000;
  MavlinkFrame frame;
  size_t at = 4;
  while (at + 3 <= size) {
    u8 control = data[at];
    u8 choice = data[at + 1];
    size_t length = data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    memset(&frame, 0, sizeof frame);
    frame.version = 2;
    frame.ready = 1;
    frame.senderIds = v->autopilotSenderIds;
    frame.messageId = choice < MessageIdCount ? messageIds[choice] : choice;
    frame.payloadLength = (i16)length;
    memcpy(frame.payload, data + at, length);
    at += length;
    now += (i64)(control & 15) * 50000;
    handlePx4Message(&frame, &drone.px4, v, &drone.parameters, nullptr, &drone.linkAddress, &socket,
                     &drone.linkSequence, ownIds, &outgoing, now);
    checkBounds();
    if (control & 16) {
      v->startMissionRequest = (control >> 5) & 1;
      v->stopMissionRequest = (control >> 6) & 1;
      controlPx4FlightController(&drone.px4, v, &mixer, clips, nullptr, groundStation, nullptr, nullptr, nullptr,
                                 &preferences, &drone.parameters, &drone.linkAddress, &socket, &drone.linkSequence,
                                 ownIds, &outgoing, now, 13300000000000ll);
      v->startMissionRequest = v->stopMissionRequest = 0;
      checkBounds();
    }
    socket.readIndex = socket.writeIndex;  // what was queued has left
  }
  return 0;
}
