/*
 * Tests derive from the fixture, feed it autopilot frames, run the controller once per simulated
 * frame, and then read back what was queued. The handler and the controller share one Drone record
 * and one Socket record, so a frame taken in changes what the next controller call sees, and both
 * queue into the same send ring. The mission editor stands behind the drone link's service table
 * and must outlive every call made through it. Time does not pass by itself: each call is given
 * its own time.
 */
#pragma once
// A PX4 vehicle's side for the tests of its handler and controller: frames
// from the autopilot, the controller run frame by frame on a test-mode
// socket, the messages it queued read back, and a mission editor of plain
// waypoints behind the drone link's mission calls.
#include <functional>

#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/Px4FlightController.h"
#include "DroneLink/Px4Link.h"
#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Network/Socket.h"

// Sender ids hold the system id in the high byte and the component id in the low byte, so this is
// system 1, component 1, or 0x0101.
const u16 Px4AutopilotIds = 1 << 8 | 1;
const u16 OwnIds = 183 << 8 | 0;

struct SentMessage {
  int version;
  u16 senderIds;
  u32 messageId;
  std::vector<u8> payload;  // as sent
  // Reads past the end give 0, because a MAVLink 2 payload arrives with its trailing zero bytes
  // cut off.
  u8 byte(size_t at) const { return at < payload.size() ? payload[at] : 0; }
  u16 u16At(size_t at) const { return (u16)(byte(at) | byte(at + 1) << 8); }
  // The high half is widened to u32 before the shift; a u16 would be promoted to int and could
  // shift into the sign bit.
  i32 i32At(size_t at) const { return (i32)(u16At(at) | (u32)u16At(at + 2) << 16); }
  f32 f32At(size_t at) const {
    u32 bits = (u32)i32At(at);
    f32 v;
    memcpy(&v, &bits, 4);
    return v;
  }
};

// The mission editor as the drone link sees it: waypoints in a vector.
struct TestMissionEditor {
  // The lambdas below capture nothing and find their editor through these statics, so the editor
  // constructed last is the one that answers.
  static inline std::vector<MissionWaypointView>* waypoints;
  static inline std::vector<MissionWaypointView>* inserted;
  static inline int* missionStarts;
  static inline std::function<f32(LngLat)>* terrain;
  std::vector<MissionWaypointView> own, ownInserted;
  int ownStarts = 0;
  std::function<f32(LngLat)> ownTerrain;  // empty: nothing known
  TestMissionEditor() {
    waypoints = &own;
    inserted = &ownInserted;
    missionStarts = &ownStarts;
    terrain = &ownTerrain;
    droneLinkServices.missionWaypointCount = [](const WaypointMissionEditor*) { return (i32)waypoints->size(); };
    droneLinkServices.missionWaypoint = [](const WaypointMissionEditor*, i32 i) {
      return i >= 0 && i < (i32)waypoints->size() ? (*waypoints)[(size_t)i] : MissionWaypointView{};
    };
    droneLinkServices.setWaypointUpload = [](WaypointMissionEditor*, i32 i, u32 state, u32 sequence) {
      (*waypoints)[(size_t)i].uploadState = state;
      (*waypoints)[(size_t)i].uploadSequence = sequence;
    };
    droneLinkServices.missionReferenceElevation = [](const WaypointMissionEditor*) { return 100.0f; };
    // The index may run from 0 to the waypoint count, where the count appends. A copy goes to the
    // inserted list, so a test can still see it after the waypoint is removed.
    droneLinkServices.insertWaypoint = [](WaypointMissionEditor*, i32 index, MapPoint point, f64 altitude, u32) {
      MissionWaypointView w = {point, altitude, 0, 0};
      waypoints->insert(waypoints->begin() + index, w);
      inserted->push_back(w);
    };
    // Reaching a waypoint also removes those before it: with uploaded sequences 4, 5, 6, reaching
    // 5 leaves only 6. The search ends at the first waypoint whose upload state is 0, and without
    // a match nothing is removed.
    droneLinkServices.removeReachedWaypoints = [](WaypointMissionEditor*, u32 sequence) {
      for (size_t i = 0; i < waypoints->size() && (*waypoints)[i].uploadState != 0; ++i) {
        if ((*waypoints)[i].uploadSequence == sequence) {
          waypoints->erase(waypoints->begin(), waypoints->begin() + (long)i + 1);
          return;
        }
      }
    };
    droneLinkServices.logMissionStart = [](FlightLogger*, i64, const WaypointMissionEditor*, const TransectRegion*,
                                           const Preferences*) { ++*missionStarts; };
    droneLinkServices.getElevation = [](ElevationMapLoader*, const LngLat* p, f32 fallback) {
      // An empty std::function tests false, so without terrain the caller gets its own fallback
      // back.
      return *terrain ? (*terrain)(*p) : fallback;
    };
  }
  void add(f64 longitude, f64 latitude, f64 altitude) {
    MapPoint point = {longitudeToMapX(longitude, 0), latitudeToMapY(latitude)};
    own.push_back(MissionWaypointView{point, altitude, 0, 0});
  }
};

