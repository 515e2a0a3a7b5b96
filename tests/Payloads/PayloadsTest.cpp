// The payloads: the writer pair against the parser, the dispatcher with its
// sender check and the carrier whose trailing zeros MAVLink 2 cut, the Aurex
// and Talvik rules and commands, the strobe, router, Nimbril, rangefinders
// and the RECCO audio.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DroneLink/DroneTestSupport.h"
#include "Payloads/PayloadState.h"
#include "Foundation/ByteWriter.h"
#include "Platform/PlatformTestSupport.h"
#include "Platform/SaveQueue.h"
#include "TestSupport.h"

namespace {

// Builds payload packets byte by byte, hands them to the handlers as MAVLink message 131 would
// carry them, and checks the stored state, the drop records and the commands queued in return.
// Most tests share a fixture: deliver wraps a packet in a carrier for the dispatcher, control runs
// one driver step, and sent reads back what was put in the socket's send ring. Time is a number of
// microseconds passed in by the test, so ages and periods are exact and no test sleeps. State
// carries over between calls within a test, so their order matters. Sender ids such as this one
// hold the system in the high byte and the component in the low one.
const u16 VehicleIds = 1 << 8 | 1;

// The sequence comes in by value, so the counter that beginPayloadPacket moves on is this copy and
// the caller's stays put. Framing takes 7 bytes, 5 before the body and 2 check bytes after it, so
// a body over 249 bytes overflows the buffer and fails the expectation.
std::vector<u8> packet(u8 sequence, u8 type, const std::vector<u8>& body) {
  u8 bytes[256];
  ByteWriter w = makeByteWriter(bytes, sizeof bytes);
  LengthFieldMark mark = beginPayloadPacket(&w, &sequence, type);
  writeBytes(body.data(), (i64)body.size(), &w);
  // The mark remembers where the length field is, since the length is known only once the body is
  // written. This call must therefore come last, and it also appends the check bytes.
  finishPayloadPacket(&mark, &w);
  EXPECT_FALSE(w.overflow);
  return std::vector<u8>(bytes, bytes + w.position);
}

// High byte first, the order of the multi-byte numbers in the status bodies built here. The audio
// samples in ReccoAudio go the other way round.
std::vector<u8> be16(u16 v) { return {(u8)(v >> 8), (u8)v}; }
std::vector<u8> be32(u32 v) { return {(u8)(v >> 24), (u8)(v >> 16), (u8)(v >> 8), (u8)v}; }

// Makes a full 27-byte status: the state, two 16-bit drop counts, 14 single bytes and a 64-bit
// fault word sent high half first. InformationAndReportTexts relies on the fixed 120 and 55, which
// it expects to read as 12.0 V and 0.55 ml. The default chute value of 20 stays under the high
// temperature mark, so the other tests see no such suffix.
std::vector<u8> aurexStatus(u8 state, i16 a, i16 b, u64 faults = 0, i8 chute = 20, u8 dropping = 0) {
  std::vector<u8> body = {state};
  for (u8 x : be16((u16)a)) body.push_back(x);
  for (u8 x : be16((u16)b)) body.push_back(x);
  body.insert(body.end(), {0, 0, 0, 0, 120, 55, dropping, 0, 0, 0, 0, (u8)chute, 10, 30});
  for (u8 x : be32((u32)(faults >> 32))) body.push_back(x);
  for (u8 x : be32((u32)faults)) body.push_back(x);
  return body;
}

// Makes a full 28-byte status: four 32-bit words, then six bytes for each of two bays, of which
// the igniter and drop latches are the first two. The board number shares the first word with the
// flags as bit 0, so flags passed here must leave that bit clear. Flag 2 is what the texts show as
// flying, and a latch value of 1 shows as loaded.
std::vector<u8> kobaStatus(u32 board, u32 flags, u8 igniter0, u8 drop0, u8 igniter1, u8 drop1, u32 hard = 0,
                           u32 soft = 0) {
  std::vector<u8> body;
  for (u8 x : be32(flags | board)) body.push_back(x);
  for (u8 x : be32(hard)) body.push_back(x);
  for (u8 x : be32(soft)) body.push_back(x);
  for (u8 x : be32(0)) body.push_back(x);
  body.insert(body.end(), {igniter0, drop0, 0, 0, 0, 0, igniter1, drop1, 0, 0, 0, 0});
  return body;
}

AddressRecord boardAddress(u16 port) {
  AddressRecord a = {};
  a.family = AddressFamilyIpv4;
  a.port = port;
  a.address[0] = 127;
  a.address[3] = 1;
  return a;
}

// One queued datagram taken apart: the version and mavlinkSequence come from the outer MAVLink
// frame, the type and body from the payload packet inside it.
struct Sent {
  AddressRecord destination;
  int version;
  u8 mavlinkSequence;
  u8 type;
  std::vector<u8> body;
};

// Holds one vehicle with its drop records, socket, mixer and preferences, built anew for each test
// as gtest does. Nothing resets them within a test, so later steps see the counters, times and
// preferences left by earlier ones.
struct PayloadFixture : ::testing::Test {
  RecordedServices services;
  HeapRecord<Drone> drone;
  HeapRecord<AurexDropLocations> aurexDrops;
  HeapRecord<RozavazeVozoRadurorer> kobaDrops;
  HeapRecord<LinkStatistics> statistics;
  HeapRecord<Socket> socket;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  String logPath = makeString("Flight Logs/2026-12-14 flight.bin");
  // Ring index of the first slot not yet reported by sent(). It is kept between calls so that a
  // packet is handed out once.
  u8 readFrom = 0;

