// Receive routing: what is logged and framed, which HEARTBEAT makes the
// autopilot and how the link stays locked to it, address learning, the
// reboot, and frames that datagram and stream framing must not lose.
#include "DroneLink/DroneLinkHandlers.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/MavlinkIds.h"
#include "Payloads/PayloadPacket.h"
#include "Network/Address.h"
#include "TestSupport.h"

namespace {

const u16 Px4Ids = 1 << 8 | 1;

std::vector<u8> heartbeat(u16 senderIds, u8 type, u8 autopilot, u8 sequence = 0, u32 customMode = 0) {
  PayloadBytes p(9);
  p.put<u32>(0, customMode).put<u8>(4, type).put<u8>(5, autopilot).put<u8>(6, 81).put<u8>(7, 3).put<u8>(8, 3);
  return makeFrame(1, sequence, senderIds, 0, p.bytes);
}

std::vector<u8> sysStatus(u16 senderIds, u16 millivolts = 16800) {
  return makeFrame(2, 0, senderIds, 1, PayloadBytes(31).put<u16>(14, millivolts).bytes);
}

std::vector<u8> position(u16 senderIds, u32 bootMs, i32 lat = 100000000, i32 lon = 200000000) {
  PayloadBytes p(28);
  p.put<u32>(0, bootMs).put<i32>(4, lat).put<i32>(8, lon);
  return makeFrame(2, 0, senderIds, 33, p.bytes);
}

struct ReceiveFixture : ::testing::Test {
  RecordedServices services;
  HeapRecord<Drone> drone;
  HeapRecord<LinkStatistics> in, out;
  HeapRecord<Socket> socket;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  TakeoffLocation takeoff = {};
  Preferences preferences = defaultPreferences();
  AddressRecord vehicle = ipv4(192, 168, 4, 1, 14555);
  void SetUp() override { socket->testMode = 1; }
  u32 feed(const std::vector<u8>& bytes, i64 now, const AddressRecord* source = nullptr,
           MavlinkFrame* stream = nullptr, u16 simulatorPort = 0, ByteWriter* wholeFrames = nullptr) {
    return processDroneLinkBytes(source ? *source : vehicle, bytes.data(), (i32)bytes.size(), simulatorPort,
                                 socket.get(), out.get(), in.get(), mixer.get(), clips.clips, &takeoff, drone.get(),
                                 nullptr, &preferences, nullptr, nullptr, nullptr, now, 0, stream, wholeFrames);
  }
  u32 received(u16 senderIds) {
    for (i32 i = 0; i < in->entryCount; ++i) {
      if (in->entries[i].senderIds == senderIds) return in->entries[i].received;
    }
    return 0;
  }
};

TEST_F(ReceiveFixture, FirstByteDecidesWhatIsLoggedAndFramed) {
  drone->linkAddress = vehicle;
  std::vector<u8> notMavlink = {0x55, 1, 2, 3};
  std::vector<u8> rssi = {19, 0, 42};
  EXPECT_EQ(feed(notMavlink, Second), 0u);
  EXPECT_EQ(feed(rssi, Second), 0u);
  std::vector<u8> mavlink = heartbeat(Px4Ids, 2, 12);
  feed(mavlink, Second);
  EXPECT_EQ(services.types(), (std::vector<u32>{FlightLogSilvusRssiReport, FlightLogIncomingMavlink}));
  EXPECT_EQ(services.ownEntries[0].bytes, rssi);
  EXPECT_EQ(services.ownEntries[1].bytes, mavlink);
  EXPECT_EQ(in->entryCount, 1);  // only the MAVLink datagram was framed
}

// Any host that reaches the socket is read, but only the vehicle's own
// datagrams are written to the flight log: those from the link's address,
// the one that makes a learned address the vehicle's among them.
TEST_F(ReceiveFixture, OnlyTheVehiclesDatagramsReachTheFlightLog) {
  AddressRecord stranger = ipv4(192, 168, 4, 9, 14555);
  AddressRecord vehiclesOtherPort = ipv4(192, 168, 4, 1, 14556);
  std::vector<u8> rssi = {19, 0, 42};
  std::vector<u8> strangersStatus = sysStatus(9 << 8 | 1, 9000);
  std::vector<u8> vehiclesHeartbeat = heartbeat(Px4Ids, 2, 12);
  // A learned address: nothing is the vehicle's until its HEARTBEAT.
  feed(rssi, Second, &stranger);
  feed(strangersStatus, Second, &stranger);
  feed(vehiclesHeartbeat, Second);
  EXPECT_EQ(received(9 << 8 | 1), 1u) << "read all the same";
  ASSERT_TRUE(isSameAddress(drone->linkAddress, vehicle));
  EXPECT_EQ(services.types(), (std::vector<u32>{FlightLogIncomingMavlink}));
  EXPECT_EQ(services.ownEntries[0].bytes, vehiclesHeartbeat);
  // Then its address only, port and all.
  struct Case {
    const AddressRecord* source;
    const std::vector<u8>* bytes;
    u32 logged;  // entry type, 0 for none
  } cases[] = {
      {&stranger, &rssi, 0},
      {&stranger, &strangersStatus, 0},
      {&vehiclesOtherPort, &rssi, 0},
      {&vehicle, &rssi, FlightLogSilvusRssiReport},
      {&vehicle, &vehiclesHeartbeat, FlightLogIncomingMavlink},
  };
  for (const Case& c : cases) {
    size_t before = services.ownEntries.size();
    feed(*c.bytes, 2 * Second, c.source);
    if (c.logged == 0) {
      EXPECT_EQ(services.ownEntries.size(), before) << cString(stringFromSocketAddress(*c.source));
    } else {
      ASSERT_EQ(services.ownEntries.size(), before + 1);
      EXPECT_EQ(services.ownEntries.back().type, c.logged);
      EXPECT_EQ(services.ownEntries.back().bytes, *c.bytes);
    }
  }
  // A stream's one far end is the vehicle.
  MavlinkFrame stream = {};
  size_t before = services.ownEntries.size();
  feed(strangersStatus, 3 * Second, &stranger, &stream);
  EXPECT_EQ(services.ownEntries.size(), before + 1);
}

TEST_F(ReceiveFixture, WhichHeartbeatMakesTheAutopilot) {
  struct Case {
    const char* name;
    u16 senderIds;
    u8 type, autopilot;
    u32 kind, frameKind;
    bool taken;
  };
  const Case cases[] = {
      {"PX4 quadcopter", Px4Ids, 2, 12, AutopilotPx4, 0, true},
      {"ArduPilot hexacopter", Px4Ids, 13, 3, AutopilotArduPilot, 2, true},
      {"tricopter of another autopilot", 7 << 8 | 1, 15, 4, AutopilotOther, 1, true},
      {"octocopter: frame kind kept", Px4Ids, 14, 12, AutopilotPx4, 2, true},
      {"a ground station", Px4Ids, 6, 8, 0, 0, false},
      {"component 2", 1 << 8 | 2, 2, 12, 0, 0, false},
  };
  for (const Case& c : cases) {
    memset(drone.get(), 0, sizeof(Drone));
    drone->vehicle.frameKind = 2;  // from an earlier vehicle
    preferences.mostRecentFlightControllerFirmwareType = 9;
    feed(heartbeat(c.senderIds, c.type, c.autopilot), 5 * Second);
    const VehicleState& v = drone->vehicle;
    EXPECT_EQ(v.autopilotSenderIds, c.taken ? c.senderIds : 0) << c.name;
    if (!c.taken) {
      EXPECT_EQ(preferences.mostRecentFlightControllerFirmwareType, 9u) << c.name;
      continue;
    }
    EXPECT_EQ(v.autopilotKind, c.kind) << c.name;
    EXPECT_EQ(v.frameKind, c.frameKind) << c.name;
    EXPECT_EQ(preferences.mostRecentFlightControllerFirmwareType, c.kind) << c.name;
    EXPECT_EQ(preferences.mostRecentMultirotorConfiguration, c.frameKind) << c.name;
    EXPECT_EQ(v.lastMessageTime, 5 * Second) << c.name;
    EXPECT_EQ(drone->heartbeatCopy.copy.writer.position, 17) << c.name;
  }
}

TEST_F(ReceiveFixture, TheFirstAutopilotKeepsTheLinkUntilItFallsSilent) {
  AddressRecord intruder = ipv4(192, 168, 4, 99, 14555);
  const u16 otherIds = 2 << 8 | 1;
  feed(heartbeat(Px4Ids, 2, 12), 10 * Second);
  feed(sysStatus(Px4Ids), 10 * Second);
  EXPECT_TRUE(isSameAddress(drone->linkAddress, vehicle));

  // A second vehicle, and a host posing with the first one's ids: neither
  // takes the link, moves its address or reaches the vehicle state.
  feed(heartbeat(otherIds, 2, 3), 11 * Second, &intruder);
  feed(heartbeat(Px4Ids, 2, 3), 11 * Second, &intruder);
  feed(sysStatus(Px4Ids, 9000), 11 * Second, &intruder);
  feed(position(Px4Ids, 5000), 11 * Second, &intruder);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
  EXPECT_EQ(drone->vehicle.autopilotKind, AutopilotPx4);
  EXPECT_DOUBLE_EQ(drone->vehicle.batteryVoltage, 16.8);
  EXPECT_EQ(drone->vehicle.positionTime, 0);
  EXPECT_TRUE(isSameAddress(drone->linkAddress, vehicle));
  EXPECT_EQ(received(Px4Ids), 5u);  // still counted

  // The first keeps talking for a while; 3 s after its last frame the
  // second takes over once heard as often as a wait lasts (what it sent
  // while the first talked does not count).
  feed(sysStatus(Px4Ids), 12 * Second);
  feed(heartbeat(otherIds, 2, 3), 15 * Second, &intruder);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
  for (i32 i = 1; i < TakeoverHeartbeats; ++i) {
    feed(heartbeat(otherIds, 2, 3), 15 * Second + i, &intruder);
    EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids) << i;
  }
  feed(heartbeat(otherIds, 2, 3), 16 * Second, &intruder);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, otherIds);
  EXPECT_EQ(drone->vehicle.autopilotKind, AutopilotArduPilot);
  feed(sysStatus(otherIds, 12000), 15 * Second + 2, &intruder);
  EXPECT_DOUBLE_EQ(drone->vehicle.batteryVoltage, 12.0);
  EXPECT_TRUE(isSameAddress(drone->linkAddress, intruder));
}

