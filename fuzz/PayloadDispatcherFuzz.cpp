// Random ENCAPSULATED_DATA payloads, MAVLink 1 and 2 carriers, into one
// PayloadState through the dispatcher, with the per-frame drivers between
// them: no read past a body, no crash, only counted drops; the records stay
// within their capacities.
#include <stdlib.h>
#include <string.h>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadState.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"

// Feeds a run of frames into one drone record, as a flight would. Each piece of input is a control
// byte, a length byte and a payload; handlePayloadEncapsulatedData takes the frame,
// controlPayloads then runs once, and the clock moves on before the counts are checked. State
// builds up from frame to frame within an input, while the drone, socket, preferences and drop
// counts are reset between inputs.
static Drone drone;
static AurexDropLocations aurexDrops;
static RozavazeVozoRadurorer kobaDrops;
static AudioMixer mixer;
static Socket socket;
static LinkStatistics statistics;
static Preferences preferences;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  memset(&drone, 0, sizeof drone);
  memset(&socket, 0, sizeof socket);
  socket.testMode = 1;
  aurexDrops.realCount = aurexDrops.simulatedCount = 0;
  kobaDrops.realCount = kobaDrops.simulatedCount = 0;
  memset(&preferences, 0, sizeof preferences);
  preferences.aurexDropSpacingM = 10;
  preferences.aurexMaxDropPeriodS = 2;
  preferences.aurexGroundDropTimingS = 1;
  preferences.rangefinderObstacleWarningM = 5;
  preferences.photoIntervalS0ForSingle = 0.5;
  preferences.nimbrilDropperNumberOfConesLoaded = 12;
  VehicleState* v = &drone.vehicle;
  v->autopilotSenderIds = 1 << 8 | 1;
  v->positionTime = 1;
  v->position = LngLat{8.5, 47.4};
  String path = makeString("Flight Logs/fuzz.bin");
  i64 now = 10000000;
  size_t at = 0;
  // Needs a byte beyond the control and length bytes, so one or two trailing bytes are ignored.
  while (at + 3 <= size) {
    // The control bits overlap in use. For example, 0x86 gives version 1, sender 1 << 8 | 158,
    // mode class 33 % 6 = 3, port 30004 and a set 0x80 flag.
    u8 control = data[at++];
    size_t length = data[at++];
    // Cuts the last piece to what is left of the input, so the copy below stays inside it.
    if (length > size - at) length = size - at;
    MavlinkFrame frame = {};
    frame.messageId = 131;
    frame.version = (u8)(control & 1 ? 2 : 1);
    frame.senderIds = (u16)(control & 2 ? (1 << 8 | 158) : (7 << 8 | 1));
    frame.payloadLength = (i16)length;
    memcpy(frame.payload, data + at, length);
    at += length;
    v->modeClass = (control >> 2) % 6;
    AddressRecord source = {};
    source.family = AddressFamilyIpv4;
    source.port = (u16)(30000 + (control >> 5));
    handlePayloadEncapsulatedData(&frame, source, &aurexDrops, &kobaDrops, v, &mixer, &drone.payload,
                                  &drone.sharedCamera, &preferences.mostRecentPayloadType, control & 0x80, now,
                                  13300000000000 + now / 1000, &path, 1);
    PayloadLink link = {source, &socket, &drone.linkSequence, 255 << 8 | 190, &statistics};
    controlPayloads(&drone.payload, Px4ModeNotAnnounced, v, &mixer, nullptr, &preferences, &aurexDrops, nullptr,
                    &link, now);
    // The socket is not drained in this loop, so without this step queued packets would pile up
    // from frame to frame.
    socket.readIndex = socket.writeIndex;  // as if sent
    now += 37000;
    const PayloadState& p = drone.payload;
    if (p.kind > PayloadKindNimbril) abort();
    if (p.routerBoard.consoleLength < 0 || p.routerBoard.consoleLength > RouterConsoleCapacity) abort();
    if (aurexDrops.realCount + aurexDrops.simulatedCount > AurexDropCapacity) abort();
    if (kobaDrops.realCount + kobaDrops.simulatedCount > KobaDropCapacity) abort();
    if (p.packetParser.fill < 0 || p.packetParser.fill > PayloadWindowSize) abort();
  }
  return 0;
}