  void SetUp() override {
    socket->testMode = 1;
    VehicleState* v = &drone->vehicle;
    // The same ids as deliver's default sender, so a plain deliver passes the sender check. Tests
    // that set this to 0 act as if no autopilot had been heard.
    v->autopilotSenderIds = VehicleIds;
    v->modeClass = FlightModeArmedOnGround;
    v->positionTime = 1;
    v->position = LngLat{-122.4, 45.3};
  }
  PayloadState* payload() { return &drone->payload; }
  // Wraps the bytes in one message 131 and runs the dispatcher on it. The carrier need not be one
  // whole packet: tests pass two packets at once or a part of one. The wall clock argument is in
  // milliseconds, hence now / 1000. With fromDroneLink 0 the carrier counts as coming from a
  // directly paired payload.
  i32 deliver(const std::vector<u8>& carrier, i64 now, u16 sender = VehicleIds, int version = 1,
              AddressRecord source = boardAddress(14550), u32 fromDroneLink = 1) {
    MavlinkFrame f = frameOf(sender, 131, carrier, version);
    return handlePayloadEncapsulatedData(&f, source, aurexDrops.get(), kobaDrops.get(), &drone->vehicle, mixer.get(),
                                         payload(), &drone->sharedCamera, &preferences.mostRecentPayloadType, 0, now,
                                         13300000000000 + now / 1000, &logPath, fromDroneLink);
  }
  // Runs one driver step. The link points at the drone's own linkSequence, so MAVLink numbering
  // goes on across calls, and it sends as system 255, component 190. What the step queued is read
  // with sent or sentOfType.
  void control(i64 now) {
    PayloadLink link = {boardAddress(14550), socket.get(), &drone->linkSequence, 255 << 8 | 190, statistics.get()};
    controlPayloads(payload(), Px4ModeNotAnnounced, &drone->vehicle, mixer.get(), clips.clips, &preferences,
                    aurexDrops.get(), nullptr, &link, now);
  }
  // The payload packets queued since the last call.
  std::vector<Sent> sent() {
    std::vector<Sent> out;
    // The index wraps with the ring, and equal indices mean there is nothing new. A second call
    // with no control in between returns an empty list.
    for (; readFrom != socket->writeIndex; readFrom = (u8)((readFrom + 1) % SendRingSlotCount)) {
      const SendSlot& slot = socket->sendRing[readFrom];
      MavlinkFrame f = {};
      parseMavlinkBytes(&f, slot.data, 0, (i32)slot.writer.position);
      EXPECT_TRUE(f.ready);
      EXPECT_EQ(f.messageId, 131u);
      PayloadPacketParser parser = {};
      parsePayloadPackets(&parser, f.payload, 0, f.payloadLength);
      EXPECT_TRUE(parser.ready);
      // The 7 bytes are the packet's framing, so this holds when the carrier contains exactly one
      // packet and no padding.
      EXPECT_EQ(f.payloadLength, parser.bodyLength + 7);
      out.push_back(Sent{slot.destination, f.version, f.sequence, parser.type,
                         std::vector<u8>(parser.body, parser.body + parser.bodyLength)});
    }
    return out;
  }
  // Reads everything through sent() and drops the packets of other types for good. Asking for a
  // second type after the same step therefore finds nothing; use sent() when both matter.
  std::vector<Sent> sentOfType(u8 type) {
    std::vector<Sent> all = sent(), out;
    for (const Sent& s : all) {
      if (s.type == type) out.push_back(s);
    }
    return out;
  }
};

TEST(PayloadPacketWriter, EveryTypeRoundTripsSplitAtEveryByte) {
  u8 sequence = 255;
  std::vector<std::vector<u8>> packets;
  for (u32 type = 0; type <= 21; ++type) {
    // Lengths run from 0 for type 0 to 231 for type 21, so an empty body is covered and the
    // largest packet, 238 bytes, still fits the helper's buffer.
    std::vector<u8> body(type * 11 % 249);
    // The pattern puts framing values inside bodies. For type 21, byte 30 is 30 * 31 + 21 = 951,
    // which is 0xB7 modulo 256, the same value that opens a packet; the parser must not start over
    // there.
    for (size_t i = 0; i < body.size(); ++i) body[i] = (u8)(i * 31 + type);
    packets.push_back(packet(sequence, (u8)type, body));
    u8 s = sequence;
    std::vector<u8> again(300);
    ByteWriter w = makeByteWriter(again.data(), (i64)again.size());
    LengthFieldMark mark = beginPayloadPacket(&w, &s, (u8)type);
    EXPECT_EQ(s, (u8)(sequence + 1));  // the sender's counter moves on, 255 wraps to 0
    (void)mark;
    ++sequence;
  }
  for (const std::vector<u8>& p : packets) {
    // Both ends are included: cut 0 gives the parser nothing at first, and cut p.size() gives it
    // the whole packet in one call. The parser keeps its progress between the two calls, as it
    // must when a packet spans carriers.
    for (size_t cut = 0; cut <= p.size(); ++cut) {
      PayloadPacketParser parser = {};
      i64 at = parsePayloadPackets(&parser, p.data(), 0, (i64)cut);
      EXPECT_EQ(at, (i64)cut);
      // A parser that is ready already holds the packet, which here happens when cut is the full
      // size, so it is not called again.
      if (!parser.ready) parsePayloadPackets(&parser, p.data(), (i64)cut, (i64)p.size());
      ASSERT_TRUE(parser.ready) << cut;
      EXPECT_EQ(parser.type, p[4]);
      EXPECT_EQ(parser.sequence, p[2]);
      // Five bytes come before the body and two check bytes after it, which is why the comparison
      // leaves out both ends.
      EXPECT_EQ(std::vector<u8>(parser.body, parser.body + parser.bodyLength),
                std::vector<u8>(p.begin() + 5, p.end() - 2));
    }
  }
  EXPECT_EQ(packets[1][2], 0);  // 255, then 0
  // Pins the bytes themselves, since a round trip would still pass if writer and parser changed
  // together. The second byte is the length of the whole packet, 7 for an empty body; the sequence
  // is the third, the type the fifth, and the last two are the check.
  EXPECT_EQ(packet(0, 1, {}), (std::vector<u8>{0xB7, 0x07, 0x00, 0x01, 0x01, 0x0E, 0xD5}));

  // Five header bytes and the three of the body fill the 8 exactly, so the two check bytes are the
  // first thing that has no room.
  u8 tight[8];
  ByteWriter w = makeByteWriter(tight, sizeof tight);
  u8 s = 0;
  LengthFieldMark mark = beginPayloadPacket(&w, &s, 1);
  writeBytes("abc", 3, &w);
  finishPayloadPacket(&mark, &w);
  EXPECT_TRUE(w.overflow);  // the check does not fit: nothing appended
  EXPECT_EQ(w.position, 8);
}

TEST(PayloadPacketWriter, Names) {
  // Besides plain lookups, the rows test numbers that have no name: 0, then 22 and 159, which lie
  // in the gap between the low numbers and 160. They must give the fallback text, not a null or a
  // neighbour's name.
  const std::pair<u32, const char*> names[] = {{19, "Nimbril Dropper Command"}, {20, "Nimbril Dropper Status"},
                                               {22, "Unrecognized Message"},    {159, "Unrecognized Message"},
                                               {160, "Water Sampler Status"},   {0, "Unrecognized Message"},
                                               {5, "Aurex 2 Status"}};
  for (auto [type, name] : names) EXPECT_STREQ(getPayloadMessageName(type), name) << type;
}

TEST_F(PayloadFixture, DispatcherTakesBothPacketsAndOnlyTheVehiclesSystem) {
  // Message 0 is not a payload carrier, so the dispatcher returns 0 and leaves it to others. The
  // null arguments are fine here because nothing gets as far as using them.
  MavlinkFrame heartbeat = frameOf(VehicleIds, 0, std::vector<u8>(9, 0));
  EXPECT_EQ(handlePayloadEncapsulatedData(&heartbeat, boardAddress(1), aurexDrops.get(), kobaDrops.get(),
                                          &drone->vehicle, nullptr, payload(), nullptr, nullptr, 0, 1, 0, nullptr, 1),
            0);
  std::vector<u8> strobe = packet(0, PayloadStrobeStatus, {2, 1, 1});
  std::vector<u8> both = packet(0, PayloadAurexStatus, aurexStatus(0, 1, 1));
  both.insert(both.end(), strobe.begin(), strobe.end());

  // Another system, and anything before an autopilot is heard: not read, counted.
  EXPECT_EQ(deliver(both, Second, 7 << 8 | 1), 1);
  drone->vehicle.autopilotSenderIds = 0;
  EXPECT_EQ(deliver(both, Second), 1);
  EXPECT_EQ(payload()->ignoredCarriers, 2u);
  EXPECT_EQ(payload()->kind, PayloadKindNone);
  EXPECT_EQ(payload()->strobeState.lastStatusTime, 0);
  drone->vehicle.autopilotSenderIds = VehicleIds;

  // The vehicle's own system, another component (a board): both delivered.
  EXPECT_EQ(deliver(both, 2 * Second, 1 << 8 | 158), 1);
  // The strobe packet came second in the same carrier, yet the kind stays with the Aurex: a strobe
  // status updates its own state without claiming to be the mounted payload.
  EXPECT_EQ(payload()->kind, PayloadKindAurex);
  EXPECT_EQ(preferences.mostRecentPayloadType, 1u);
  EXPECT_EQ(payload()->strobeState.lastStatusTime, 2 * Second);
  EXPECT_EQ(payload()->logRecords[1].copy.time, (i64)(2 * Second));

  // A directly paired payload skips the test.
  drone->vehicle.autopilotSenderIds = 0;
  // The last argument marks the direct pairing. The same carrier with the default value would be
  // ignored, since autopilotSenderIds is 0 and the sender belongs to system 9.
  EXPECT_EQ(deliver(packet(1, PayloadNimbrilStatus, {1, 0}), 3 * Second, 9 << 8, 1, boardAddress(5), 0), 1);
  EXPECT_EQ(payload()->kind, PayloadKindNimbril);
}

TEST_F(PayloadFixture, Version2CarrierCutShortOfItsTrailingZerosIsRestored) {
  // A status whose low check byte is 0: find one by the sequence byte.
  std::vector<u8> p;
  // Tries every sequence with every first body byte until a packet ends in 0. The check bytes
  // depend on both, so about one candidate in 256 will do. The empty() test lets the first round
  // start before there is a packet to look at.
  for (u32 s = 0; s < 256 && (p.empty() || p.back() != 0); ++s) {
    for (u32 x = 0; x < 256; ++x) {
      p = packet((u8)s, PayloadStrobeStatus, {(u8)x, 1, 1});
      if (p.back() == 0) break;
    }
  }
  ASSERT_EQ(p.back(), 0);
  // Removes the last check byte and then any zeros before it, as MAVLink 2 does with the end of a
  // payload. Were both check bytes 0, both would go.
  std::vector<u8> cut(p.begin(), p.end() - 1);
  while (!cut.empty() && cut.back() == 0) cut.pop_back();
  EXPECT_EQ(deliver(cut, Second, VehicleIds, 2), 1);
  EXPECT_EQ(payload()->strobeState.lastStatusTime, Second);

  // A packet that really continues in the next carrier still waits for it.
  std::vector<u8> longer = packet(3, PayloadRouterInformation, std::vector<u8>(40, 'a'));
  // The packet is 47 bytes long, so 20 arrive first and 27 are still owed. Those 27 are real data,
  // and filling them with zeros would spoil the packet, so the parser has to hold the part until
  // the second carrier.
  std::vector<u8> first(longer.begin(), longer.begin() + 20), rest(longer.begin() + 20, longer.end());
  deliver(first, 2 * Second, VehicleIds, 2);
  EXPECT_EQ(payload()->routerBoard.lastMessageTime, 0);
  deliver(rest, 3 * Second, VehicleIds, 2);
  EXPECT_EQ(payload()->routerBoard.lastMessageTime, 3 * Second);
}

TEST_F(PayloadFixture, NimbrilDropsAndShortStatus) {
  drone->vehicle.modeClass = FlightModeFlying;
  // One status body and the number of recorded drops expected after it, counted from the start of
  // the test.
  struct Step {
    std::vector<u8> body;
    i32 entries;
  };
  // The second byte is the dropper's counter. The lone {1} carries none and records nothing, 5
  // gives the first entry, its repeat none, 6 the second, and the jump from 6 to 9 a single third.
  // Falling back to 0 adds nothing. Unlike the Aurex, the first counter seen already makes an
  // entry.
  const Step steps[] = {{{1}, 0}, {{1, 5}, 1}, {{1, 5}, 1}, {{1, 6}, 2}, {{1, 9}, 3}, {{1, 0}, 3}};
  i64 now = Second;
  for (const Step& s : steps) {
    deliver(packet(0, PayloadNimbrilStatus, s.body), now += Second);
    EXPECT_EQ(aurexDrops->realCount, s.entries);
  }
  // Bit 0 stands for entry 0 and marks it as a Nimbril drop within the drop list shared with the
  // Aurex.
  EXPECT_TRUE(aurexDrops->nimbrilBits[0] & 1);
  drone->vehicle.modeClass = FlightModeArmedOnGround;
  // The counter rises to 20, but the vehicle is on the ground, so no drop location is recorded.
  // The kind is still kept.
  deliver(packet(0, PayloadNimbrilStatus, {1, 20}), now += Second);
  EXPECT_EQ(aurexDrops->realCount, 3);
  EXPECT_EQ(payload()->kind, PayloadKindNimbril);

  // Full: no further entry.
  drone->vehicle.modeClass = FlightModeFlying;
  aurexDrops->realCount = AurexDropCapacity;
  // Counter 21 is above the last 20 and the vehicle is flying again, so the full list is the one
  // thing that can hold the entry back.
  deliver(packet(0, PayloadNimbrilStatus, {1, 21}), now += Second);
  EXPECT_EQ(aurexDrops->realCount, AurexDropCapacity);

  // No command before a status; then to the dropper's own address.
  HeapRecord<Drone> other;
  PayloadLink link = {boardAddress(14550), socket.get(), &drone->linkSequence, 1, statistics.get()};
  // Setting the kind by hand is not enough: this record has no status behind it, and the driver
  // must stay silent.
  other->payload.kind = PayloadKindNimbril;
  controlNimbrilDropper(&other->payload.nimbrilState, &preferences, &link, 10 * Second);
  EXPECT_TRUE(sent().empty());
  preferences.nimbrilDropperNumberOfConesLoaded = 12;
  payload()->nimbrilState.dropCounter = 12;
  payload()->nimbrilState.dropCounterTime = now;
  // The first command carries the drop counter 12 and, as its third byte, the 12 loaded cones from
  // the preferences. The second step comes 5.2 s after dropCounterTime, when the counter has gone
  // back to 0 while the cone number stays.
  control(now);
  control(now + 5 * Second + 200000);
  std::vector<Sent> commands = sentOfType(PayloadNimbrilCommand);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].body, (std::vector<u8>{12, 0, 12}));
  EXPECT_EQ(commands[1].body, (std::vector<u8>{0, 0, 12}));
  EXPECT_EQ(commands[0].destination.port, 14550);
}