TEST_F(ReceiveFixture, AConfiguredHostWithoutPortAdmitsOnlyThatHost) {
  preferences.mavlinkConnection.droneAddress = ipv4(10, 0, 0, 5, 0);
  AddressRecord other = ipv4(10, 0, 0, 7, 14550);
  AddressRecord configuredHost = ipv4(10, 0, 0, 5, 14551);
  feed(heartbeat(Px4Ids, 2, 12), Second, &other);
  feed(sysStatus(Px4Ids), Second, &other);
  EXPECT_EQ(drone->linkAddress.family, 0);
  memset(drone.get(), 0, sizeof(Drone));
  feed(heartbeat(Px4Ids, 2, 12), Second, &configuredHost);
  feed(sysStatus(Px4Ids), Second, &configuredHost);
  EXPECT_TRUE(isSameAddress(drone->linkAddress, configuredHost));
  // The simulator's link never learns.
  memset(drone.get(), 0, sizeof(Drone));
  feed(heartbeat(Px4Ids, 2, 12), Second, &configuredHost, nullptr, 50403);
  feed(sysStatus(Px4Ids), Second, &configuredHost, nullptr, 50403);
  EXPECT_EQ(drone->linkAddress.family, 0);
}

TEST_F(ReceiveFixture, PayloadTrafficFromElsewhereCannotPoseAsTheVehicle) {
  // With a configured port the link update lets a datagram from another
  // source in when it starts with payload traffic; a vehicle HEARTBEAT
  // behind it does not make that source the autopilot.
  preferences.mavlinkConnection.droneAddress = vehicle;
  drone->linkAddress = vehicle;
  AddressRecord other = ipv4(192, 168, 4, 77, 14550);
  PayloadBytes encapsulated(255);
  const u8 packet[] = {0xB7, 7, 0, 1, 20};
  encapsulated.bytes.assign(packet, packet + 5);
  u16 check = computePayloadChecksum(packet, 0, 5);
  encapsulated.bytes.push_back((u8)(check >> 8));
  encapsulated.bytes.push_back((u8)check);
  feed(concat({makeFrame(1, 0, 9 << 8 | 1, 131, encapsulated.bytes), heartbeat(9 << 8 | 1, 2, 12)}), Second, &other);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, 0);
  EXPECT_EQ(received(9 << 8 | 1), 2u);
  feed(heartbeat(Px4Ids, 2, 12), Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
}

