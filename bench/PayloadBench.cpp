// One frame of payload work: the dispatcher over ten groups of carriers
// (an "Aurex 2 Status", a "Strobe Status", a "Range Finders" message with
// its turbo section and a 248-byte RECCO body, each in its own
// ENCAPSULATED_DATA) into one drone's payload state, then the per-frame
// driver hub for each payload kind. The goal is at most 0.2 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadState.h"
#include "Platform/AudioMixer.h"
#include "Platform/Preferences.h"

namespace {

// Frames one body as a payload packet and returns just the bytes written, w.position of them. The
// body has to go in between beginPayloadPacket and finishPayloadPacket, since the mark taken by
// the first is handed to the second. The largest body here is 248 bytes, which leaves 8 of the 256
// for the framing. The sequence counter is local, so each packet starts from 0.
std::vector<u8> packet(u8 type, const std::vector<u8>& body) {
  u8 bytes[256];
  ByteWriter w = makeByteWriter(bytes, sizeof bytes);
  u8 sequence = 0;
  LengthFieldMark mark = beginPayloadPacket(&w, &sequence, type);
  writeBytes(body.data(), (i64)body.size(), &w);
  finishPayloadPacket(&mark, &w);
  return std::vector<u8>(bytes, bytes + w.position);
}

// Wraps a packet as a received ENCAPSULATED_DATA message (id 131) without going through the
// parser. The copy has no bound of its own, so a packet must fit f.payload. The sender 1 << 8 | 1
// is 257, the same value PayloadFrame gives the vehicle as its autopilot.
MavlinkFrame carrier(const std::vector<u8>& bytes) {
  MavlinkFrame f = {};
  f.messageId = 131;
  f.version = 1;
  f.senderIds = 1 << 8 | 1;
  f.payloadLength = (i16)bytes.size();
  memcpy(f.payload, bytes.data(), bytes.size());
  return f;
}

void PayloadFrame(benchmark::State& state) {
  Drone* drone = (Drone*)calloc(1, sizeof(Drone));
  AurexDropLocations* aurexDrops = (AurexDropLocations*)calloc(1, sizeof(AurexDropLocations));
  RozavazeVozoRadurorer* kobaDrops = (RozavazeVozoRadurorer*)calloc(1, sizeof(RozavazeVozoRadurorer));
  AudioMixer* mixer = (AudioMixer*)calloc(1, sizeof(AudioMixer));
  Socket* socket = (Socket*)calloc(1, sizeof(Socket));
  LinkStatistics* statistics = (LinkStatistics*)calloc(1, sizeof(LinkStatistics));
  Preferences preferences = {};
  setDefaultSettings(&preferences);
  socket->testMode = 1;
  VehicleState* v = &drone->vehicle;
  v->autopilotSenderIds = 1 << 8 | 1;
  v->modeClass = FlightModeFlying;
  v->positionTime = 1;
  v->position = LngLat{-122.4, 45.3};
  v->northVelocity = 5;

  std::vector<u8> status(27, 0), range(35, 0), recco(248, 0);
  status[16] = 20;
  range[3] = 100;
  // The product wraps to a byte, so the body varies instead of being all zero: index 19 gives 247
  // and index 20 gives 260 - 256 = 4.
  for (size_t i = 0; i < recco.size(); ++i) recco[i] = (u8)(i * 13);
  std::vector<MavlinkFrame> frames;
  // Ten groups of four make 40 carriers, built before the timed loop so that framing them is not
  // measured.
  for (int group = 0; group < 10; ++group) {
    frames.push_back(carrier(packet(PayloadAurexStatus, status)));
    frames.push_back(carrier(packet(PayloadStrobeStatus, {2, 1, 2})));
    frames.push_back(carrier(packet(PayloadRangeFinders, range)));
    frames.push_back(carrier(packet(PayloadReccoAudio, recco)));
  }
  AddressRecord source = {};
  source.family = AddressFamilyIpv4;
  source.port = 14550;
  PayloadLink link = {source, socket, &drone->linkSequence, 255 << 8 | 190, statistics};
  String path = makeString("Flight Logs/bench.bin");
  i64 now = 10000000;
  for (auto _ : state) {
    // A made-up clock in microseconds: each iteration moves on by one frame at 60 a second,
    // however long it really took.
    now += 16667;
    for (const MavlinkFrame& f : frames) {
      handlePayloadEncapsulatedData(&f, source, aurexDrops, kobaDrops, v, mixer, &drone->payload,
                                    &drone->sharedCamera, &preferences.mostRecentPayloadType, 0, now,
                                    13300000000000, &path, 1);
    }
    // The hub runs three times an iteration, once for each kind, on top of the 40 dispatches, so
    // the reported time covers more than a single drone's frame.
    for (u32 kind : {PayloadKindAurex, PayloadKindTalvik, PayloadKindNimbril}) {
      drone->payload.kind = kind;
      // The first pass has now at 10,016,667, so a last send time of 0 lies over ten seconds back.
      // Without these resets the times left by one pass would carry into the next, only 16.7 ms
      // later.
      drone->payload.aurexState.lastSendTime = 0;
      drone->payload.talvikState.lastSendTime = 0;
      drone->payload.nimbrilState.lastSendTime = 0;
      drone->payload.strobeState.lastSendTime = 0;
      controlPayloads(&drone->payload, Px4ModeNotAnnounced, v, mixer, nullptr, &preferences, aurexDrops, nullptr,
                      &link, now);
      // Empties the socket's queue after each kind, so that output does not pile up over the
      // iterations.
      socket->readIndex = socket->writeIndex;  // as if sent
    }
    // Puts the ring's header back to its initial zero, so each iteration's audio starts from the
    // same state.
    mixer->streamRing.header = 0;
    benchmark::DoNotOptimize(drone->payload.kind);
  }
  free(drone);
  free(aurexDrops);
  free(kobaDrops);
  free(mixer);
  free(socket);
  free(statistics);
}
BENCHMARK(PayloadFrame)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