TEST_F(PayloadFixture, AurexDropsCountersAndCommand) {
  i64 now = 10 * Second;
  drone->vehicle.modeClass = FlightModeFlying;
  struct Step {
    i16 a, b;
    i32 entries;
  };
  // The first status sets the baseline; one entry per rising status.
  const Step steps[] = {{3, 4, 0}, {3, 4, 0}, {4, 4, 1}, {4, 4, 1}, {9, 9, 2}, {0, 0, 2}};
  for (const Step& s : steps) {
    deliver(packet(0, PayloadAurexStatus, aurexStatus(0, s.a, s.b)), now += 100000);
    EXPECT_EQ(aurexDrops->realCount, s.entries);
  }
  // A short status: still the Aurex's, nothing stored.
  deliver(packet(0, PayloadAurexStatus, std::vector<u8>(26, 0xFF)), now += 100000);
  EXPECT_EQ(payload()->aurexState.dropCountA, 0);

  // Information alone leaves the kind as it was; a short one stores nothing.
  HeapRecord<Drone> fresh;
  std::vector<u8> info = {0, 0, 0, 1, 1, 2, 3, 4, 0, 9};
  // Each text is added with its closing zero, because the four strings follow one another without
  // lengths and the zero is what separates them. The last one must land in auxProgrammingDate.
  for (const char* t : {"1.2", "2026-01-01", "0.9", "2025-12-12"}) info.insert(info.end(), t, t + strlen(t) + 1);
  MavlinkFrame f = frameOf(VehicleIds, 131, packet(0, PayloadAurexInformation, info));
  fresh->vehicle.autopilotSenderIds = VehicleIds;
  handlePayloadEncapsulatedData(&f, boardAddress(1), aurexDrops.get(), kobaDrops.get(), &fresh->vehicle, nullptr,
                                &fresh->payload, nullptr, nullptr, 0, now, 0, nullptr, 1);
  EXPECT_EQ(fresh->payload.kind, PayloadKindNone);
  EXPECT_STREQ(cString(fresh->payload.aurexState.auxProgrammingDate), "2025-12-12");

  // Counters: raised twice within 5 s go out as 2, then 0.
  AurexState* a = &payload()->aurexState;
  a->commandCounters[AurexCounterAgitate] = 2;
  a->commandTimes[AurexCounterAgitate] = now;
  control(now);
  std::vector<Sent> first = sentOfType(PayloadAurexCommand);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].body.size(), 16u);
  // The command's counters start at body byte 5, one byte each, in the order of the AurexCounter
  // values.
  EXPECT_EQ(first[0].body[5 + AurexCounterAgitate], 2);
  EXPECT_EQ(first[0].version, 1);
  control(now + 50000);
  EXPECT_TRUE(sentOfType(PayloadAurexCommand).empty());  // within the period
  // A fresh status comes first because the earlier one would be 5 s old, past the age at which the
  // Aurex counts as disconnected. The step after it runs 1 microsecond beyond the counter's 5 s.
  deliver(packet(0, PayloadAurexStatus, aurexStatus(0, 0, 0)), now + 5 * Second);
  control(now + 5 * Second + 1);
  std::vector<Sent> later = sentOfType(PayloadAurexCommand);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].body[5 + AurexCounterAgitate], 0);
}