TEST_F(ReceiveFixture, ARebootClearsTheDroneUntilTheNextHeartbeat) {
  feed(heartbeat(Px4Ids, 2, 12), 700 * Second);
  drone->vehicle.modeClass = FlightModeDisarmed;
  feed(position(Px4Ids, 600000), 700 * Second);
  EXPECT_NE(drone->vehicle.positionTime, 0);
  feed(position(Px4Ids, 1000), 701 * Second);
  // Cleared but for who held the link, when it was last heard and where it
  // is, and when the link last brought a frame.
  HeapRecord<Drone> zero;
  EXPECT_TRUE(isSameAddress(drone->linkAddress, vehicle));
  zero->linkAddress = drone->linkAddress;
  zero->rebootedAutopilotSenderIds = Px4Ids;
  zero->rebootedAutopilotHeardTime = 701 * Second;  // the frame that told of the reboot
  zero->lastFrameTime = 701 * Second;
  EXPECT_EQ(memcmp(drone.get(), zero.get(), sizeof(Drone)), 0);
  feed(sysStatus(Px4Ids), 702 * Second);
  EXPECT_EQ(drone->vehicle.lastMessageTime, 0);  // not handled
  feed(heartbeat(Px4Ids, 2, 12), 703 * Second);
  feed(sysStatus(Px4Ids), 703 * Second);
  EXPECT_DOUBLE_EQ(drone->vehicle.batteryVoltage, 16.8);
}