struct Px4Fixture : ::testing::Test {
  RecordedServices services;
  // Constructed after the services above, so its entries in the service table are set last.
  TestMissionEditor editor;
  HeapRecord<Drone> drone;
  HeapRecord<Socket> socket;
  HeapRecord<LinkStatistics> out;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  LngLat groundStation = {};
  i64 wallTime = UnixEpochMsSince1601 + 1704067200000ll;  // 2024-01-01 00:00:00 UTC
  Px4ControlState* px4() { return &drone->px4; }
  VehicleState* v() { return &drone->vehicle; }

  void SetUp() override {
    socket->testMode = 1;
    const u8 loopback[4] = {127, 0, 0, 1};
    drone->linkAddress = makeAddressRecord(AddressFamilyIpv4, loopback, 14550);
    v()->autopilotKind = AutopilotPx4;
    v()->autopilotSenderIds = Px4AutopilotIds;
  }
  u32 take(u32 messageId, const std::vector<u8>& payload, i64 now, int version = 2) {
    MavlinkFrame f = frameOf(Px4AutopilotIds, messageId, payload, version);
    return handlePx4Message(&f, px4(), v(), &drone->parameters, nullptr, &drone->linkAddress, socket.get(),
                            &drone->linkSequence, OwnIds, out.get(), now);
  }
  // The first four payload bytes are the custom mode, in which PX4 keeps the main mode in byte 2
  // and the sub mode in byte 3. The frame goes out as MAVLink 1.
  void heartbeat(u8 baseMode, u8 status, u8 mainMode, u8 subMode, i64 now) {
    take(0, PayloadBytes(9).put<u8>(2, mainMode).put<u8>(3, subMode).put<u8>(4, 2).put<u8>(5, 12)
                .put<u8>(6, baseMode).put<u8>(7, status).bytes, now, 1);
  }
  void landed(u8 state, i64 now) { take(245, PayloadBytes(2).put<u8>(1, state).bytes, now); }
  void control(i64 now) {
    // Zero means nothing was heard yet; a test that sent no frame first starts as if the vehicle
    // had just been heard.
    if (v()->lastMessageTime == 0) v()->lastMessageTime = now;
    controlPx4FlightController(px4(), v(), mixer.get(), clips.clips, nullptr, groundStation, nullptr, nullptr,
                               nullptr, &preferences, &drone->parameters, &drone->linkAddress, socket.get(),
                               &drone->linkSequence, OwnIds, out.get(), now, wallTime);
    // Mission requests last for one controller call, so a test sets them again for each frame that
    // needs them.
    v()->startMissionRequest = v()->stopMissionRequest = 0;
  }
  // Every message queued since the last call; the ring is emptied.
  std::vector<SentMessage> sent() {
    std::vector<SentMessage> found;
    // The slots from the read index up to the write index are waiting, with wraparound; equal
    // indices mean an empty ring.
    for (u8 i = socket->readIndex; i != socket->writeIndex; i = (u8)((i + 1) % SendRingSlotCount)) {
      const SendSlot& slot = socket->sendRing[i];
      MavlinkFrame f = {};
      parseMavlinkBytes(&f, slot.data, 0, (i32)slot.writer.position);
      EXPECT_TRUE(f.ready);
      found.push_back(SentMessage{f.version, f.senderIds, f.messageId,
                                  std::vector<u8>(f.payload, f.payload + f.payloadLength)});
    }
    socket->readIndex = socket->writeIndex;
    return found;
  }
  // This drains the whole ring, so messages with other ids are lost to later calls.
  std::vector<SentMessage> sent(u32 messageId) {
    std::vector<SentMessage> all = sent(), some;
    for (const SentMessage& m : all) {
      if (m.messageId == messageId) some.push_back(m);
    }
    return some;
  }
  // One slot stays free in a full ring, as equal indices would read as empty: with the read index
  // at 0 the write index becomes the slot count minus 1. No slot is filled, so call emptyRing
  // before reading with sent.
  void fillRing() { socket->writeIndex = (u8)((socket->readIndex + SendRingSlotCount - 1) % SendRingSlotCount); }
  void emptyRing() { socket->readIndex = socket->writeIndex; }
  std::string status() { return std::string((const char*)v()->missionStatusText.text, v()->missionStatusText.length); }
};