TEST_F(PayloadFixture, AurexPermissionAndPeriod) {
  AurexState* a = &payload()->aurexState;
  preferences.aurexMaxDropPeriodS = 2;
  preferences.aurexDropSpacingM = 10;
  preferences.aurexGroundDropTimingS = 1.5;
  VehicleState* v = &drone->vehicle;
  // A square of about 1 km around the vehicle.
  PayloadMissionView* m = &payload()->mission;
  // Puts the fence dx degrees east of the vehicle, in map units in which the world is 1 wide. An
  // offset of 0.01 degrees is 0.01 / 360, about 0.000028, which is more than the half side of
  // 0.00002, so the vehicle then lies outside.
  auto fence = [&](f64 dx) {
    m->geofenceCount = 4;
    f64 x = longitudeToMapX(v->position.longitude + dx, 0), y = latitudeToMapY(v->position.latitude);
    const f64 d = 0.00002;
    m->geofence[0] = {x - d, y - d};
    m->geofence[1] = {x + d, y - d};
    m->geofence[2] = {x + d, y + d};
    m->geofence[3] = {x - d, y + d};
  };
  // The flags and period are the first two bytes of the command. Bit 0 of the flags is the drop
  // permission, and the reason is compared just in rows where that bit is clear.
  struct Case {
    const char* name;
    u32 state;
    int fenceAt;  // 0 none, 1 around, 2 away
    f64 east, north;
    f64 maxPeriod;
    u8 flags, period;
    u32 reason;
    u32 bench = 0;  // paired directly: no autopilot was ever heard
  };
  // In order: each row's state follows the row before it.
  const Case cases[] = {
      {"no flight state yet, no geofence", 0, 0, 0, 0, 2, 0, 15, AurexDenyFlightStateUnknown},
      {"no flight state yet, inside", 0, 1, 0, 0, 2, 0, 15, AurexDenyFlightStateUnknown},
      {"ground, outside", 2, 2, 0, 0, 2, 1, 15, 0},
      {"airborne, no geofence", 3, 0, 4, 0, 2, 0, 20, AurexDenyOutsideGeofence},
      {"airborne, inside, 4 m/s", 3, 1, 4, 0, 2, 1, 20, 0},
      {"inside, 10 m/s", 3, 1, 0, 10, 2, 1, 10, 0},
      {"inside, 0.01 m/s, max 30 s", 3, 1, 0.01, 0, 30, 1, 254, 0},
      {"returning, inside", 4, 1, 4, 0, 2, 0, 20, AurexDenyReturning},
      {"away", 3, 2, 4, 0, 2, 0, 20, AurexDenyOutsideGeofence},
      {"state 0 after flight, outside", 0, 2, 0, 0, 2, 0, 15, AurexDenyFlightStateUnknown},
      {"state 0 after flight, inside", 0, 1, 0, 0, 2, 0, 15, AurexDenyFlightStateUnknown},
      {"disarmed", 1, 1, 0, 0, 2, 5, 15, 0},
      {"state 0 after landing", 0, 0, 0, 0, 2, 0, 15, AurexDenyFlightStateUnknown},
      {"on the bench, no geofence", 0, 0, 0, 0, 2, 1, 15, 0, 1},
  };
  i64 now = 10 * Second;
  for (const Case& c : cases) {
    m->geofenceCount = 0;
    if (c.fenceAt) fence(c.fenceAt == 1 ? 0 : 0.01);
    v->modeClass = c.state;
    v->eastVelocity = c.east;
    v->northVelocity = c.north;
    // A bench row clears the autopilot ids and must also deliver with fromDroneLink 0, or the
    // sender check would drop its status.
    v->autopilotSenderIds = c.bench ? 0 : VehicleIds;
    preferences.aurexMaxDropPeriodS = c.maxPeriod;
    a->informationTime = 1;
    // Each row gets a new status one second after the last, so the reasons under test are not
    // hidden by AurexDenyNoStatus and the send period has passed.
    deliver(packet(0, PayloadAurexStatus, aurexStatus(0, 0, 0)), now += Second, VehicleIds, 1, boardAddress(14550),
            c.bench ? 0 : 1);
    control(now);
    std::vector<Sent> s = sentOfType(PayloadAurexCommand);
    ASSERT_EQ(s.size(), 1u) << c.name;
    EXPECT_EQ(s[0].body[0], c.flags) << c.name;
    EXPECT_EQ(s[0].body[1], c.period) << c.name;
    if (!(c.flags & 1)) {
      EXPECT_EQ(a->denyReason, c.reason) << c.name;
    }
  }
  // Speed 0 with spacing 0: byte 0; a stale status withdraws the permission.
  v->autopilotSenderIds = VehicleIds;
  // Spacing 0 over speed 0 has no usable quotient, so the result must be a plain 0. The period is
  // sent whether or not the drop is permitted.
  preferences.aurexDropSpacingM = 0;
  v->modeClass = 3;
  v->eastVelocity = v->northVelocity = 0;
  control(now += Second);
  EXPECT_EQ(sentOfType(PayloadAurexCommand)[0].body[1], 0);
  // The last status is now 4 s old, beyond the 3 s after which the Aurex counts as silent. That
  // reason comes before the missing geofence, which would also deny.
  control(now += 3 * Second);
  EXPECT_EQ(a->denyReason, AurexDenyNoStatus);
}

TEST_F(PayloadFixture, AurexTextsEmergencyReleaseAndAlerts) {
  AurexState* a = &payload()->aurexState;
  i64 now = 10 * Second;
  struct Case {
    u32 state;
    u64 faults;
    u32 reason;
    const char* text;
  };
  // A state other than 0 sets the text first; otherwise the faults do, and in these rows the
  // highest bit gives the name: 1 << 37 | 1 is reported by bit 37, not by bit 0. Bit 3 has no
  // fixed text and is explained by the driver's deny reason. Unlisted states such as 100 and 170
  // are shown by number.
  const Case cases[] = {
      {0, 0, 0, "IDLE"},
      {0, 7ull << 8, 0, "LOST_DRONE_PWM"},
      {0, 3ull << 8, 0, "LOST DRONE PWM 0"},
      {100, 0, 0, "IDLE (STOPPED B/C UNKNOWN ERROR 100)"},
      {97, 0, 0, "IDLE (STOPPED B/C LOST DRONE PWM)"},
      {163, 0, 0, "PUNCTURE MOTOR MOTION ERROR"},
      {170, 0, 0, "UNKNOWN HARD ERROR 170"},
      {0, 1ull << 3, AurexDenyOutsideGeofence, "FLYING OUTSIDE GEOFENCE"},
      {0, 1ull << 3, AurexDenyReturning, "DISALLOWED DRONE MODE"},
      {0, 1ull << 3, AurexDenyNoStatus, "DISARMED DUE TO RECENT DISCONNECTION"},
      {0, 1ull << 3, AurexDenyFlightStateUnknown, "DISARMED DUE TO RECENT DISCONNECTION"},
      {0, 1ull << 37 | 1, 0, "OVER VOLTAGE BATTERY"},
  };
  for (const Case& c : cases) {
    deliver(packet(0, PayloadAurexStatus, aurexStatus((u8)c.state, 0, 0, c.faults)), now);
    // Set by hand after the delivery, since control does not run in this loop and the formatter
    // reads the reason straight from the state.
    a->denyReason = c.reason;
    EXPECT_STREQ(cString(formatAurexStatus(a, now)), c.text) << c.text;
  }
  // 61 is the first value that adds the warning and 60 does not, so the limit itself still counts
  // as normal.
  deliver(packet(0, PayloadAurexStatus, aurexStatus(0, 0, 0, 0, 61)), now);
  EXPECT_STREQ(cString(formatAurexStatus(a, now)), "IDLE    HIGH TEMP");
  deliver(packet(0, PayloadAurexStatus, aurexStatus(0, 0, 0, 0, 60)), now);
  EXPECT_STREQ(cString(formatAurexStatus(a, now)), "IDLE");
  EXPECT_STREQ(cString(formatAurexStatus(a, now + 3 * Second + 1)), "DISCONNECTED");

  // State 163 held: the release is raised 5 s later, in every frame.
  deliver(packet(0, PayloadAurexStatus, aurexStatus(163, 0, 0)), now);
  control(now);
  EXPECT_EQ(a->commandCounters[AurexCounterEmergencyRelease], 0);
  control(now + 4 * Second);
  EXPECT_EQ(a->commandCounters[AurexCounterEmergencyRelease], 0);
  control(now + 5 * Second + 1);
  // Two steps just 1 microsecond apart raise the counter twice, so it counts driver steps, not
  // elapsed time. No newer status came in between: the state last received keeps the timer going.
  control(now + 5 * Second + 2);
  EXPECT_EQ(a->commandCounters[AurexCounterEmergencyRelease], 2);

  // Alert: bit 19 newly set queues the clip once.
  clips.take(mixer.get());
  deliver(packet(0, PayloadAurexStatus, aurexStatus(0, 0, 0, 1ull << 19)), now + 6 * Second);
  control(now + 6 * Second);
  control(now + 7 * Second);
  EXPECT_EQ(clips.take(mixer.get()).size(), 1u);
  std::string hex(64, '\0');
  ByteWriter w = makeByteWriter(hex.data(), (i64)hex.size());
  const u8 bytes[] = {0x0A, 0xFF, 0x00};
  appendHexBytes(bytes, 3, &w);
  // Three bytes give 3 * 2 digits and 2 spaces, 8 characters: the space goes between bytes and not
  // after the last.
  EXPECT_EQ(hex.substr(0, (size_t)w.position), "0A FF 00");
}