// A second autopilot heard through the same link (one radio, one address)
// never takes the link from the vehicle being flown.
TEST_F(ReceiveFixture, ARebootedAutopilotGetsTheLinkBackBeforeASecondOne) {
  const u16 secondIds = 2 << 8 | 1;
  feed(heartbeat(Px4Ids, 2, 12), 700 * Second);
  feed(position(Px4Ids, 600000), 700 * Second);
  feed(position(Px4Ids, 1000), 701 * Second);  // rebooted
  ASSERT_EQ(drone->vehicle.autopilotSenderIds, 0);
  feed(heartbeat(secondIds, 2, 12), 702 * Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, 0) << "the rebooted one was heard 1 s ago";
  feed(heartbeat(Px4Ids, 2, 12), 703 * Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
  EXPECT_EQ(drone->rebootedAutopilotSenderIds, 0);

  // Silent for 3 s, it leaves the link to the other, once the other was
  // heard as often as a wait lasts; a frame of its own in between, a loss
  // burst's end, starts the count again.
  feed(position(Px4Ids, 500), 704 * Second);
  feed(heartbeat(secondIds, 2, 12), 707 * Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
  for (i32 i = 1; i < TakeoverHeartbeats; ++i) feed(heartbeat(secondIds, 2, 12), 707 * Second + i);
  feed(position(Px4Ids, 500), 708 * Second);
  feed(heartbeat(secondIds, 2, 12), 711 * Second + 1);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
  for (i32 i = 1; i < TakeoverHeartbeats; ++i) feed(heartbeat(secondIds, 2, 12), 712 * Second + i);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, secondIds);
}

TEST_F(ReceiveFixture, AtStartAnArmedAutopilotTakesTheLinkBeforeAGroundedOne) {
  const u16 groundedIds = 2 << 8 | 1;
  auto armedHeartbeat = [](u16 senderIds) {
    PayloadBytes p(9);
    p.put<u32>(0, 0).put<u8>(4, 2).put<u8>(5, 12).put<u8>(6, 81 | MavModeFlagSafetyArmed).put<u8>(7, 4).put<u8>(8, 3);
    return makeFrame(1, 0, senderIds, 0, p.bytes);
  };
  struct Case {
    const char* what;
    bool groundedFirst;
    i64 at;  // after the start
    u16 expected;
  } cases[] = {
      {"a grounded one waits while the armed one may still be heard", true, Second, Px4Ids},
      {"the armed one first", false, Second, Px4Ids},
      {"past the wait a grounded one heard as often as the wait lasts takes it", true, 3 * Second, groundedIds},
  };
  for (const Case& c : cases) {
    memset(drone.get(), 0, sizeof(Drone));
    drone->armedOnlyLockUntil = 10 * Second + 3 * Second;
    i64 now = 10 * Second + c.at;
    for (i32 i = 0; c.groundedFirst && i < TakeoverHeartbeats; ++i) feed(heartbeat(groundedIds, 2, 12), now);
    feed(armedHeartbeat(Px4Ids), now);
    if (!c.groundedFirst) feed(heartbeat(groundedIds, 2, 12), now);
    EXPECT_EQ(drone->vehicle.autopilotSenderIds, c.expected) << c.what;
  }
  // With no armed one heard, the grounded one has the link once the wait is
  // over; the program's wait starts with the first vehicle HEARTBEAT heard,
  // however late its first frames run.
  memset(drone.get(), 0, sizeof(Drone));
  drone->armedOnlyLockUntil = ArmedOnlyLockFromFirstHeartbeat;
  for (i64 at = 40; at < 43; ++at) {
    feed(heartbeat(groundedIds, 2, 12), at * Second);
    EXPECT_EQ(drone->vehicle.autopilotSenderIds, 0) << at;
  }
  feed(heartbeat(groundedIds, 2, 12), 43 * Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, groundedIds);

  // One long frame lets the wait's time pass at once: the datagrams held up
  // behind it still give the armed one its turns before a grounded one was
  // heard as often as the wait lasts, and a grounded one heard once too
  // seldom does not take the link, however late it is.
  memset(drone.get(), 0, sizeof(Drone));
  drone->armedOnlyLockUntil = ArmedOnlyLockFromFirstHeartbeat;
  feed(heartbeat(groundedIds, 2, 12), 40 * Second);
  for (i32 i = 2; i < TakeoverHeartbeats; ++i) feed(heartbeat(groundedIds, 2, 12), 50 * Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, 0);
  feed(armedHeartbeat(Px4Ids), 50 * Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
}

TEST_F(ReceiveFixture, AGimbalHeartbeatAndRemoteIdAndSystem42) {
  feed(heartbeat(1 << 8 | 154, 26, 8, 0, 5), Second);
  EXPECT_EQ(drone->gimbalStatusFlag, 1u);
  PayloadBytes basic(44);
  basic.put<u8>(22, 1).put<u8>(23, 2).text(24, "SERIAL-0123456789ABC");
  feed(makeFrame(2, 0, Px4Ids, 12900, basic.bytes), Second);
  EXPECT_EQ(drone->remoteIdBasicId[0], 1);
  EXPECT_EQ(memcmp(drone->remoteIdBasicId + 2, "SERIAL-0123456789ABC", 20), 0);
  feed(makeFrame(1, 0, 42 << 8 | 7, 109, PayloadBytes(9).put<u8>(4, 0xB0).bytes), 2 * Second);
  EXPECT_EQ(drone->system42RadioTime, 2 * Second);
  EXPECT_EQ(drone->system42RadioSignal, 80u);
  feed(heartbeat(42 << 8 | 100, 30, 8), 3 * Second);
  EXPECT_EQ(drone->system42CameraTime, 3 * Second);
}

TEST_F(ReceiveFixture, AFrameBehindAFalseStartInTheSameDatagramIsRouted) {
  // A false start byte whose length byte claims 255 bytes, then a whole
  // HEARTBEAT: nothing more comes after the datagram, so the framer must not
  // wait for the rest of the false frame.
  std::vector<u8> garbage = {0xFE, 0xFF, 1, 2, 3, 4, 5};
  std::vector<u8> datagram = concat({garbage, heartbeat(Px4Ids, 2, 12)});
  feed(datagram, Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
  // Two false starts and two frames.
  memset(drone.get(), 0, sizeof(Drone));
  datagram = concat({garbage, heartbeat(Px4Ids, 2, 12), std::vector<u8>{0xFD, 0xF0, 9}, sysStatus(Px4Ids)});
  feed(datagram, 2 * Second);
  EXPECT_DOUBLE_EQ(drone->vehicle.batteryVoltage, 16.8);
}

TEST_F(ReceiveFixture, AStreamCarriesFramesAcrossReads) {
  MavlinkFrame stream = {};
  std::vector<u8> bytes = concat({heartbeat(Px4Ids, 2, 12, 1), sysStatus(Px4Ids), position(Px4Ids, 5000)});
  // Cut every 7 bytes, and reads that do not start a frame. Relay peers
  // get the whole frames again, in wire form.
  std::vector<u8> relayed;
  for (size_t at = 0; at < bytes.size(); at += 7) {
    std::vector<u8> read(bytes.begin() + (long)at, bytes.begin() + (long)std::min(bytes.size(), at + 7));
    u8 copy[7000];
    ByteWriter wholeFrames = makeByteWriter(copy, sizeof copy);
    feed(read, Second, nullptr, &stream, 0, &wholeFrames);
    relayed.insert(relayed.end(), copy, copy + wholeFrames.position);
  }
  EXPECT_EQ(relayed, bytes);
  EXPECT_EQ(received(Px4Ids), 3u);
  EXPECT_NE(drone->vehicle.positionTime, 0);
  // Every read was logged as it came.
  EXPECT_EQ(services.ownEntries.size(), (bytes.size() + 6) / 7);
}

TEST_F(ReceiveFixture, WhatTheAutopilotsHandlerTakesGoesNoFurther) {
  // Until the autopilot handlers land, the vehicle-state handler is the first
  // taker: a handled SYS_STATUS is counted and reaches no later handler.
  feed(heartbeat(Px4Ids, 2, 12), Second);
  feed(sysStatus(Px4Ids), Second);
  EXPECT_EQ(received(Px4Ids), 2u);
  // An ADS-B report from the autopilot's ids is not the vehicle state's: it
  // reaches the traffic list.
  PayloadBytes adsb(38);
  adsb.put<u32>(0, 0xABC).put<i32>(4, 100000000).put<i32>(8, 100000000);
  feed(makeFrame(1, 0, Px4Ids, 246, adsb.bytes), Second);
  EXPECT_EQ(drone->adsb.occupancy, 1u);
}

// A Nimbril dropper's status (state 3, no drops) from a payload board of the
// vehicle's system, carried in ENCAPSULATED_DATA.
std::vector<u8> nimbrilStatus() {
  std::vector<u8> packet = {0xB7, 9, 0, 1, PayloadNimbrilStatus, 3, 0};
  u16 check = computePayloadChecksum(packet.data(), 0, (i64)packet.size());
  packet.push_back((u8)(check >> 8));
  packet.push_back((u8)check);
  PayloadBytes encapsulated(255);
  for (size_t i = 0; i < packet.size(); ++i) encapsulated.put<u8>(2 + i, packet[i]);
  return makeFrame(1, 0, 1 << 8 | 25, EncapsulatedDataId, encapsulated.bytes);
}

std::vector<u8> adsbReport() {
  PayloadBytes adsb(38);
  adsb.put<u32>(0, 0xABC).put<i32>(4, 100000000).put<i32>(8, 100000000);
  return makeFrame(1, 0, 9 << 8 | 1, 246, adsb.bytes);
}

const u16 CameraIds = 1 << 8 | 100;

bool hasCameraSlot(const Drone* drone, u16 senderIds) {
  for (const CameraSlot& slot : drone->cameraSlots.slots) {
    if (slot.senderIds == senderIds) return true;
  }
  return false;
}

// The handlers the test program installed at its start reach the frames the
// link receives: a camera's HEARTBEAT takes a camera slot and a payload
// board's status sets the payload kind.
TEST_F(ReceiveFixture, CameraAndPayloadFramesReachTheirHandlers) {
  feed(heartbeat(Px4Ids, 2, 12), Second);
  feed(heartbeat(CameraIds, MavTypeCamera, 8), Second);
  feed(nimbrilStatus(), Second);
  EXPECT_TRUE(hasCameraSlot(drone.get(), CameraIds));
  EXPECT_EQ(drone->payload.kind, (u32)PayloadKindNimbril);
  EXPECT_EQ(drone->payload.nimbrilState.state, 3);
  EXPECT_EQ(preferences.mostRecentPayloadType, (u32)PayloadKindNimbril);
}

// Without the cameras' and payloads' handlers the link still takes its
// vehicle and passes what they would have taken on to the traffic list.
TEST_F(ReceiveFixture, TheLinkRunsWithAnEmptyHandlerTable) {
  struct EmptyTable {
    DroneLinkHandlers kept = droneLinkHandlers;
    EmptyTable() { droneLinkHandlers = DroneLinkHandlers{}; }
    ~EmptyTable() { droneLinkHandlers = kept; }
  } empty;
  feed(heartbeat(Px4Ids, 2, 12), Second);
  feed(heartbeat(CameraIds, MavTypeCamera, 8), Second);
  feed(nimbrilStatus(), Second);
  feed(adsbReport(), Second);
  EXPECT_EQ(drone->vehicle.autopilotSenderIds, Px4Ids);
  EXPECT_FALSE(hasCameraSlot(drone.get(), CameraIds));
  EXPECT_EQ(drone->payload.kind, 0u);
  EXPECT_EQ(drone->adsb.occupancy, 1u);
  EXPECT_EQ(received(CameraIds), 1u);
}

}  // namespace