TEST_F(PayloadFixture, TalvikDropsPermissionAndCopies) {
  TalvikState* t = &payload()->talvikState;
  VehicleState* v = &drone->vehicle;
  v->modeClass = FlightModeFlying;
  i64 now = 10 * Second;
  AddressRecord r1 = boardAddress(30001), r2 = boardAddress(30002);
  // After the bay word and nine more bytes, the payload number sits at offset 13 and the weight at
  // 17. The rest is padded with zeros up to 28 bytes.
  std::vector<u8> nfc = be32(0);  // front bay
  nfc.insert(nfc.end(), {0, 1, 2, 3, 4, 5, 6, 7, 8});
  for (u8 x : be32(4242)) nfc.push_back(x);
  nfc.push_back(5);
  nfc.resize(28, 0);
  deliver(packet(0, PayloadKobaNfcInfo, nfc), now, VehicleIds, 1, r1);
  EXPECT_EQ(t->nfc[0].payloadId, 4242u);

  // Short status: kind set, nothing stored.
  deliver(packet(0, PayloadKobaStatus, std::vector<u8>(27, 0)), now, VehicleIds, 1, r1);
  EXPECT_EQ(payload()->kind, PayloadKindTalvik);
  EXPECT_EQ(t->boards[0].lastStatusTime, 0);

  // Both boards first report the first bay as loaded, with igniter and drop latch at 1. Without
  // that starting point an open latch would be no change, and so no drop.
  deliver(packet(0, PayloadKobaStatus, kobaStatus(0, 2, 1, 1, 0, 1)), now, VehicleIds, 1, r1);
  deliver(packet(0, PayloadKobaStatus, kobaStatus(1, 2, 1, 1, 0, 1)), now, VehicleIds, 1, r2);
  deliver(packet(0, PayloadKobaStatus, kobaStatus(0, 2, 1, 0, 0, 1)), now, VehicleIds, 1, r1);
  EXPECT_EQ(kobaDrops->realCount, 0);  // one latch open: the charge still hangs
  // The second board's latch opens too, so the charge has gone and one entry is made. It takes its
  // number and weight from the tag message above, and its armed bit is set while the igniter
  // latches still read 1.
  deliver(packet(0, PayloadKobaStatus, kobaStatus(1, 2, 1, 0, 0, 1)), now, VehicleIds, 1, r2);
  ASSERT_EQ(kobaDrops->realCount, 1);
  EXPECT_EQ(kobaDrops->payloadIds[0], 4242u);
  EXPECT_EQ(kobaDrops->weights[0], 5);
  EXPECT_EQ(kobaDrops->armedBits[0], 1u);
  EXPECT_NE(kobaDrops->logNameHashes[0], 0u);

  // Both boards known at two ports: one copy each, one MAVLink sequence.
  t->lastSendTime = 0;
  v->modeClass = FlightModeArmedOnGround;
  control(now + 1);
  std::vector<Sent> copies = sentOfType(PayloadKobaCommand);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].destination.port, 30001);
  EXPECT_EQ(copies[1].destination.port, 30002);
  // Both copies carry one sequence number, so they are the same frame sent twice and the vehicle's
  // numbering moves on once.
  EXPECT_EQ(copies[0].mavlinkSequence, copies[1].mavlinkSequence);
  EXPECT_EQ(copies[0].body.size(), 55u);
  EXPECT_EQ(copies[0].body, copies[1].body);

  // Deny reasons, one per case.
  struct Case {
    const char* name;
    std::vector<u8> s1, s2;
    u32 state;
    i64 age1, age2;
    u32 permitted, reason;
    u32 bench = 0;  // paired directly: no autopilot was ever heard
  };
  // The rows also fix the order of the checks: with the primary board silent and no flight state,
  // the answer is reason 0, the silence. An age of 3.2 s already counts as silent. Differing
  // igniters are told apart from differing drop latches, as 4 and 5. The bench row permits a drop
  // without a flight state because no autopilot was heard.
  const Case cases[] = {
      {"primary silent", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 2, 4 * Second, 0, 0, 0},
      {"secondary silent", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 2, 0, 3200000, 0, 1},
      {"outside", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 3, 0, 0, 0, 2},
      {"ground", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 2, 0, 0, 1, 0},
      {"igniters differ", kobaStatus(0, 2, 1, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 2, 0, 0, 0, 4},
      {"drop latches differ", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 0, 0, 1), 2, 0, 0, 0, 5},
      {"no flight state", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 0, 0, 0, 0,
       TalvikDenyFlightStateUnknown},
      {"no flight state, silent first", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 0, 4 * Second, 0,
       0, 0},
      {"disarmed", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 1, 0, 0, 1, 0},
      {"on the bench", kobaStatus(0, 2, 0, 1, 0, 1), kobaStatus(1, 2, 0, 1, 0, 1), 0, 0, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    // A new state for each row, so that latches and times from the row before cannot look like a
    // drop or a recent board.
    HeapRecord<TalvikState> fresh;
    i64 at = 100 * Second;
    i32 slot;
    v->autopilotSenderIds = c.bench ? 0 : VehicleIds;
    handleKobaMessage(c.s1.data() + 0, 28, PayloadKobaStatus, kobaDrops.get(), r1, v, nullptr, fresh.get(), &slot, 0,
                      at - c.age1, 0, nullptr);
    handleKobaMessage(c.s2.data(), 28, PayloadKobaStatus, kobaDrops.get(), r2, v, nullptr, fresh.get(), &slot, 0,
                      at - c.age2, 0, nullptr);
    v->modeClass = c.state;
    PayloadLink link = {r1, socket.get(), &drone->linkSequence, 1, statistics.get()};
    fresh->lastSendTime = 0;
    controlTalvik(fresh.get(), Px4ModeNotAnnounced, v, nullptr, &link, at);
    EXPECT_EQ(fresh->dropPermission, c.permitted) << c.name;
    if (!c.permitted) {
      EXPECT_EQ(fresh->denyReason, c.reason) << c.name;
    }
    // True for the silent secondary alone. The line must name the board that is missing, and R2 is
    // the second one.
    if (c.reason == 1 && !c.permitted) {
      std::string line(64, '\0');
      ByteWriter w = makeByteWriter(line.data(), (i64)line.size());
      formatTalvikStatusLine(fresh.get(), at, &w);
      EXPECT_EQ(line.substr(0, (size_t)w.position), "DISCONNECTED FROM R2");
    }
  }
  v->autopilotSenderIds = VehicleIds;
  // Throws away the commands the rows queued, so that the count below covers the next step alone.
  sent();

  // Ages: never heard 0xFFFF, 70 s ago 0xFFFE; a shared address gets one copy.
  HeapRecord<TalvikState> ages;
  i32 slot;
  handleKobaMessage(kobaStatus(0, 0, 0, 0, 0, 0).data(), 28, PayloadKobaStatus, kobaDrops.get(), r1, v, nullptr,
                    ages.get(), &slot, 0, 1 * Second, 0, nullptr);
  PayloadLink link = {r1, socket.get(), &drone->linkSequence, 1, statistics.get()};
  controlTalvik(ages.get(), Px4ModeNotAnnounced, v, nullptr, &link, 71 * Second);
  std::vector<Sent> one = sentOfType(PayloadKobaCommand);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].body[6], 0xFF);
  EXPECT_EQ(one[0].body[7], 0xFE);
  EXPECT_EQ(one[0].body[28], 0xFF);
  EXPECT_EQ(one[0].body[29], 0xFF);
}

TEST_F(PayloadFixture, StrobeDayNightAndAdoption) {
  StrobeState s = {};
  const i64 day = 24 * 3600 * 1000ll;
  struct Case {
    i64 hourMs;
    u32 wanted;
  };
  // Each change is tested on both sides: 6:59 gives mode 3 and 7:00 mode 2, then 18:59 gives 2 and
  // 19:00 gives 3.
  const Case cases[] = {{6 * 3600000 + 59 * 60000, 3}, {7 * 3600000, 2}, {18 * 3600000 + 59 * 60000, 2}, {19 * 3600000, 3}};
  const u8 autoBody[] = {3, 1, 0};
  for (const Case& c : cases) {
    s = {};
    // Adds whole days to the hour, as a real clock would have them, so the handler has to take the
    // time of day as a remainder.
    handleStrobeMessage(autoBody, 3, PayloadStrobeStatus, &s, Second, 1000 * day + c.hourMs);
    EXPECT_EQ(s.wantedAppMode, c.wanted) << c.hourMs;
  }
  s = {};
  const u8 staticBody[] = {2, 1, 1};
  // The fresh state takes its wanted settings from what the strobe itself reports, so the app
  // starts from the lamp's present setting and does not override it.
  handleStrobeMessage(staticBody, 3, PayloadStrobeStatus, &s, Second, 0);
  EXPECT_EQ(s.wantedAppMode, 1u);
  EXPECT_EQ(s.wantedIntensity, 2u);
  EXPECT_EQ(s.wantedPattern, 1u);
  const u8 shortBody[] = {2, 1};
  EXPECT_EQ(handleStrobeMessage(shortBody, 2, PayloadStrobeStatus, &s, Second, 0), 0);

  // Auto settings by height and distance, day and night.
  VehicleState* v = &drone->vehicle;
  v->homeTime = 1;
  v->homeLatitude = (i32)(45.3 * 1e7);
  v->homeLongitude = (i32)(-122.4 * 1e7);
  v->modeClass = FlightModeFlying;
  // Measures one degree of latitude with the program's own distance function, so the vehicle
  // stands 40 m north of home by the same measure the driver uses.
  f64 metresPerDegree = sqrt(getSquaredGroundDistance(LngLat{-122.4, 45.3}, LngLat{-122.4, 46.3}));
  v->position = LngLat{-122.4, 45.3 + 40 / metresPerDegree};
  struct Auto {
    u32 mode;
    f64 height;
    u32 intensity, pattern;
  };
  // Mode 2 is the day setting and 3 the night one. At the same 40 m from home, the change from 10
  // m to 20 m of height alone must change the command.
  const Auto autos[] = {{2, 10, 4, 1}, {2, 20, 3, 3}, {3, 10, 3, 1}, {3, 20, 3, 2}};
  PayloadLink link = {boardAddress(14550), socket.get(), &drone->linkSequence, 1, statistics.get()};
  i64 now = 10 * Second;
  for (const Auto& a : autos) {
    // Made anew for each row, so that neither the last send time nor the last settings hold back
    // the command.
    StrobeState st = {};
    st.lastStatusTime = now;
    st.wantedAppMode = a.mode;
    v->relativeAltitude = a.height;
    controlStrobe(&st, v, &link, now);
    std::vector<Sent> c = sentOfType(PayloadStrobeCommand);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].body[0], a.intensity) << a.mode << " " << a.height;
    EXPECT_EQ(c[0].body[1], a.pattern) << a.mode << " " << a.height;
  }
  StrobeState stale = {};
  stale.lastStatusTime = now;
  // The status is 10.1 s old, so the strobe counts as gone and gets no command.
  controlStrobe(&stale, v, &link, now + 10100000);
  EXPECT_TRUE(sent().empty());
}

TEST_F(PayloadFixture, RouterConsoleKeepsTheLatest) {
  RouterBoardState* r = &payload()->routerBoard;
  std::vector<u8> body(201, 0);
  i64 total = 0;
  for (int i = 0; total < 70000; ++i) {
    body[0] = 0;
    // The character at stream position n is 'A' + n % 26, whichever message brings it, so any kept
    // byte can be predicted. Byte 0 is not text and is skipped. As 200 is no multiple of 26,
    // neighbouring messages differ and a shifted or repeated block would show.
    for (size_t k = 1; k < body.size(); ++k) body[k] = (u8)('A' + (total + (i64)k - 1) % 26);
    handleRouterMessage(body.data(), (i32)body.size(), PayloadRouterConsoleOutput, r, Second);
    total += 200;
  }
  EXPECT_EQ(r->consoleLength, RouterConsoleCapacity);
  EXPECT_EQ(r->console[RouterConsoleCapacity - 1], (u8)('A' + (total - 1) % 26));
  // Once the console is full, the oldest text goes out at the front, so index 0 holds the
  // character that came RouterConsoleCapacity places before the end.
  EXPECT_EQ(r->console[0], (u8)('A' + (total - RouterConsoleCapacity) % 26));
  // The text ends at its zero byte, which is kept in the console, while the 'x' behind it is left
  // out.
  const u8 withNul[] = {0, 'o', 'k', 0, 'x'};
  handleRouterMessage(withNul, 5, PayloadRouterConsoleOutput, r, Second);
  EXPECT_EQ(r->console[RouterConsoleCapacity - 1], 0);
  EXPECT_EQ(r->console[RouterConsoleCapacity - 2], 'k');
}

TEST_F(PayloadFixture, RangefindersTurboAndObstacles) {
  RangefinderState* r = &payload()->rangefinderState;
  std::vector<u8> shortBody = be32(300);
  for (u8 x : be32(0)) shortBody.push_back(x);
  // Eight bytes hold just the first two numbers. The camera reading is missing from them and
  // becomes -3, and the status stays 0.
  handleRangefinderMessage(shortBody.data(), 8, PayloadRangeFinders, r, &drone->sharedCamera, &drone->vehicle, Second);
  EXPECT_EQ(r->cameraCm, -3);
  EXPECT_EQ(r->status, 0);

  // Builds the long form of the message: the eight bytes above followed by the photo fields. Of
  // these the test uses the interval of 200 ms, the two clock values 5100 and 5000, and the photo
  // counter at the end.
  auto turbo = [&](i32 counter, i64 now) {
    std::vector<u8> b = shortBody;
    for (u8 x : be32(0)) b.push_back(x);
    b.push_back(2);
    for (u8 x : be16(200)) b.push_back(x);
    for (u8 x : be32(0)) b.push_back(x);
    for (u8 x : be32(5100)) b.push_back(x);
    for (u8 x : be32(0)) b.push_back(x);
    for (u8 x : be32(5000)) b.push_back(x);
    for (u8 x : be32((u32)counter)) b.push_back(x);
    handleRangefinderMessage(b.data(), (i32)b.size(), PayloadRangeFinders, r, &drone->sharedCamera, &drone->vehicle,
                             now);
  };
  const i64 now = 100 * Second;
  // The first counter seen is a baseline. Its ten earlier photos are not added as captures.
  turbo(10, now);
  EXPECT_EQ(drone->sharedCamera.captures.count, 0u);
  turbo(13, now);
  const RecentCaptures& c = drone->sharedCamera.captures;
  ASSERT_EQ(c.count, 3u);
  EXPECT_STREQ((const char*)c.texts[0], "Turbo 11");
  EXPECT_STREQ((const char*)c.texts[2], "Turbo 13");
  // The last photo was 5100 - 5000 = 100 ms ago, and the earlier ones lie 200 ms apart before it.
  // Photo 13 is therefore dated 100 ms back, 12 300 ms and 11 500 ms, although all three arrived
  // in one message.
  EXPECT_EQ(c.times[0], now - 500000);
  EXPECT_EQ(c.times[1], now - 300000);
  EXPECT_EQ(c.times[2], now - 100000);

  // Obstacles: a steady hit below the warning distance, after 0.5 s.
  preferences.rangefinderObstacleWarningM = 5;
  drone->vehicle.modeClass = FlightModeFlying;
  PayloadLink link = {boardAddress(14550), socket.get(), &drone->linkSequence, 1, statistics.get()};
  RangefinderState o = {};
  // A reading of 0 is no hit. This first step notes the time of that miss, and the half second is
  // counted from it: 0.4 s later there is no warning yet, 0.6 s later there is.
  o.forwardCm = 0;
  controlRangefinders(&o, &drone->vehicle, mixer.get(), clips.clips, &preferences, &link, now);
  o.forwardCm = 300;
  controlRangefinders(&o, &drone->vehicle, mixer.get(), clips.clips, &preferences, &link, now + 400000);
  EXPECT_EQ(o.obstacleWarning.length, 0);
  controlRangefinders(&o, &drone->vehicle, mixer.get(), clips.clips, &preferences, &link, now + 600000);
  EXPECT_STREQ(cString(o.obstacleWarning), "FORWARD OBSTACLE");
  controlRangefinders(&o, &drone->vehicle, mixer.get(), clips.clips, &preferences, &link, now + 700000);
  EXPECT_EQ(clips.take(mixer.get()).size(), 1u);  // once while it persists

  // Forward 6 m/s at 3 m (0.5 s) beats sinking 1 m/s at 2 m (2 s).
  o.downwardCm = 200;
  // Dates the last miss two seconds before the next step, so the downward reading already counts
  // as steady and the choice depends on time to impact alone.
  o.downwardMissTime = now;
  drone->vehicle.northVelocity = 6;
  drone->vehicle.climbRate = -1;
  controlRangefinders(&o, &drone->vehicle, mixer.get(), clips.clips, &preferences, &link, now + 2 * Second);
  EXPECT_STREQ(cString(o.obstacleWarning), "FORWARD OBSTACLE");
  // With no forward speed the obstacle 3 m ahead is not getting closer, so the ground, 2 s away,
  // takes over the warning.
  drone->vehicle.northVelocity = 0;
  controlRangefinders(&o, &drone->vehicle, mixer.get(), clips.clips, &preferences, &link, now + 3 * Second);
  EXPECT_STREQ(cString(o.obstacleWarning), "DOWNWARD OBSTACLE");

  // Photo commands in MAVLink 2.
  preferences.photoIntervalS0ForSingle = 0.25;
  o.startPhotoRequested = 1;
  controlRangefinders(&o, &drone->vehicle, mixer.get(), clips.clips, &preferences, &link, now);
  std::vector<Sent> photo = sentOfType(PayloadTurboPhotoCommand);
  ASSERT_EQ(photo.size(), 1u);
  EXPECT_EQ(photo[0].version, 2);
  // The 0.25 s interval goes out as 250 milliseconds in two bytes, high byte first, after the
  // leading 1.
  EXPECT_EQ(photo[0].body, (std::vector<u8>{1, 0, 250}));
}

TEST_F(PayloadFixture, ReccoAudio) {
  struct Case {
    std::vector<i16> samples;
    std::vector<i16> expected;  // the first six output samples
  };
  // Each input sample becomes three output samples at a quarter, half and three quarters of the
  // way from the one before. From 0 to 400 the step is 100, which gives 100, 200 and 300. From 0
  // to -3 the step is -3 / 4, cut to 0 before it is multiplied, so all three stay 0.
  const Case cases[] = {{{0, 400}, {0, 0, 0, 100, 200, 300}}, {{0, -3}, {0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    std::vector<u8> body(248, 0);
    for (size_t i = 0; i < c.samples.size(); ++i) {
      // Low byte first, unlike the numbers in the other payload messages.
      body[i * 2] = (u8)c.samples[i];
      body[i * 2 + 1] = (u8)((u16)c.samples[i] >> 8);
    }
    HeapRecord<AudioMixer> m;
    i16 last = 0;
    handleReccoAudioMessage(body.data(), 247, PayloadReccoAudio, m.get(), &last);
    EXPECT_EQ(m->streamRing.header, 0u);  // 247 bytes: ignored
    handleReccoAudioMessage(body.data(), 248, PayloadReccoAudio, m.get(), &last);
    u32 header = m->streamRing.header;
    // The header holds two 16-bit counters, and the upper less the lower is the number of samples
    // waiting. The 248 bytes are 124 samples, and three times that is 372.
    EXPECT_EQ((header >> 16) - (header & 0xFFFF), 372u);
    std::vector<i16> first(m->streamRing.samples, m->streamRing.samples + 6);
    EXPECT_EQ(first, c.expected);
  }
}

}  // namespace

namespace {

TEST_F(PayloadFixture, ChargeVerdictsFlipTheDudBitAndReachTheirFlightLog) {
  TemporaryHome home;
  HeapRecord<SaveQueue> saves;
  std::string logName = "2026-12-14 flight.bin";
  std::string logFile = home.appFolder + "/Flight Logs/" + logName;
  // Gives the log a known beginning, so the check at the end can tell that entries are added
  // behind it and that the old content stays.
  writeWholeFile(logFile, "LOG");
  // A charge released during that log, and the same drop in a replayed copy.
  VehicleState* v = &drone->vehicle;
  v->modeClass = FlightModeFlying;
  String path = stringFromCString(("Flight Logs/" + logName).c_str());
  recordChargeDropLocation(v, nullptr, &payload()->talvikState, kobaDrops.get(), &path, 1, 0, 7, 3, 13300000000123);
  ASSERT_EQ(kobaDrops->realCount, 1);
  HeapRecord<RozavazeVozoRadurorer> replayed;
  *replayed = *kobaDrops;
  // Moves the copy's time by 2 ms, so the two records no longer match exactly. The verdict must
  // find the live drop all the same.
  replayed->times[0] += 2;

  // The first entry is a different log, so the right file has to be found by the drop's log name
  // and not by position.
  DirectoryEntry names[2] = {};
  names[0].name = makeString("other.bin");
  names[1].name = stringFromCString(logName.c_str());
  for (DirectoryEntry& e : names) e.isFile = 1;
  EXPECT_EQ(noteChargeVerdict(replayed.get(), kobaDrops.get(), 0, names, 2, 1765700000000, saves.get(), nullptr), 1u);
  EXPECT_EQ(kobaDrops->dudBits[0], 1u);  // the live record follows the replay
  // The same call flips the bit back: it takes no verdict as an argument but turns over the one
  // the record holds. The file gets a second entry and the first is left as it is.
  EXPECT_EQ(noteChargeVerdict(kobaDrops.get(), nullptr, 0, names, 2, 1765700000500, saves.get(), nullptr), 1u);
  EXPECT_EQ(kobaDrops->dudBits[0], 0u);  // noted as exploded again
  String documents = stringFromCString(home.documents.c_str());
  // Carries out the queued writes until none is left. The file must be complete before the script
  // reads it.
  while (serviceSaveQueue(saves.get(), &documents)) {
  }
  // A log that no longer exists: the record changes, nothing is written.
  EXPECT_EQ(noteChargeVerdict(kobaDrops.get(), nullptr, 0, names, 1, 1765700000900, saves.get(), nullptr), 0u);
  EXPECT_EQ(kobaDrops->dudBits[0], 1u);

  // Read back by an independent implementation.
  std::string script = home.home + "/check.py";
  // Two entries of 31 bytes must follow the old content. The first carries verdict 1 and the
  // replayed time, 2 ms later; the second verdict 0 and the live time. The check covers the 18
  // payload bytes and one more byte of 18. The script also recomputes the name hash as the CRC-32
  // of the bare file name, so the folder must not be part of it.
  writeWholeFile(script, R"(import sys, struct, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:3] == b'LOG', data[:3]
entries = data[3:]
assert len(entries) == 62, len(entries)
def mcrf4xx(b):
    crc = 0xFFFF
    for x in b:
        crc ^= x
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc
for i, verdict in ((0, 1), (1, 0)):
    e = entries[i * 31:(i + 1) * 31]
    kind, unix, length, record, when, x, y, dud, check = struct.unpack('<BQHBQiiBH', e)
    assert (kind, length, record, dud) == (18, 18, 0, verdict), (kind, length, record, dud)
    assert when == 13300000000123 + (2 if i == 0 else 0), when
    assert check == mcrf4xx(e[11:29] + bytes([18])), check
assert int(sys.argv[2]) == zlib.crc32(sys.argv[3].encode()), 'hash'
print('ok')
)");
  // The log's name and path contain spaces, hence the quotes around them.
  std::string command = "/usr/bin/python3 '" + script + "' '" + logFile + "' " +
                        std::to_string(kobaDrops->logNameHashes[0]) + " '" + logName + "'";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[256] = {};
  std::string text;
  while (fgets(line, sizeof line, out)) text += line;
  // A failed assertion in the script ends it with a non-zero status, and pclose returns that. Its
  // output is read to the end first so that the script can finish.
  EXPECT_EQ(pclose(out), 0) << text;
  EXPECT_EQ(text, "ok\n");
}

// A verdict on a drop of the log the logger has open goes into the logger's
// own entries (its buffer reaches the file in its own appends), never as a
// second append to the same file; another log's drop still goes to its file.
std::vector<std::vector<u8>> loggedEntries;
// Takes the place of the service that writes log entries and keeps a copy of each one, with its
// type in front. The bytes are copied because the caller's buffer need not outlast the call. The
// logger is not used, so the test can pass null for it.
void recordLoggedEntry(FlightLogger*, i64, u32 type, const u8* bytes, i64 length) {
  std::vector<u8> e(bytes, bytes + length);
  e.insert(e.begin(), (u8)type);
  loggedEntries.push_back(e);
}

TEST_F(PayloadFixture, VerdictOnTheOpenLogGoesThroughTheLogger) {
  TemporaryHome home;
  HeapRecord<SaveQueue> saves;
  VehicleState* v = &drone->vehicle;
  v->modeClass = FlightModeFlying;
  String open = makeString("Flight Logs/open.svlog3");
  String other = makeString("Flight Logs/other.svlog3");
  recordChargeDropLocation(v, nullptr, &payload()->talvikState, kobaDrops.get(), &open, 1, 0, 7, 3, 13300000000123);
  recordChargeDropLocation(v, nullptr, &payload()->talvikState, kobaDrops.get(), &other, 1, 0, 7, 3, 13300000000456);
  ASSERT_EQ(kobaDrops->realCount, 2);
  DirectoryEntry names[2] = {};
  names[0].name = makeString("open.svlog3");
  names[1].name = makeString("other.svlog3");
  for (DirectoryEntry& e : names) e.isFile = 1;
  // The service table is global, so the real function is kept here and put back at the end for the
  // tests that follow.
  auto kept = droneLinkServices.writeFlightLogEntry;
  droneLinkServices.writeFlightLogEntry = recordLoggedEntry;
  loggedEntries.clear();
  OpenFlightLogTarget target = {nullptr, makeString("open.svlog3"), 5000000};
  EXPECT_EQ(noteChargeVerdict(kobaDrops.get(), nullptr, 0, names, 2, 1765700000000, saves.get(), &target), 1u);
  // The queue marks its used slots as bits in 64-bit words, so the set bits add up to the number
  // of waiting writes.
  auto queued = [&] {
    u32 n = 0;
    for (u64 word : saves->occupied) n += (u32)__builtin_popcountll(word);
    return n;
  };
  EXPECT_EQ(queued(), 0u) << "nothing queued for the open log";
  ASSERT_EQ(loggedEntries.size(), 1u);
  std::vector<u8> expected(FlightLogEditPayloadLength + 1);
  expected[0] = FlightLogEdit;
  u8 entry[ChargeVerdictEntryLength];
  // Built after the verdict, from the record it has already changed, and with the same time, so it
  // must equal what was logged.
  buildChargeVerdictEntry(kobaDrops.get(), 0, 1765700000000, entry);
  // Leaves out the framing at the front: the logger is given the payload and the type alone,
  // whereas an entry queued for a file has to bring its framing along.
  memcpy(expected.data() + 1, entry + FlightLogFramingLength, FlightLogEditPayloadLength);
  EXPECT_EQ(loggedEntries[0], expected);
  EXPECT_EQ(expected.back(), 1) << "noted as a dud";
  // The other log's drop is appended to its file.
  EXPECT_EQ(noteChargeVerdict(kobaDrops.get(), nullptr, 1, names, 2, 1765700000000, saves.get(), &target), 1u);
  EXPECT_EQ(loggedEntries.size(), 1u);
  EXPECT_EQ(queued(), 1u);
  droneLinkServices.writeFlightLogEntry = kept;
}

}  // namespace

namespace {

// Runs a formatter into a large buffer and cuts the string to what was written, so texts can be
// compared whole, with no zeros behind them.
std::string textOf(const std::function<void(ByteWriter*)>& write) {
  std::string s(8192, '\0');
  ByteWriter w = makeByteWriter(s.data(), (i64)s.size());
  write(&w);
  s.resize((size_t)w.position);
  return s;
}

TEST_F(PayloadFixture, InformationAndReportTexts) {
  AurexState* a = &payload()->aurexState;
  const i64 now = 100 * Second;
  // Faults 0 and 38 are set together. The heading shows the one with a name, and the list further
  // down also gives bit 38 by its number. The counts 3 and 4 are added up to 7 spheres.
  deliver(packet(0, PayloadAurexStatus, aurexStatus(0, 3, 4, 1ull << 38 | 1, -128)), now);
  a->lastDropTime = now - 75 * Second;
  preferences.units = 0;
  std::string info = textOf([&](ByteWriter* w) { formatAurexInformation(a, &preferences, now, w); });
  EXPECT_EQ(info.substr(0, info.find("Chute")),
            "LOW BATTERY\nTime since last drop: 1 min 15 s\nSpheres dropped: 7\nBattery voltage: 12.0 V\n"
            "Injection amount: 0.55 ml\n");
  EXPECT_NE(info.find("LOW BATTERY\nUNKNOWN FAULT (1 << 38)\n"), std::string::npos);
  EXPECT_EQ(info.find("Main (TI) processor"), std::string::npos);  // no information message yet

  TalvikState* t = &payload()->talvikState;
  i32 slot;
  // The two boards differ in one latch of the second bay. The report takes the igniter and primary
  // drop latch from the first board, where 9 reads as actuating, and the secondary drop latch from
  // the second, where 17 is shown as 11, its hexadecimal form.
  handleKobaMessage(kobaStatus(0, 2 | 32, 1, 1, 0, 9).data(), 28, PayloadKobaStatus, kobaDrops.get(),
                    boardAddress(1), &drone->vehicle, nullptr, t, &slot, 0, now, 0, nullptr);
  handleKobaMessage(kobaStatus(1, 2 | 32, 1, 1, 0, 17).data(), 28, PayloadKobaStatus, kobaDrops.get(),
                    boardAddress(2), &drone->vehicle, nullptr, t, &slot, 0, now, 0, nullptr);
  std::string report = textOf([&](ByteWriter* w) { formatTalvikStatusReport(t, now, w); });
  EXPECT_EQ(report.substr(0, report.find("Primary Router")),
            "SYSTEM HEALTHY\nPayload A: Ready to drop\nLATCH STATES:\nPull Wire Igniter Latch: Loaded\n"
            "Primary Drop Latch: Loaded\nSecondary Drop Latch: Loaded\nLATCH STATES:\n"
            "Pull Wire Igniter Latch: Unloaded\nPrimary Drop Latch: Actuating\nSecondary Drop Latch: Error 11\n");
  EXPECT_NE(report.find("Primary Router: READY\nFlying\nFirst Hard Fault: 00000000\nAll flags:\nFLYING\n"),
            std::string::npos);
  EXPECT_EQ(textOf([&](ByteWriter* w) { formatTalvikStatusLine(t, now, w); }), "READY");
  // After 4 s the report opens with the disconnected router, and the healthy heading is gone. The
  // first 32 characters are enough to show that and the start of the old flags.
  EXPECT_EQ(textOf([&](ByteWriter* w) { formatTalvikStatusReport(t, now + 4 * Second, w); }).substr(0, 32),
            "Primary Router: DISCONNECTED\nFly");  // from the values last received
}

// Boards that report "disarmed by the application" (soft fault bit 1) tell
// the pilot why, by the driver's deny reason, on the Fly Screen's line and in
// the setup screen's report.
TEST_F(PayloadFixture, TalvikDenyReasonTexts) {
  struct Case {
    u32 reason;
    const char* line;
    const char* report;
  };
  // The short line and the report word some reasons differently. Both silent boards and the
  // unknown flight state share one text, since each of them means that contact was lost.
  const Case cases[] = {
      {TalvikDenyPrimarySilent, "RECENT DISCONNECTION", "DISARMED DUE TO RECENT DISCONNECTION"},
      {TalvikDenySecondarySilent, "RECENT DISCONNECTION", "DISARMED DUE TO RECENT DISCONNECTION"},
      {TalvikDenyOutsideGeofence, "OUTSIDE GEOFENCE", "FLYING OUTSIDE GEOFENCE"},
      {TalvikDenyReturning, "DISALLOWED DRONE MODE", "DISALLOWED DRONE MODE"},
      {TalvikDenyIgniterMismatch, "SAFETY LATCH ERROR", "SAFETY LATCH ERROR"},
      {TalvikDenyDropLatchMismatch, "PARTIAL LOAD", "PARTIAL LOAD"},
      {TalvikDenyFlightStateUnknown, "RECENT DISCONNECTION", "DISARMED DUE TO RECENT DISCONNECTION"},
  };
  const i64 now = 100 * Second;
  for (const Case& c : cases) {
    HeapRecord<TalvikState> t;
    i32 slot;
    for (u32 board = 0; board < 2; ++board) {
      handleKobaMessage(kobaStatus(board, 2, 0, 1, 0, 1, 0, 2).data(), 28, PayloadKobaStatus, kobaDrops.get(),
                        boardAddress((u16)(1 + board)), &drone->vehicle, nullptr, t.get(), &slot, 0, now, 0, nullptr);
    }
    // Set by hand after the statuses, as no driver step runs here. Both boards were heard just
    // now, so the silent rows test the wording and not the detection.
    t->denyReason = c.reason;
    EXPECT_EQ(textOf([&](ByteWriter* w) { formatTalvikStatusLine(t.get(), now, w); }), c.line) << c.reason;
    std::string report = textOf([&](ByteWriter* w) { formatTalvikStatusReport(t.get(), now, w); });
    EXPECT_NE(report.find(std::string("DISARMED BY APPLICATION\n") + c.report + "\n"), std::string::npos)
        << c.reason << "\n" << report;
  }
}

// Flying boards without the application's disarm: the line names the highest
// soft fault either board reports.
TEST_F(PayloadFixture, TalvikLineNamesTheHighestSoftFault) {
  struct Case {
    u32 flags, soft1, soft2;
    const char* line;
  };
  // The faults of the two boards are taken together: with bit 0 on one and bit 2 on the other, bit
  // 2 gives the text. In the last row the unnamed bit 5 outranks the named bit 3 and is shown by
  // number. With no fault, the flying flag decides between the first two texts.
  const Case cases[] = {
      {2, 0, 0, "READY"},
      {0, 0, 0, "NOT FLYING"},
      {2, 1, 0, "SAFETY SWITCH ENGAGED"},
      {2, 1, 4, "DISARMED DUE TO TELEMETRY LOSS"},
      {2, 8 | 1, 0, "STALE DATA FROM ROUTER"},
      {2, 1u << 5, 8, "UNKNOWN FAULT (1 << 5)"},
  };
  const i64 now = 100 * Second;
  for (const Case& c : cases) {
    HeapRecord<TalvikState> t;
    i32 slot;
    handleKobaMessage(kobaStatus(0, c.flags, 0, 1, 0, 1, 0, c.soft1).data(), 28, PayloadKobaStatus, kobaDrops.get(),
                      boardAddress(1), &drone->vehicle, nullptr, t.get(), &slot, 0, now, 0, nullptr);
    handleKobaMessage(kobaStatus(1, c.flags, 0, 1, 0, 1, 0, c.soft2).data(), 28, PayloadKobaStatus, kobaDrops.get(),
                      boardAddress(2), &drone->vehicle, nullptr, t.get(), &slot, 0, now, 0, nullptr);
    EXPECT_EQ(textOf([&](ByteWriter* w) { formatTalvikStatusLine(t.get(), now, w); }), c.line) << c.line;
  }
}

}  // namespace
